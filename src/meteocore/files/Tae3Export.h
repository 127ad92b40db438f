// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The fixed-column sounding report TAE-3 (".TAE03"): rows at the standard
// heights, at the standard isobaric levels and at the special points of a
// flight, sorted by height, under a header with the flight's times, the
// sun's elevation and the ground errors.

#include <array>
#include <string>
#include <vector>

#include "flight/MeteoDataRecords.h"

// One row of the report.
struct TAE3EXPREcord {
  static constexpr std::size_t kMarkerUnits = 12;
  std::string s;  // marker text (UTF-8, at most 12 characters)
  double H = 0;   // height, m
  double P = 0;   // pressure, hPa
  double T = 0;   // temperature, °C
  double U = 0;   // humidity, %
  double D = 0;   // wind direction, degrees
  double V = 0;   // wind speed, m/s
  double TD = 0;  // dew-point deficit, °C
};

struct TAE3EXPREcords {
  std::vector<TAE3EXPREcord> Data;  // room for 1000 rows at first
  int count() const { return static_cast<int>(Data.size()); }
};

inline constexpr std::array<double, 40> tae3_standart_heights = {
    200,   500,   1000,  1500,  2000,  3000,  4000,  5000,  6000,  7000,
    8000,  9000,  10000, 11000, 12000, 13000, 14000, 15000, 16000, 17000,
    18000, 19000, 20000, 21000, 22000, 23000, 24000, 25000, 26000, 27000,
    28000, 29000, 30000, 31000, 32000, 33000, 34000, 35000, 36000, 37000};
inline constexpr std::array<double, 16> tae3_standarts_isobars = {
    1000, 925, 850, 700, 500, 400, 300, 250, 200, 150, 100, 70, 50, 30, 20, 10};

// Markers of the rows.
inline constexpr const char* kTae3MarkTemp = "T";
inline constexpr const char* kTae3MarkHumidity = "U";
inline constexpr const char* kTae3MarkIsobar = "ИП";

// Adds a row for the values of row, merged into an existing row of exactly
// the same height: "T" sets the first marker character, "U" the second
// (the first becomes a blank when empty), other markers are appended. A
// new "U" row is marked " U".
void AddTAE3Row(TAE3EXPREcords& rows, TAE3EXPREcord row, const std::string& marker);

// The report's rows, sorted by height. False (rows empty) when the flight
// has fewer than 2 packets or its first packet lies below the lowest
// standard level or above the highest standard height. A packet whose
// height (pressure) is not a finite number takes no part in the standard
// heights (levels): they are interpolated between its neighbours. Caller
// holds the flight's lock.
bool BuildTAE3Rows(const TMeteoDataRecords& mdr, TAE3EXPREcords& rows);

// A fixed-point field: value with f decimals, the integer part (with its
// sign) right-aligned to a characters, the decimals left-aligned to b. A
// value that is not a finite number gives a + 1 + b blanks.
std::string Tae3FixedColumns(double value, int a, int f, int b);
// One line of the table (UTF-8).
std::string FormatTAE3Row(const TAE3EXPREcord& row);

// Appends the whole report (CP1251, CR LF) to out, reading the flight under
// its lock. A value a row does not have (not a finite number) leaves its
// columns blank, as does a header value; a row without a height is left
// out. A flight with fewer than 2 temperature special points first
// looks for its automatic special points (with the data collector's
// tolerances, or the lowest ones without a collector). False, with nothing
// appended, when BuildTAE3Rows fails.
bool StreamExportMDRtoTAE3(TMeteoDataRecords& mdr, std::string& out);

inline constexpr const char* kTAE3Extension = ".TAE03";

// Writes the report to FileName (".TAE03" appended when the name has no
// extension). A file that cannot be created is reported as "Tae3 file
// create error: " + the reason through the assertion hook. False, with no
// file left, when the report cannot be made or written.
bool FileExportMDRtoTAE3(TMeteoDataRecords& mdr, const std::string& FileName,
                         std::string* error = nullptr);
