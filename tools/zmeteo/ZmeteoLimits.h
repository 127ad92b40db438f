// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The physically sensible ranges of zmeteo's station and probe values. A
// value outside them is a usage error (TUsageError, exit status 2) whose
// one line names the option and the range; the same ranges are in --help.
// The simulator's own ranges (station place, ascent, burst) are checked by
// CheckSondeSimParams, shared with sondesim.

#include <string>
#include <vector>

// Ground pressure at the station, hPa: from the highest stations to the
// strongest highs.
inline constexpr double kMinGroundPressure = 300;
inline constexpr double kMaxGroundPressure = 1100;
// Station position, ECEF metres: its distance from the Earth's centre
// (6 356.8 km at the poles, 6 378.1 km at the equator; 500 m below sea
// level to 9 000 m above).
inline constexpr double kMinStationRadius = 6350000;
inline constexpr double kMaxStationRadius = 6390000;
// Temperature sensor coefficients of R = A / 1000 * exp(B / (T + C +
// 273.15)): A and B positive, C an offset in kelvin. The decoder takes a C
// of 0 as "no coefficients entered", so it is refused.
inline constexpr double kMaxProbeA = 1000;
inline constexpr double kMaxProbeB = 20000;
inline constexpr double kMaxProbeAbsC = 100;

void CheckGroundPressure(double hPa);
void CheckStationEcef(const std::vector<double>& xyz);
// option: the option that gave them, for the message ("--probe").
void CheckProbeCoefficients(const std::vector<double>& abc, const char* option);

// The ranges above as --help shows them.
std::string GroundPressureRangeText();
std::string StationEcefRangeText();
std::string ProbeRangeText();
