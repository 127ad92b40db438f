// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The flight's "now" while the engine runs (the station clock the flight
// records read, StationNow). A live reception runs on the station
// computer's clock. Input that was received earlier runs on its own clock,
// read at the packet in the collection step (the launch, the completion, the
// radiation correction of that packet), so that a flight decoded again has
// the times it had when it was received, whenever it is decoded:
// - a replayed recording: the recording's date plus the time of the record
//   whose samples carried the packet; the time zone offset is the one this
//   computer's zone had at that date;
// - raw samples, or a recording without a date: the packet's sonde time
//   (UTC) on a given day, with the offset 0.

#include <cstdint>
#include <mutex>
#include <optional>

#include "core/DateTimeValue.h"
#include "flight/MeteoDataRecords.h"

class TMeteoDataCollector;
class TWorkLogger;

class TEngineFlightClock {
 public:
  // Installs itself as the station clock in place of the one in use (which
  // it keeps for live reception). worklog may be null (no replay).
  TEngineFlightClock(TMeteoDataCollector& collector, TWorkLogger* worklog);
  // Puts back the clock that was in use before.
  ~TEngineFlightClock();
  TEngineFlightClock(const TEngineFlightClock&) = delete;
  TEngineFlightClock& operator=(const TEngineFlightClock&) = delete;

  // Raw samples are decoded: "now" is the packet's sonde time on utcDay
  // (days since 1899-12-30, its midnight). None returns to the other rules.
  void SetRawSamplesDay(std::optional<double> utcDay);
  // True for live reception: no replay runs and no raw samples are decoded.
  bool InputIsLive() const;

  double Now() const;
  int UtcOffsetHours() const;

 private:
  // The day of a sonde-time clock, if one applies now.
  std::optional<double> SondeTimeDay() const;

  TMeteoDataCollector& collector_;
  TWorkLogger* worklog_;
  TStationClock previous_;
  mutable std::mutex cs_;  // rawDay_, replayDay_; a leaf lock
  std::optional<double> rawDay_;
  // The UTC day on which an undated recording began to be replayed, and
  // the replay it belongs to (the timeline's generation).
  mutable std::optional<double> replayDay_;
  mutable uint64_t replayDayGeneration_ = 0;
};

// The current UTC date at its midnight, days since 1899-12-30.
double UtcTodayDateValue();
// Whole hours east of UTC (truncated towards zero) that this computer's time
// zone has at the local date-time given.
int LocalUtcOffsetHoursAt(double localDateTime);
