// SPDX-License-Identifier: GPL-3.0-or-later
// A synthetic 30-minute ascent with a known wind and temperature profile and
// noisy satellite positions, collected packet by packet through the data
// collector: the smoothing library must make the derived wind clearly
// better than the plain track, and the tropopause and the height grid must
// land where the profile puts them.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <memory>
#include <random>

#include "core/GlobalVars.h"
#include "core/tests/TestSupport.h"
#include "flight/DataCollector.h"
#include "flight/GeoidCorrector.h"
#include "flight/Navigation.h"
#include "flight/ZMetMathBinding.h"

namespace {
constexpr int kSeconds = 1800;
constexpr double kAscentRate = 8.0;          // m/s: about 14.5 km in 30 minutes
constexpr double kPositionNoise = 1.5;       // m, uniform in ±, per coordinate
constexpr double kTropopauseHeight = 11000;  // m above sea level
// The first tropopause starts at the lowest record whose temperature stays
// within 4 °C over the 2 km above it: 4 °C below the top of the 6.5 °C/km
// layer.
constexpr double kExpectedTropopauseBase = kTropopauseHeight - 4.0 / 6.5 * 1000;
constexpr double kTropopauseTolerance = 50;        // m
constexpr double kGridTemperatureTolerance = 0.2;  // °C
// With the library the wind error must be at most this share of the error
// of the unsmoothed track.
constexpr double kRequiredImprovement = 0.5;
constexpr double kStationLat = 55.75, kStationLon = 37.62, kStationH = 150;

double Temperature(double h) {
  return h < kTropopauseHeight ? 15 - 6.5 * h / 1000 : 15 - 6.5 * kTropopauseHeight / 1000;
}
// Wind from the west, growing with height: the sonde drifts east.
double WindSpeed(double h) {
  return 5 + 25 * std::min(h, 10000.0) / 10000;
}

// A geoid of zeros: every place has a known geoid height.
class TZeroRows final : public TGeoidRowSource {
 public:
  bool ReadRow(std::int32_t, float* values) override {
    std::fill(values, values + 8641, 0.0f);
    return true;
  }
};

struct TFlightResult {
  double windRms = 0;
  int compared = 0;
  TROPOPAUSE tropo;
  std::vector<zpUniPacket> grid;
};

TFlightResult Fly(const TNaviSmoother& smoother, TWGS84EGMCorrector& geoid) {
  TMeteoDataCollector collector(TDataCollectorLinks{.Geoid = &geoid});
  collector.SetTrackSmoother(smoother);
  double sx, sy, sz;
  latlontoXYZ(kStationLat, kStationLon, kStationH, sx, sy, sz);
  collector.SetStationCoordinatesECEF(sx, sy, sz);
  collector.SetOnEarthPressure(1013.25);
  collector.SetStartRequired(true);
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> noise(-kPositionNoise, kPositionNoise);
  const double metresPerDegLon = 111320.0 * std::cos(kStationLat * 3.1415926 / 180);
  double east = 0;
  std::vector<double> trueSpeed;
  for (int t = 0; t < kSeconds; ++t) {
    const double h = kStationH + kAscentRate * t;
    east += WindSpeed(h);
    double x, y, z;
    latlontoXYZ(kStationLat, kStationLon + east / metresPerDegLon, h, x, y, z);
    zpUniPacket p{};
    p.SRC.SpecTime = 11 * 3600 + t;
    p.SRC.srcECEF_X_m = x + noise(rng);
    p.SRC.srcECEF_Y_m = y + noise(rng);
    p.SRC.srcECEF_Z_m = z + noise(rng);
    p.SRC.valTEMPgrad_src = Temperature(h);
    p.SRC.valTEMPgrad_radc = Temperature(h);
    p.SRC.valHUMpers = 50;
    collector.CollectDataPuni(p, true);
    trueSpeed.push_back(WindSpeed(h));
  }
  EXPECT_EQ(collector.State(), dcsFly);
  collector.SetStateEx(dcsCompleted);
  TFlightResult r;
  TSafeLock lock(collector.Data.RecordLock());
  const int n = collector.Data.Count();
  const int first = kSeconds - n;  // records dropped before the launch
  double sum = 0;
  // Leave out the first half-minute after the launch and the last records,
  // where the smoothing window is one-sided.
  for (int i = 30; i < n - collector.SplineNCW; ++i) {
    const double vw = collector.Data.Data[static_cast<size_t>(i)].Vwind;
    const double d = vw - trueSpeed[static_cast<size_t>(first + i)];
    sum += d * d;
    ++r.compared;
  }
  r.windRms = r.compared ? std::sqrt(sum / r.compared) : 1e9;
  r.tropo = collector.Data.Tropopa1;
  TSafeLock hlock(collector.HData.RecordLock());
  for (int i = 0; i < collector.HData.Count(); ++i)
    r.grid.push_back(collector.HData.Data[static_cast<size_t>(i)]);
  return r;
}
}  // namespace

TEST(WindProfileEndToEnd, SmoothedTrackGivesTheWindAndTheProfileLandsRight) {
  TempStationRoot root;
  TWGS84EGMCorrector geoid(std::make_unique<TZeroRows>());
  TZMetMathLibBinding library(std::filesystem::path(ZM_TEST_BIN_DIR) / kZMetMathLibFileName);
  ASSERT_TRUE(library.Initialize()) << "the smoothing library was not built";
  TZMetMathLibBinding none(std::filesystem::path(ZM_TEST_BIN_DIR) / "no-such-library.so");
  auto smoothWith = [](TZMetMathLibBinding& b) -> TNaviSmoother {
    return [&b](void* d, std::int32_t x, std::int32_t y, std::int32_t o, std::int32_t s, double rho,
                std::int32_t c,
                std::int32_t ncw) { return b.SplineSmoothEx(d, x, y, o, s, rho, c, ncw); };
  };
  const TFlightResult smoothed = Fly(smoothWith(library), geoid);
  const TFlightResult copied = Fly(smoothWith(none), geoid);

  std::cout << "wind RMS error: " << smoothed.windRms << " m/s with the smoothing library, "
            << copied.windRms << " m/s without (" << smoothed.compared << " records)\n";
  RecordProperty("wind_rms_library", std::to_string(smoothed.windRms));
  RecordProperty("wind_rms_copy", std::to_string(copied.windRms));
  ASSERT_GT(smoothed.compared, kSeconds / 2);
  EXPECT_LT(smoothed.windRms, kRequiredImprovement * copied.windRms);

  ASSERT_TRUE(smoothed.tropo.isFound);
  EXPECT_NEAR(smoothed.tropo.HeightFrom, kExpectedTropopauseBase, kTropopauseTolerance);

  ASSERT_GT(smoothed.grid.size(), 50u);
  double previous = -1;
  for (const zpUniPacket& g : smoothed.grid) {
    const double h = g.HeightGeoid, t = g.SRC.valTEMPgrad_src;
    EXPECT_GT(h, previous);
    previous = h;
    EXPECT_NEAR(t, Temperature(h), kGridTemperatureTolerance) << "grid level at " << h << " m";
  }
}
