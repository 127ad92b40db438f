// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The values of pi the program computes with.
//
// Exact work (geodesy, signal synthesis, anything new) uses std::numbers::pi.
// The station's own angle work keeps the shortened pi of its design: the
// wind direction and every angle stored in a flight's packets, the sun's
// position of the radiation correction, and every conversion of a stored
// angle to degrees and back. Stored flights, exports and the packets
// exchanged with other stations were computed with it, so changing it would
// change their values.

#include <numbers>

// Seven decimals, on purpose (see above).
inline constexpr double kDesignPi = 3.1415926;

// Degrees per radian of the exact conversions (ECEF to latitude and
// longitude and back).
inline constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;
