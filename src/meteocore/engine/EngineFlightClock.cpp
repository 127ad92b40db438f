// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/EngineFlightClock.h"

#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>

#include "core/DateTimeValue.h"
#include "core/GlobalVars.h"
#include "flight/DataCollector.h"
#include "recording/WorkLogger.h"

// Supplies the flight's "now" and its UTC offset while the engine runs. The constructor installs
// the object as the station clock and the destructor puts the previous clock back. Now tries three
// sources in turn. First is a sonde-time day, which is either the day set for raw samples or, for
// an undated replay, the UTC day taken once per timeline generation; the collecting packet's
// SpecTime is added to it. Second is a dated replay's timeline read at the packet's ticks. Last is
// the previous clock. UtcOffsetHours uses the same order, and one leaf mutex guards the day
// fields.
double UtcTodayDateValue() {
  const std::time_t now = std::time(nullptr);
  // Whole UTC days since the Unix epoch, moved onto the 1899-12-30 count; for example, 2.5 days of
  // seconds floor to 2, then the epoch's date value is added.
  return std::floor(static_cast<double>(now) / kSecondsPerDay) + kUnixEpochDateValue;
}

int LocalUtcOffsetHoursAt(double localDateTime) {
  TDateTimeParts p;
  if (!DecodeDateTimeValue(localDateTime, p)) return 0;
  std::tm local{};
  local.tm_year = p.Year - 1900;
  local.tm_mon = p.Month - 1;
  local.tm_mday = p.Day;
  local.tm_hour = p.Hour;
  local.tm_min = p.Minute;
  local.tm_sec = p.Second;
  local.tm_isdst = -1;  // the zone's rules tell whether summer time applies
  // The tm_gmtoff read back includes summer time; integer division truncates, so a +5:30 zone
  // gives 5. A failed decode or conversion yields 0.
  const std::time_t t = std::mktime(&local);
  std::tm back{};
  if (t == static_cast<std::time_t>(-1) || localtime_r(&t, &back) == nullptr) return 0;
  return static_cast<int>(back.tm_gmtoff / 3600);
}

TEngineFlightClock::TEngineFlightClock(TMeteoDataCollector& collector, TWorkLogger* worklog)
    : collector_(collector), worklog_(worklog), previous_(GetStationClock()) {
  // Both lambdas capture this, so the clock must stay alive until the destructor restores
  // previous_.
  SetStationClock({[this] { return Now(); }, [this] { return UtcOffsetHours(); }});
}

TEngineFlightClock::~TEngineFlightClock() {
  SetStationClock(previous_);
}

void TEngineFlightClock::SetRawSamplesDay(std::optional<double> utcDay) {
  std::lock_guard lock(cs_);
  rawDay_ = utcDay;
}

bool TEngineFlightClock::InputIsLive() const {
  std::lock_guard lock(cs_);
  return !rawDay_ && !isSimulating.load();
}

std::optional<double> TEngineFlightClock::SondeTimeDay() const {
  {
    std::lock_guard lock(cs_);
    if (rawDay_) return rawDay_;
  }
  if (!isSimulating.load() || worklog_ == nullptr) return std::nullopt;
  const TReplayTimeline& timeline = worklog_->ReplayTimeline();
  if (timeline.Date()) return std::nullopt;
  // A recording without a date: its sonde times on the day its replay
  // began, the same day for the whole replay.
  const uint64_t generation = timeline.Generation();
  std::lock_guard lock(cs_);
  // A new generation means a new replay, so the day is read again; within one replay it stays
  // fixed even past midnight.
  if (!replayDay_ || replayDayGeneration_ != generation) {
    replayDay_ = UtcTodayDateValue();
    replayDayGeneration_ = generation;
  }
  return replayDay_;
}

double TEngineFlightClock::Now() const {
  if (const std::optional<double> day = SondeTimeDay()) {
    const TCollectingMoment m = collector_.CollectingMoment();
    // Without a valid collecting packet, the time is midnight of that day.
    return *day + (m.Valid ? m.SpecTime / kSecondsPerDay : 0.0);
  }
  if (isSimulating.load() && worklog_ != nullptr) {
    const TReplayTimeline& timeline = worklog_->ReplayTimeline();
    if (const std::optional<TRecordingDate> date = timeline.Date()) {
      // The packet in the collection step; without one, the newest block.
      const TCollectingMoment m = collector_.CollectingMoment();
      // The maximum tick count asks for the newest block; if the timeline has no time there, the
      // recording's date is used.
      const int64_t position = m.Valid ? m.Ticks : std::numeric_limits<int64_t>::max();
      return timeline.DateTimeAt(position).value_or(date->DateTime);
    }
  }
  return previous_.Now();
}

int TEngineFlightClock::UtcOffsetHours() const {
  // Sonde times are UTC, so the offset is 0.
  if (SondeTimeDay()) return 0;
  if (isSimulating.load() && worklog_ != nullptr) {
    if (const std::optional<TRecordingDate> date = worklog_->ReplayTimeline().Date())
      return LocalUtcOffsetHoursAt(date->DateTime);
  }
  return previous_.UtcOffsetHours();
}
