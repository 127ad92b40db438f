// SPDX-License-Identifier: GPL-3.0-or-later
// The data collector's settings object and the objects handed to the
// collector: its own options store, geoid model and wind limiter, never the
// program's globals.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "core/GlobalVars.h"
#include "core/Options.h"
#include "core/tests/TestSupport.h"
#include "flight/DataCollector.h"
#include "flight/DataCollectorSettings.h"
#include "flight/GeoidCorrector.h"
#include "flight/MeteoMath.h"
#include "flight/Navigation.h"
#include "flight/WindLayerPerformer.h"

namespace {

class CollectorSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Whatever the collector reads or writes must be the store it was given.
    ASSERT_EQ(Options, nullptr);
    ASSERT_EQ(wgscorrector, nullptr);
    ASSERT_EQ(WindPerformer, nullptr);
  }

  // Every setting away from its default; texts longer than their widths,
  // tolerances outside their ranges.
  static TDataCollectorSettings Unusual(const std::string& exportPath) {
    TDataCollectorSettings s;
    double X, Y, Z;
    latlontoXYZ(55.75, 37.6, 180, X, Y, Z);
    s.Station = {X, Y, Z, "27612-EXTRA", std::string(40, 'd')};
    TCollectorPreFlightSettings& pf = s.PreFlight;
    pf.GroundTemperature = 12.5;
    pf.GroundHumidity = 64;
    pf.GroundPressure = 1012.5;
    pf.GroundWindSpeed = 4;
    pf.GroundWindDirection = kDesignPi / 2;
    pf.Overcast = "8/5/3/1";
    pf.Probe = {"S-1234567890-ABCDE", "L-1", "01.2024", 7, 2.5, -1};
    pf.Fly = {facoOnFallToheight, 750.5, 120};
    s.Tolerances = {25, 0, 3, 120};
    s.UseFallData = true;
    s.EOLExportPath = exportPath;
    return s;
  }

  TempStationRoot root;
  ScopedGlobal commandLine{CommandLineParams, SetCommandLineParams, {"prog"}};
  ScopedGlobal clearOptions{Options, nullptr};
  std::unique_ptr<TOptions> store = std::make_unique<TOptions>("meteo");
};

TEST_F(CollectorSettingsTest, SettingsGoInAndComeOutAsOneObject) {
  TMeteoDataCollector dc(TDataCollectorLinks{.Options = store.get()});
  const std::string exportPath = (root.path() / "eol").string();
  dc.ApplySettings(Unusual(exportPath));

  const TDataCollectorSettings got = dc.Settings();
  EXPECT_EQ(got.Station.X, Unusual(exportPath).Station.X);
  EXPECT_EQ(got.Station.SynIndex, "27612-EXTR");
  EXPECT_EQ(got.Station.Description, std::string(31, 'd'));
  EXPECT_EQ(got.PreFlight.GroundPressure, 1012.5);
  EXPECT_EQ(got.PreFlight.GroundWindDirection, kDesignPi / 2);
  EXPECT_EQ(got.PreFlight.Overcast, "8/5/3");
  EXPECT_EQ(got.PreFlight.Probe.Serial, "S-1234567890-AB");
  EXPECT_EQ(got.PreFlight.Probe.C, -1);
  EXPECT_EQ(got.PreFlight.Fly.FallHeight, 750.5);
  EXPECT_EQ(got.Tolerances.Temp, 10);  // clamped into their ranges
  EXPECT_EQ(got.Tolerances.Hymi, 1);
  EXPECT_EQ(got.Tolerances.WindSpeed, 3);
  EXPECT_EQ(got.Tolerances.WindDirection, 90);
  EXPECT_TRUE(got.UseFallData);
  EXPECT_EQ(got.EOLExportPath, exportPath + "/");
  // The station packet follows: place and wind components.
  const zpUniPacket st = dc.GetStationpuni();
  EXPECT_NEAR(st.Latitude, 55.75, 1e-7);
  EXPECT_NEAR(st.Veast, -4, 1e-9);

  // The station and the pre-flight data reach the store only through the
  // two saving calls; the setters' own settings at once.
  EXPECT_EQ(store->getflo("groundpressure"), 0);
  EXPECT_EQ(store->getflo("SpecPointes.DirErr"), 90);
  EXPECT_TRUE(store->getBoolean("use.fall.data"));
  dc.OptionsResavePreFlyInfo();
  EXPECT_TRUE(dc.OptionsResaveStationinfo(true));

  // A new collector over the same store starts with the same settings.
  TMeteoDataCollector again(TDataCollectorLinks{.Options = store.get()});
  const TDataCollectorSettings reread = again.Settings();
  EXPECT_EQ(reread.Station.X, got.Station.X);
  EXPECT_EQ(reread.Station.Description, got.Station.Description);
  EXPECT_EQ(reread.PreFlight.GroundTemperature, 12.5);
  EXPECT_EQ(reread.PreFlight.Probe.SensorSerial, "L-1");
  EXPECT_EQ(reread.PreFlight.Fly.Event, facoOnFallToheight);
  EXPECT_EQ(reread.PreFlight.Fly.TeleLostSeconds, 120);
  EXPECT_EQ(reread.Tolerances.WindSpeed, 3);
  EXPECT_TRUE(reread.UseFallData);
  EXPECT_EQ(reread.EOLExportPath, got.EOLExportPath);
  EXPECT_EQ(ReadDataCollectorSettings(store.get()).PreFlight.Overcast, "8/5/3");
}

