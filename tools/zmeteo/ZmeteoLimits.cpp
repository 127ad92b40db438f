// SPDX-License-Identifier: GPL-3.0-or-later
#include "zmeteo/ZmeteoLimits.h"

#include <cmath>
#include <string>

#include "cli/ToolErrors.h"
#include "cli/ToolOptions.h"

// Each bound is tested as an inclusive comparison, so a NaN fails both and is refused along with
// out-of-range values. For example, 1013.25 returns at once, while 1200 throws with the range and
// the value in the message.
void CheckGroundPressure(double hPa) {
  if (hPa >= kMinGroundPressure && hPa <= kMaxGroundPressure) return;
  throw TUsageError("--ground-pressure must be from " + NumberText(kMinGroundPressure) + " to " +
                    NumberText(kMaxGroundPressure) + " hPa, not " + NumberText(hPa));
}

// Reads xyz[0] to xyz[2] and takes their three-argument hypot, the distance from the Earth's
// centre. For example, 6378137,0,0 gives 6 378 137 m and passes, while 0,0,0 gives 0 and is
// refused. A NaN coordinate makes r NaN and is refused too.
void CheckStationEcef(const std::vector<double>& xyz) {
  const double r = std::hypot(xyz[0], xyz[1], xyz[2]);
  if (r >= kMinStationRadius && r <= kMaxStationRadius) return;
  throw TUsageError("--station X,Y,Z must lie on the Earth's surface, " +
                    NumberText(kMinStationRadius) + " to " + NumberText(kMaxStationRadius) +
                    " m from its centre, not " + NumberText(r) + " m");
}

// The checks run in the order A, B, C, and the first failure throws, so a message names only one
// coefficient. Each test negates the accepted range so that a NaN also throws.
void CheckProbeCoefficients(const std::vector<double>& abc, const char* option) {
  const double a = abc[0], b = abc[1], c = abc[2];
  const std::string what = std::string(option) + " A,B,C: ";
  if (!(a > 0 && a <= kMaxProbeA)) {
    throw TUsageError(what + "A must be above 0 and at most " + NumberText(kMaxProbeA) + ", not " +
                      NumberText(a));
  }
  if (!(b > 0 && b <= kMaxProbeB)) {
    throw TUsageError(what + "B must be above 0 and at most " + NumberText(kMaxProbeB) + ", not " +
                      NumberText(b));
  }
  if (!(std::fabs(c) <= kMaxProbeAbsC)) {
    throw TUsageError(what + "C must be from -" + NumberText(kMaxProbeAbsC) + " to " +
                      NumberText(kMaxProbeAbsC) + ", not " + NumberText(c));
  }
  // A C of 0 passes the range test above, so it needs a check of its own.
  if (c == 0) throw TUsageError(what + "C must not be 0 (the decoder reads 0 as no coefficients)");
}

// The help texts are built from the same constants as the checks, so --help and the error messages
// always show the same bounds.
std::string GroundPressureRangeText() {
  return RangeText(kMinGroundPressure, kMaxGroundPressure, "hPa");
}

std::string StationEcefRangeText() {
  return "ECEF metres, " + RangeText(kMinStationRadius, kMaxStationRadius, "m") +
         " from the Earth's centre";
}

std::string ProbeRangeText() {
  return Unbroken("A above 0 and at most " + NumberText(kMaxProbeA)) + ", " +
         Unbroken("B above 0 and at most " + NumberText(kMaxProbeB)) + ", " +
         Unbroken("C " + NumberText(-kMaxProbeAbsC) + " .. " + NumberText(kMaxProbeAbsC)) +
         " but not 0";
}
