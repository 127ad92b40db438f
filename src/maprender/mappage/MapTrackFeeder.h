// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TMapTrackFeeder: how the map page follows the flight. Each refresh while
// the map is shown:
//  1. the track (polyline 0) is cleared on a full refresh, when another
//     flight is in the record (its generation changed), when records were
//     removed, or when it has more points than the flight has records;
//  2. when its point count differs from the record count, the points from
//     (points - smoothing length) up to (records - 2) are set afresh from
//     the records' latitude and longitude, with the line's default colours
//     and widths (the newest smoothing-length points may still move, and
//     the newest record waits for the next one); the sonde icon goes to
//     the last of them, and while following is on and the user has not
//     moved the map for 5 s, the map is asked to keep it in view;
//  3. otherwise the sonde icon shows only when the flight has records, at
//     the latest position for display;
//  4. the station icon goes to the station's position.
// Used on the user interface thread; the flight record is read under its
// lock.

#include <cstdint>

#include "flight/MeteoDataRecords.h"
#include "mapcore/MapPolylines.h"

class TMapMoveDelayer;
class TMapMenuState;

// The map as the feeder sees it.
class TMapTrackTarget {
 public:
  virtual ~TMapTrackTarget() = default;
  virtual TMapPolylineActions Track() = 0;  // polyline 0
  virtual void SetProbeIcon(double lat, double lon, bool visible) = 0;
  virtual void SetStationIcon(double lat, double lon) = 0;
  virtual void KeepInView(double lat, double lon) = 0;
};

struct TMapFeedInput {
  const TMeteoDataRecords* Data = nullptr;  // the current flight
  zpUniPacket LastForDisplay{};             // the collector's latest position for display
  zpUniPacket Station{};                    // the station's position
  int SmoothingLength = 54;                 // the navigation smoothing length
  bool FullRefresh = false;
};

class TMapTrackFeeder {
 public:
  TMapTrackFeeder(TMapTrackTarget& target, const TMapMoveDelayer& delayer,
                  const TMapMenuState& menu);
  void Feed(const TMapFeedInput& in);

  // What tells one flight from another: the start time and the first
  // record's times. Caller holds the record's lock.
  static std::uint64_t FlightGeneration(const TMeteoDataRecords& data);

 private:
  TMapTrackTarget& target_;
  const TMapMoveDelayer& delayer_;
  const TMapMenuState& menu_;
  std::uint64_t generation_ = 0;
  int lastRecords_ = 0;
  bool fedOnce_ = false;
};
