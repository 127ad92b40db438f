// SPDX-License-Identifier: GPL-3.0-or-later
#include "mappage/MapTrackFeeder.h"

#include <algorithm>
#include <cstring>

#include "mappage/MapMenuState.h"
#include "mappage/MapMoveDelayer.h"

namespace {

// Each byte is XORed into h, which is then multiplied by a fixed constant. Values are hashed by
// their byte pattern, so equal doubles with different bits hash differently.
std::uint64_t Mix(std::uint64_t h, const void* p, std::size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < n; ++i) {
    h ^= b[i];
    h *= 1099511628211ULL;
  }
  return h;
}

}  // namespace

TMapTrackFeeder::TMapTrackFeeder(TMapTrackTarget& target, const TMapMoveDelayer& delayer,
                                 const TMapMenuState& menu)
    : target_(target), delayer_(delayer), menu_(menu) {}

// The start time is always hashed, and the first record's times only when records exist. Positions
// are left out, so a smoothing shift does not look like a new flight.
std::uint64_t TMapTrackFeeder::FlightGeneration(const TMeteoDataRecords& data) {
  std::uint64_t h = 1469598103934665603ULL;
  const double start = data.FCollectStartTime;
  h = Mix(h, &start, sizeof start);
  if (data.Count() > 0) {
    const zpUniPacket& first = data.Data[0];
    // Times only: the smoothing may still move a young flight's first position.
    const double t = first.SRC.SpecTime, flytime = first.SRC.flytime;
    const std::int64_t ticks = first.SRC.Ticks;
    h = Mix(h, &t, sizeof t);
    h = Mix(h, &flytime, sizeof flytime);
    h = Mix(h, &ticks, sizeof ticks);
  }
  return h;
}

void TMapTrackFeeder::Feed(const TMapFeedInput& in) {
  // Without data nothing is drawn, not even the station icon.
  if (in.Data == nullptr) return;
  TMapPolylineActions track = target_.Track();
  // The lock is held to the end of the method, including the calls into the target.
  TSafeLock lock(in.Data->RecordLock());
  const int records = in.Data->Count();
  const std::uint64_t generation = FlightGeneration(*in.Data);
  int points = std::max(0, track.PointsCount());

  // On the first feed fedOnce_ is false, so neither a changed generation nor a smaller count can
  // trigger a clear.
  const bool otherFlight = fedOnce_ && generation != generation_;
  const bool removed = fedOnce_ && records < lastRecords_;
  if (in.FullRefresh || otherFlight || removed || points > records) {
    track.Clear();
    points = 0;
  }
  generation_ = generation;
  lastRecords_ = records;
  fedOnce_ = true;

  // The newest record is left out, and the last SmoothingLength points are rewritten. For 10
  // records and no points with length 54: first 0, last 8, so 9 points. For 21 records, 19 points
  // and length 5: points 14..19. For 1 record: last max(0, -1) = 0, so one point.
  if (points != records) {
    const int last = std::max(0, records - 2);
    const int first = std::max(0, points - std::max(0, in.SmoothingLength));
    for (int i = first; i <= last; ++i) {
      const zpUniPacket& p = in.Data->Data[static_cast<std::size_t>(i)];
      track.SetPoint(i, p.Latitude, p.Longitude, 0, kMapDefaultColor, kMapDefaultColor,
                     kMapDefaultColor, 0, 0);
    }
    const zpUniPacket& probe = in.Data->Data[static_cast<std::size_t>(last)];
    target_.SetProbeIcon(probe.Latitude, probe.Longitude, true);
    if (menu_.FollowProbe() && !delayer_.Running())
      target_.KeepInView(probe.Latitude, probe.Longitude);
  } else {
    // Counts match: the icon goes to the display position and shows only when the flight has
    // records.
    target_.SetProbeIcon(in.LastForDisplay.Latitude, in.LastForDisplay.Longitude, records > 0);
  }
  target_.SetStationIcon(in.Station.Latitude, in.Station.Longitude);
}
