// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZmeteoLimits.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ZmeteoArgs.h"

namespace {

// The shortest text that reads back as v ("-5", "6350000", "0.5", "1e+308").
std::string Shown(double v) {
  char buf[32];
  if (v == std::trunc(v) && std::fabs(v) < 1e15) {
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
  }
  for (int digits = 1; digits < 17; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    if (std::strtod(buf, nullptr) == v) return buf;
  }
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

}  // namespace

void CheckGroundPressure(double hPa) {
  if (hPa >= kMinGroundPressure && hPa <= kMaxGroundPressure) return;
  throw TUsageError("--ground-pressure must be from " + Shown(kMinGroundPressure) + " to " +
                    Shown(kMaxGroundPressure) + " hPa, not " + Shown(hPa));
}

void CheckStationEcef(const std::vector<double>& xyz) {
  const double r = std::hypot(xyz[0], xyz[1], xyz[2]);
  if (r >= kMinStationRadius && r <= kMaxStationRadius) return;
  throw TUsageError("--station X,Y,Z must lie on the Earth's surface, " + Shown(kMinStationRadius) +
                    " to " + Shown(kMaxStationRadius) + " m from its centre, not " + Shown(r) +
                    " m");
}

void CheckProbeCoefficients(const std::vector<double>& abc, const char* option) {
  const double a = abc[0], b = abc[1], c = abc[2];
  const std::string what = std::string(option) + " A,B,C: ";
  if (!(a > 0 && a <= kMaxProbeA)) {
    throw TUsageError(what + "A must be above 0 and at most " + Shown(kMaxProbeA) + ", not " +
                      Shown(a));
  }
  if (!(b > 0 && b <= kMaxProbeB)) {
    throw TUsageError(what + "B must be above 0 and at most " + Shown(kMaxProbeB) + ", not " +
                      Shown(b));
  }
  if (!(std::fabs(c) <= kMaxProbeAbsC)) {
    throw TUsageError(what + "C must be from -" + Shown(kMaxProbeAbsC) + " to " +
                      Shown(kMaxProbeAbsC) + ", not " + Shown(c));
  }
  if (c == 0) throw TUsageError(what + "C must not be 0 (the decoder reads 0 as no coefficients)");
}
