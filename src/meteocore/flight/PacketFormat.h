// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Texts shown to the operator for packet values: angles, coordinates, wind
// direction, satellite counts, numbers by accuracy, date-times, and the wind
// barb model. Numbers use the user's decimal separator, which is a setting of
// this unit; nothing here goes through the C or C++ locale, so a library that
// changes the process locale cannot change these texts. Files meant for other
// systems must not use these helpers (they always want the point).

#include <cstdint>
#include <string>

#include "flight/UniFields.h"
#include "flight/UniPacket.h"

// The user's decimal separator. Until set it is taken once from the user's
// environment (LC_ALL / LC_NUMERIC / LANG); '.' when that names no locale or a
// multi-byte separator. Thread-safe.
char GetUserDecimalSeparator();
// Sets the separator for every later text (start-up, settings, tests).
void SetUserDecimalSeparator(char separator);

// value with exactly `decimals` decimals (like "%.Nf"), user's separator.
// Non-finite values give "NAN", "INF" or "-INF".
std::string FormatFloatFixed(double value, int decimals);
// Shortest decimal form of value at the 15 significant digits a double holds
// reliably (so 0.1 + 0.2 shows 0.3), user's separator.
std::string FormatFloatShortest(double value);

// floor(val) in decimal, "0" put in front of a single character ("5" -> "05").
std::string Sstr2(double val);

// Degrees, minutes and seconds as "D.MM'SS\"" (seconds truncated). With
// alwayspositiveangle a negative value has 360 added first. A value that is
// still negative is shown as "-" and its absolute value. Empty text for a
// non-finite value.
std::string FormatAngle(double latlon, bool alwayspositiveangle);
// "С D.MM'SS\"" for north (>= 0), "Ю ..." for south.
std::string FormatLat(double latlon);
// "В D.MM'SS\"" for east (>= 0), "З ..." for west.
std::string FormatLon(double latlon);
// Wind direction in radians shown as whole degrees: "%.0f °".
std::string FormatWindDirection(double azim);
// Decimals by magnitude: 6 below 0.0001, 5 below 0.001, 4 below 0.01, 3 below
// 0.1, 2 below 1, 1 below 10, none from 10; "-" in front of negative values.
std::string FormatFloatAuto(double fl);
// "0" when both counts are zero; otherwise "<gps>[gps] " (left out when
// zero) followed by "<glonass>[gl]" (left out when zero).
std::string satfmtstr(const zpUniPacket& dat);

// A date-time value (days since 30 December 1899, time of day as fraction)
// as "dd.mm.yyyy", "hh:nn:ss" or "dd.mm.yyyy hh:nn:ss" for sfDate, sfTime,
// sfDateTime. Empty text for a value outside the years 1..9999.
std::string FormatDateTimeValue(double value, TSpecFormatType format);

// The text of one packet field as the tables show it (integers in decimal,
// floating values by OutFormat and Accuracy; other types and unreadable
// descriptors give the empty text).
std::string GetPuniFieldAsString(const zpUniPacket& puni, const TUniFieldRecord& FieldDescriptor);

// Wind speed in knots from metres per second.
double Windmstoknots(double WindSpeed_ms);

// The parts of a wind barb: half barbs (5 kn), full barbs (10 kn) and
// triangles (50 kn, at most two).
struct TWindModel {
  std::uint8_t halfs = 0;
  std::uint8_t normals = 0;
  std::uint8_t triangles = 0;
};
// Barb parts for a speed in knots; a negative or non-finite speed has none.
TWindModel WindKnotsToModel(double WindSpeed_knots);
