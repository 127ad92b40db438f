// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's date-time values: days since 1899-12-30 with the time of day
// as the fraction (the form stored in flight files and records), and every
// conversion between them, calendar dates and system time.

// Seconds in a day of date-time values.
inline constexpr double kSecondsPerDay = 86400.0;
// The date-time value of 1970-01-01 00:00, where system time starts.
inline constexpr double kUnixEpochDateValue = 25569.0;

// The parts of a date-time value, rounded to the millisecond.
struct TDateTimeParts {
  int Year = 0, Month = 0, Day = 0;
  int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

// False for a non-finite value or one outside the years 1..9999 (the parts
// are then all zero). The date is the value truncated towards zero, the time
// of day the fraction's absolute value (so -1.25 is 29.12.1899 06:00:00).
bool DecodeDateTimeValue(double value, TDateTimeParts& parts);

// Days since 1970-01-01 of a civil date of the proleptic Gregorian calendar.
long long DaysFromCivil(int year, int month, int day);
// Days since 1899-12-30 of a civil date (the date-time value of its midnight).
double DateValueOfCivil(int year, int month, int day);

// The date-time value of a moment given in seconds since 1970-01-01 00:00 of
// the same clock: UTC seconds give a UTC value, local seconds a local one.
double DateValueOfUnixSeconds(double seconds);

// Seconds the local time zone (the TZ rules) is ahead of UTC at the moment
// utcSeconds (seconds since 1970-01-01 UTC, the fraction ignored); 0 when
// the zone cannot tell.
long LocalUtcOffsetSeconds(double utcSeconds);
// The local date-time value of the moment utcSeconds: the offset in force at
// that moment added.
double LocalDateValueOfUtcSeconds(double utcSeconds);
// The local date-time value of the system clock now, to the millisecond (a
// replay dates every record from this value plus the record's milliseconds:
// whole seconds would put a replayed flight up to a second early).
double LocalDateValueNow();
