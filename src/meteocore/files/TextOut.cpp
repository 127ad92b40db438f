// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextOut.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "TextCodec.h"

std::string FmtFixed(double value, int decimals) {
  if (decimals < 0) decimals = 0;
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The longest finite double in fixed notation has 309 integer digits.
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (res.ec != std::errc{}) return "nan";
  return std::string(buf, res.ptr);
}

namespace {

// Days since 1970-01-01 -> civil date (proleptic Gregorian).
void CivilFromDays(long long z, int& y, int& m, int& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

constexpr double kFirstDay = -693593.0;  // 0001-01-01
constexpr double kLastDay = 2958465.0;   // 9999-12-31
constexpr long long kDaysFrom1970To1899 = -25569;
constexpr long long kMsPerDay = 86400000;

std::string TwoDigits(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

}  // namespace

bool DecodeDateTimeValue(double value, TDateTimeParts& parts) {
  parts = TDateTimeParts{};
  if (!std::isfinite(value) || value < kFirstDay || value >= kLastDay + 1.0) return false;
  // The date is the value truncated towards zero, the time of day the
  // fraction's absolute value, as the program's date values have always been
  // read.
  const double dayPart = std::trunc(value);
  long long ms = std::llround(std::fabs(value - dayPart) * static_cast<double>(kMsPerDay));
  long long days = static_cast<long long>(dayPart);
  if (ms >= kMsPerDay) {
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

std::string FormatDayMonthYearTime(double value, bool withSeconds) {
  TDateTimeParts p;
  if (!DecodeDateTimeValue(value, p)) return {};
  char year[16];
  std::snprintf(year, sizeof year, "%04d", p.Year);
  std::string text = TwoDigits(p.Day) + "." + TwoDigits(p.Month) + "." + year + " " +
                     TwoDigits(p.Hour) + ":" + TwoDigits(p.Minute);
  if (withSeconds) text += ":" + TwoDigits(p.Second);
  return text;
}

std::string WithDefaultExtension(const std::string& fileName, std::string_view extension) {
  if (fileName.empty()) return fileName;
  const std::filesystem::path path(fileName);
  if (path.has_filename() && path.filename().has_extension()) return fileName;
  return fileName + std::string(extension);
}

void TExportText::Line(std::string_view utf8) {
  bytes_ += Utf8ToCp1251(utf8);
  bytes_ += "\r\n";
}
