// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/DateTimeValue.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace {

// Days since 1970-01-01 -> civil date (proleptic Gregorian).
void CivilFromDays(long long z, int& y, int& m, int& d) {
  // 719468 moves day 0 from 1970-01-01 to 0000-03-01, so each leap day falls at the end of its
  // year. Eras are 400-year cycles of 146097 days, and the subtraction makes the division floor
  // for negative days.
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  // Gives the year of the era, 0..399, once the leap days that the four correction terms count are
  // taken out.
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp counts months from March = 0; 153 days span five months of the March-based year.
  const long long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February (mp 10 and 11) belong to the next civil year.
  y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

// Date-time values of the first and last allowed days.
constexpr double kFirstDay = -693593.0;  // 0001-01-01
constexpr double kLastDay = 2958465.0;   // 9999-12-31
// Adding this, which is -25569, turns days since 1899-12-30 into days since 1970-01-01.
constexpr auto kDaysFrom1970To1899 = -static_cast<long long>(kUnixEpochDateValue);
constexpr auto kMsPerDay = static_cast<long long>(kSecondsPerDay) * 1000;

}  // namespace

bool DecodeDateTimeValue(double value, TDateTimeParts& parts) {
  parts = TDateTimeParts{};
  // The bound kLastDay + 1 lets the whole of the last day through.
  if (!std::isfinite(value) || value < kFirstDay || value >= kLastDay + 1.0) return false;
  const double dayPart = std::trunc(value);
  // The fraction's absolute value is the time of day. For -1.25 the day is -1 and 0.25 × 86400000
  // gives 21600000 ms, which is 06:00.
  long long ms = std::llround(std::fabs(value - dayPart) * static_cast<double>(kMsPerDay));
  long long days = static_cast<long long>(dayPart);
  // A fraction such as 0.9999999999 rounds to a full 86400000 ms; the day then moves one step away
  // from zero, the same way as the value's sign.
  if (ms >= kMsPerDay) {  // rounding reached the next day
    ms -= kMsPerDay;
    days += value < 0 ? -1 : 1;
  }
  CivilFromDays(days + kDaysFrom1970To1899, parts.Year, parts.Month, parts.Day);
  parts.Hour = static_cast<int>(ms / 3600000);
  parts.Minute = static_cast<int>(ms / 60000 % 60);
  parts.Second = static_cast<int>(ms / 1000 % 60);
  parts.Millisecond = static_cast<int>(ms % 1000);
  return true;
}

long long DaysFromCivil(int year, int month, int day) {
  const int y = month <= 2 ? year - 1 : year;
  // Shifting by 399 makes the division floor for negative years.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  // The day of a March-based year: March 1 is 0 and February 29 is the last day, 365.
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 moves the result back from 0000-03-01 to 1970-01-01, so DaysFromCivil(1970, 1, 1) is 0
  // and DateValueOfCivil gives 25569.
  return static_cast<long long>(era) * 146097 + doe - 719468;
}

double DateValueOfCivil(int year, int month, int day) {
  return static_cast<double>(DaysFromCivil(year, month, day) - kDaysFrom1970To1899);
}

double DateValueOfUnixSeconds(double seconds) {
  return kUnixEpochDateValue + seconds / kSecondsPerDay;
}

long LocalUtcOffsetSeconds(double utcSeconds) {
  if (!std::isfinite(utcSeconds)) return 0;
  // floor keeps negative fractional seconds in the right second; tm_gmtoff is the offset in force
  // at that moment, so daylight saving is taken into account.
  const auto t = static_cast<std::time_t>(std::floor(utcSeconds));
  std::tm local{};
  return localtime_r(&t, &local) != nullptr ? local.tm_gmtoff : 0;
}

double LocalDateValueOfUtcSeconds(double utcSeconds) {
  return DateValueOfUnixSeconds(utcSeconds +
                                static_cast<double>(LocalUtcOffsetSeconds(utcSeconds)));
}

double LocalDateValueNow() {
  using namespace std::chrono;
  // Milliseconds keep the fraction of the current second.
  const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return LocalDateValueOfUtcSeconds(static_cast<double>(ms) / 1000.0);
}
