// SPDX-License-Identifier: GPL-3.0-or-later
// Date-time values against system time and the time zone: the epoch, the
// fraction of the day, and the zone's offset in force at the moment (summer
// time switches in the middle of a day).
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <string>

#include "core/DateTimeValue.h"
#include "core/tests/TestSupport.h"

namespace {

constexpr double kHour = 3600;
// POSIX zone rules, so that no time-zone database is needed.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

// Seconds since 1970-01-01 UTC of a UTC calendar moment.
double UtcSeconds(int y, int mo, int d, double secondsOfDay) {
  return static_cast<double>(DaysFromCivil(y, mo, d)) * kSecondsPerDay + secondsOfDay;
}

TEST(DateTimeValueTest, SecondsSinceTheEpochAsDateValues) {
  const struct {
    double seconds;
    double value;
  } cases[] = {
      {0, 25569.0},
      {kSecondsPerDay, 25570.0},
      {-kSecondsPerDay, 25568.0},
      {6 * kHour, 25569.25},
      {UtcSeconds(2024, 5, 17, 0), DateValueOfCivil(2024, 5, 17)},
      {UtcSeconds(2024, 5, 17, 18 * kHour), DateValueOfCivil(2024, 5, 17) + 0.75},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(DateValueOfUnixSeconds(c.seconds), c.value) << c.seconds;
  }
  EXPECT_EQ(kUnixEpochDateValue, DateValueOfCivil(1970, 1, 1));
}

TEST(DateTimeValueTest, LocalValueTakesTheOffsetInForceAtThatMoment) {
  const struct {
    const char* zone;
    double utcSeconds;
    long offset;
  } cases[] = {
      {"UTC0", UtcSeconds(2024, 5, 17, 12 * kHour), 0},
      {"MSK-3", UtcSeconds(2024, 5, 17, 12 * kHour), 3 * 3600},
      {"NST3:30", UtcSeconds(2024, 5, 17, 12 * kHour), -(3 * 3600 + 1800)},
      {kCentralEurope, UtcSeconds(2024, 1, 15, 12 * kHour), 3600},
      // Summer time begins 2024-03-31 at 01:00 UTC: one second either side.
      {kCentralEurope, UtcSeconds(2024, 3, 31, 1 * kHour - 1), 3600},
      {kCentralEurope, UtcSeconds(2024, 3, 31, 1 * kHour), 7200},
      // The fraction of a second does not move the moment to the next second.
      {kCentralEurope, UtcSeconds(2024, 3, 31, 1 * kHour - 0.001), 3600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " at " + std::to_string(c.utcSeconds));
    ScopedTimeZone tz(c.zone);
    EXPECT_EQ(LocalUtcOffsetSeconds(c.utcSeconds), c.offset);
    EXPECT_DOUBLE_EQ(LocalDateValueOfUtcSeconds(c.utcSeconds),
                     DateValueOfUnixSeconds(c.utcSeconds) + c.offset / kSecondsPerDay);
  }
}

TEST(DateTimeValueTest, LocalNowIsTheSystemClockInTheZone) {
  ScopedTimeZone tz("MSK-3");
  const double before = DateValueOfUnixSeconds(static_cast<double>(std::time(nullptr)));
  const double now = LocalDateValueNow();
  const double after = DateValueOfUnixSeconds(static_cast<double>(std::time(nullptr)) + 1);
  const double offset = 3 * kHour / kSecondsPerDay;
  EXPECT_GE(now, before + offset);
  EXPECT_LT(now, after + offset);
  // To the millisecond: no more than a millisecond's worth of digits.
  const double ms = (now - kUnixEpochDateValue) * kSecondsPerDay * 1000;
  EXPECT_NEAR(ms, std::round(ms), 1e-2);
}

TEST(DateTimeValueTest, MomentsTheZoneCannotTellHaveNoOffset) {
  ScopedTimeZone tz("MSK-3");
  EXPECT_EQ(LocalUtcOffsetSeconds(std::nan("")), 0);
  EXPECT_EQ(LocalUtcOffsetSeconds(INFINITY), 0);
}

}  // namespace