TEST_F(CollectorSettingsTest, WithoutAStoreTheDefaultsHoldAndNothingIsSaved) {
  TMeteoDataCollector dc(TDataCollectorLinks{});
  const TDataCollectorSettings s = dc.Settings();
  const TDataCollectorSettings defaults;
  EXPECT_EQ(s.Station.SynIndex, "12346");
  EXPECT_EQ(s.Station.Description, "ZMeteo station");
  EXPECT_EQ(s.PreFlight.Overcast, "0\\\\\\\\");
  EXPECT_EQ(s.Tolerances.Temp, defaults.Tolerances.Temp);
  EXPECT_EQ(s.Tolerances.Hymi, defaults.Tolerances.Hymi);
  EXPECT_FALSE(s.UseFallData);
  EXPECT_EQ(s.EOLExportPath, (root.path() / "eolexport").string() + "/");
  dc.SetSpecPointTempMaxError(3);
  EXPECT_EQ(dc.SpecPointTempMaxError(), 3);
  EXPECT_FALSE(dc.OptionsResaveStationinfo(true));
  EXPECT_EQ(store->getflo("SpecPointes.TempErr"), 0);  // the store nobody gave it
}

// The geoid everywhere 14 m above the ellipsoid.
struct FlatGeoid final : TGeoidRowSource {
  bool ReadRow(std::int32_t, float* values) override {
    for (int k = 0; k < kGeoidRowValues; ++k) values[k] = 14.0f;
    return true;
  }
};

TEST_F(CollectorSettingsTest, TheGeoidModelGivenIsTheOneUsed) {
  TWGS84EGMCorrector geoid(std::make_unique<FlatGeoid>());
  double X, Y, Z;
  latlontoXYZ(55.75, 37.6, 180, X, Y, Z);
  TMeteoDataCollector with(TDataCollectorLinks{.Geoid = &geoid});
  TMeteoDataCollector without(TDataCollectorLinks{});
  with.SetStationCoordinatesECEF(X, Y, Z);
  without.SetStationCoordinatesECEF(X, Y, Z);
  EXPECT_NEAR(with.GetStationpuni().HeightGeoid, 166, 1e-3);
  EXPECT_NEAR(without.GetStationpuni().HeightGeoid, 180, 1e-3);
  EXPECT_NEAR(StationPlaceFromECEF(X, Y, Z, &geoid).HeightGeoid, 166, 1e-3);
}

// A forecast wind of 10 m/s at the ground rising to 30 m/s at 50 km.
TEST_F(CollectorSettingsTest, TheWindLimiterGivenJudgesTheRecords) {
  TWindLayerPerformer limiter(nullptr);
  limiter.Prognoz.data = {{0, 10}, {50000, 30}};
  TMeteoDataCollector with(TDataCollectorLinks{.Wind = &limiter});
  TMeteoDataCollector without(TDataCollectorLinks{});
  for (int k = 0; k < 12; ++k) {
    zpUniPacket p{};
    p.SRC.SpecTime = 1000 + k;
    double x, y, z;
    latlontoXYZ(55.75, 37.6 + 1e-5 * k, 1000 + 5.0 * k, x, y, z);
    p.SRC.srcECEF_X_m = p.filtECEF_X_m = x;
    p.SRC.srcECEF_Y_m = p.filtECEF_Y_m = y;
    p.SRC.srcECEF_Z_m = p.filtECEF_Z_m = z;
    with.CollectDataPuni(p, true);
    without.CollectDataPuni(p, true);
  }
  const zpUniPacket judged = with.dataget(5);
  EXPECT_NEAR(judged.WindPrognoz, 10 + 20 * judged.HeightGeoid / 50000, 1e-9);
  EXPECT_EQ(without.dataget(5).WindPrognoz, 0);
}

}  // namespace
