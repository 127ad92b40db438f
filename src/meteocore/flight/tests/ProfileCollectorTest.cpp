// SPDX-License-Identifier: GPL-3.0-or-later
// The profile inside the data collector: per-packet radiation correction,
// dew point and pressure, the grid rebuilt after every packet, the
// tropopauses of the flight, and what completion adds.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/GlobalVars.h"
#include "core/Options.h"
#include "core/tests/TestSupport.h"
#include "flight/DataCollector.h"
#include "flight/MeteoMath.h"
#include "flight/Navigation.h"
#include "flight/ProfileHeightSteps.h"
#include "syntheticflight/ProfileSyntheticFlight.h"

namespace {

constexpr double kStationLat = 55.75, kStationLon = 37.6, kGround = 150;
constexpr double kNoon = 45000.5;      // 15.03.2023 12:00 local, UTC+3
constexpr double kMidnight = 45000.0;  // 15.03.2023 00:00 local
double g_now = kNoon;
double PinnedNow() {
  return g_now;
}
int PinnedGmt() {
  return 3;
}

class ProfileCollector : public ::testing::Test {
 protected:
  void TearDown() override { dc.reset(); }
  void Create() {
    dc = std::make_unique<TMeteoDataCollector>(TDataCollectorLinks{.Options = options.get()});
    double X, Y, Z;
    latlontoXYZ(kStationLat, kStationLon, kGround, X, Y, Z);
    dc->SetStationCoordinatesECEF(X, Y, Z);
    dc->SetOnEarthPressure(1000);
    TSafeLock lock(dc->Data.RecordLock());
    dc->Data.FStation.HeightGeoid = kGround;  // no geoid model in these tests
  }
  // A packet from a satellite fix at height h, second t, drifting east.
  static zpUniPacket Fix(double t, double h, double temp) {
    zpUniPacket p = synth::Zeroed();
    p.SRC.SpecTime = 30000 + t;
    p.SRC.valTEMPgrad_src = p.SRC.valTEMPgrad_radc = temp;
    p.SRC.valHUMpers = 70;
    // Packet fields are unaligned: the position is worked out in locals.
    double x, y, z;
    latlontoXYZ(kStationLat, kStationLon + t * 1e-4, h, x, y, z);
    p.SRC.srcECEF_X_m = p.filtECEF_X_m = x;
    p.SRC.srcECEF_Y_m = p.filtECEF_Y_m = y;
    p.SRC.srcECEF_Z_m = p.filtECEF_Z_m = z;
    p.HeightWgs84 = h;
    return p;
  }

  TempStationRoot root;
  ScopedGlobal commandLine{CommandLineParams, SetCommandLineParams, {"prog"}};
  std::unique_ptr<TOptions> options = std::make_unique<TOptions>("meteo");
  ScopedGlobal optionsGlobal{Options, options.get()};
  ScopedGlobal clock{GetStationClock, SetStationClock, TStationClock{PinnedNow, PinnedGmt}};
  std::unique_ptr<TMeteoDataCollector> dc;
};

}  // namespace

