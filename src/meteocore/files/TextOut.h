// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Text building blocks of the files written for other systems (exports,
// telegrams): numbers always with the point as decimal separator, whatever
// the process or C++ locale says (formatting goes through std::to_chars,
// which never looks at a locale), date-time parts of the program's date
// values, and lines collected as CP1251 text ended by CR LF.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/DateTimeValue.h"

// value with exactly `decimals` decimals, like printf "%.Nf" in the C
// locale (round half to even on exact ties, "-0.0" kept, "nan"/"inf").
std::string FmtFixed(double value, int decimals);

// As FmtFixed, but an empty text for a value that is not finite: the
// missing value of a table field in a file for another system, which never
// shows "nan" or "inf".
std::string FmtFixedOrEmpty(double value, int decimals);

// True when every value is finite (a record that a format without a mark
// for a missing value can write at all).
bool AllFinite(std::initializer_list<double> values);

// Date-time parts: DecodeDateTimeValue (DateTimeValue.h).

// "dd.mm.yyyy hh:nn:ss" (withSeconds) or "dd.mm.yyyy hh:nn"; empty text for
// a value DecodeDateTimeValue refuses.
std::string FormatDayMonthYearTime(double value, bool withSeconds);

// value with its extension appended when the file name part has none
// ("flight" -> "flight.zmdf"; "a.b/flight" -> "a.b/flight.zmdf").
std::string WithDefaultExtension(const std::string& fileName, std::string_view extension);

// Lines of a text file for another system: each line is given as UTF-8,
// stored in CP1251 and ended by CR LF.
class TExportText {
 public:
  void Line(std::string_view utf8);
  const std::string& Bytes() const { return bytes_; }
  std::string& MutableBytes() { return bytes_; }

 private:
  std::string bytes_;
};
