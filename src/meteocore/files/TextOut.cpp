// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/TextOut.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "core/TextCodec.h"

// A negative decimals count is treated as zero, so std::to_chars always gets a valid precision.
std::string FmtFixed(double value, int decimals) {
  if (decimals < 0) decimals = 0;
  // NaN and infinity are written by hand, with their sign, before to_chars sees them, so they come
  // out as the C-locale printf texts.
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The longest finite double in fixed notation has 309 integer digits.
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  // When to_chars reports an error the text is "nan" rather than a cut-off number.
  if (res.ec != std::errc{}) return "nan";
  return std::string(buf, res.ptr);
}

std::string FmtFixedOrEmpty(double value, int decimals) {
  // The finiteness check comes first, so "nan" and "inf" from FmtFixed never reach the output.
  return std::isfinite(value) ? FmtFixed(value, decimals) : std::string();
}

bool AllFinite(std::initializer_list<double> values) {
  // An empty list gives true.
  for (const double v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

namespace {

std::string TwoDigits(int v) {
  char buf[16];
  // %02d pads 0 to 9 to two digits (7 gives "07") and keeps wider values whole.
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

}  // namespace

std::string FormatDayMonthYearTime(double value, bool withSeconds) {
  TDateTimeParts p;
  // A refused value gives empty text, so the header line that uses it ends after its label.
  if (!DecodeDateTimeValue(value, p)) return {};
  char year[16];
  std::snprintf(year, sizeof year, "%04d", p.Year);
  std::string text = TwoDigits(p.Day) + "." + TwoDigits(p.Month) + "." + year + " " +
                     TwoDigits(p.Hour) + ":" + TwoDigits(p.Minute);
  if (withSeconds) text += ":" + TwoDigits(p.Second);
  return text;
}

std::string WithDefaultExtension(const std::string& fileName, std::string_view extension) {
  // An empty name is returned as it is, so no file named only by its extension is made.
  if (fileName.empty()) return fileName;
  const std::filesystem::path path(fileName);
  // Only the last path component is checked, so dots in directory names do not count; a name
  // ending in a separator has no filename part and gets the extension after the separator.
  if (path.has_filename() && path.filename().has_extension()) return fileName;
  return fileName + std::string(extension);
}

void TExportText::Line(std::string_view utf8) {
  // Each line is converted on its own, and CR LF is appended after conversion.
  bytes_ += Utf8ToCp1251(utf8);
  bytes_ += "\r\n";
}