TEST_F(ProfileCollector, EveryPacketCorrectedIntegratedAndGridded) {
  g_now = kNoon;
  Create();
  const double sun = GetSunAngleByDateAndLatLon(3, kNoon, kStationLon, kStationLat);
  ASSERT_GT(sun, 10);
  // From 2 m above the station, so that no record sits exactly on a level.
  for (int t = 0; t < 600; ++t)
    dc->CollectDataPuni(Fix(t, kGround + 2 + 5.0 * t, 10 - 0.03 * t), true);

  TSafeLock lock(dc->Data.RecordLock());
  const zpUniPacket* prev = nullptr;
  for (const zpUniPacket& p : dc->Data.Data) {
    SCOPED_TRACE(p.HeightGeoid);
    // Corrected at the record's own height (known from the navigation).
    EXPECT_NEAR(p.SRC.valTEMPradcorr, RadiationCorrection(sun, p.HeightGeoid), 1e-3);
    EXPECT_DOUBLE_EQ(p.SRC.valTEMPgrad_radc, p.SRC.valTEMPgrad_src - p.SRC.valTEMPradcorr);
    EXPECT_DOUBLE_EQ(p.DewPoint, GetDewpoint(p.SRC.valTEMPgrad_radc, p.SRC.valHUMpers));
    if (prev != nullptr && p.RelativeHeight > 30) {
      EXPECT_LT(p.valPressure, prev->valPressure);
    }
    prev = &p;
  }
  EXPECT_NEAR(dc->Data.Data.back().valPressure, 1000 * std::exp(-2995 / 8000.0), 25);

  // In preparation the grid takes every record.
  TSafeLock gridLock(dc->HData.RecordLock());
  ASSERT_GT(dc->HData.Count(), 250);
  EXPECT_NEAR(dc->HData.Data.front().HeightGeoid, 160, 1e-9);
  EXPECT_NEAR(dc->HData.Data.back().HeightGeoid, 3140, 1e-9);
  for (int i = 1; i < dc->HData.Count(); ++i)
    EXPECT_NEAR(dc->HData.Data[i].HeightGeoid - dc->HData.Data[i - 1].HeightGeoid, 10, 1e-9);
}

TEST_F(ProfileCollector, FlightTropopauseCompletionAndFallSwitch) {
  g_now = kMidnight;  // no sun: the temperatures stay as sent
  Options->setint(kOptHDataCount, 1);
  Options->setflo("HData.HHT0", 40000);
  Options->setflo("HData.HS0", 50);
  Create();
  ASSERT_EQ(dc->HDataParams.HSelectCount(), 1);  // read with the options
  dc->SetStateEx(dcsFly);
  ASSERT_EQ(dc->State(), dcsFly);
  int t = 0;
  for (; t <= 1285; ++t) {
    const double h = kGround + 2 + 10.0 * t;
    dc->CollectDataPuni(Fix(t, h, synth::StandardTemperature(h)), true);
  }
  {
    TSafeLock lock(dc->Data.RecordLock());
    EXPECT_TRUE(dc->Data.Tropopa1.isFound);
    EXPECT_NEAR(dc->Data.Tropopa1.HeightFrom, 10385, 10);
    // During the flight the grid leaves out the records still settling.
    TSafeLock gridLock(dc->HData.RecordLock());
    EXPECT_LT(dc->HData.Data.back().HeightGeoid, dc->Data.Data.back().HeightGeoid - 10 * 29);
    EXPECT_TRUE(dc->HData.Tropopa1.isFound);
  }
  // The burst: three packets falling fast start the fall, which completes
  // the flight at once (the completion options are zero).
  const double top = kGround + 2 + 10.0 * (t - 1);
  for (int k = 1; k <= 6 && dc->State() != dcsCompleted; ++k, ++t)
    dc->CollectDataPuni(Fix(t, top - 30.0 * k, -56.5), true);
  ASSERT_EQ(dc->State(), dcsCompleted);
  {
    TSafeLock lock(dc->Data.RecordLock());
    EXPECT_NEAR(dc->Data.MaxHeight, top, 0.01);
    EXPECT_NEAR(dc->Data.MinHeight, kGround + 2, 0.01);
    EXPECT_GE(dc->Data.SpecPointsT.Count(), 2);  // the bend at 11 km at least
    TSafeLock gridLock(dc->HData.RecordLock());
    // Continued to the last record: the highest level under the top.
    EXPECT_NEAR(dc->HData.Data.back().HeightGeoid, std::floor(top / 50) * 50, 1e-6);
    EXPECT_GE(dc->HData.SpecPointsT.Count(), 2);
  }
  const int ascentLevels = dc->HData.Count();
  dc->SetUseFallData(true);  // the grid is rebuilt with the fall
  EXPECT_GT(dc->HData.Count(), ascentLevels);
  EXPECT_TRUE(Options->getBoolean(TMeteoDataCollector::kOptUseFallData));
  const VectorDouble w = dc->get1kmWind();
  EXPECT_TRUE(dc->Data.wind1km_iscalc);
  EXPECT_GE(w.Value, 0);
}
