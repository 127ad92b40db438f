// SPDX-License-Identifier: GPL-3.0-or-later
// The data collector: plausibility filter, collection step, launch, fall and
// completion, the state table, options, folders and window notifications.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/GlobalVars.h"
#include "core/Options.h"
#include "core/tests/TestSupport.h"
#include "flight/DataCollector.h"
#include "flight/GeoidCorrector.h"
#include "flight/MeteoMath.h"
#include "flight/Navigation.h"

// State names in failure messages.
void PrintTo(TDataCollectorState s, std::ostream* os) {
  static const char* const names[] = {"dcsPrepare", "dcsFly", "dcsFalling", "dcsCompleted"};
  *os << (s <= dcsCompleted ? names[s] : "?");
}

namespace {

constexpr double kPinnedNow = 45000.25;  // 15.03.2023 06:00
double PinnedNow() {
  return kPinnedNow;
}
int PinnedGmt() {
  return 3;
}

// A packet that already carries its heights and speeds (a sonde without
// navigation as far as the collector is concerned).
zpUniPacket Pkt(double t, double h, double vup = 0, double temp = 10, double hum = 50) {
  zpUniPacket p{};
  p.SRC.SpecTime = t;
  p.HeightWgs84 = h;
  p.HeightGeoid = h;
  p.Vup = vup;
  p.SRC.valTEMPgrad_src = temp;
  p.SRC.valTEMPgrad_radc = temp;
  p.SRC.valHUMpers = hum;
  return p;
}

// A packet as the decoder hands it over from a satellite fix: source and
// smoothed position the same, the ellipsoidal height of the frame.
zpUniPacket NaviPkt(double t, double lat, double lon, double h, double temp = 10) {
  zpUniPacket p = Pkt(t, h, 0, temp, 60);
  // Packet fields are unaligned: the position is worked out in locals.
  double x, y, z;
  latlontoXYZ(lat, lon, h, x, y, z);
  p.SRC.srcECEF_X_m = p.filtECEF_X_m = x;
  p.SRC.srcECEF_Y_m = p.filtECEF_Y_m = y;
  p.SRC.srcECEF_Z_m = p.filtECEF_Z_m = z;
  return p;
}

struct RecordingObserver : TCollectorObserver {
  std::vector<int> changed;
  int fallStarted = 0;
  int compass = 0;
  void OnRecordChanged(int index) override { changed.push_back(index); }
  void OnFallStarted(TMeteoDataCollector*) override { ++fallStarted; }
  void OnCompassChanged() override { ++compass; }
};

class CollectorTest : public ::testing::Test {
 protected:
  void SetUp() override { dc = std::make_unique<TMeteoDataCollector>(Links()); }
  TDataCollectorLinks Links() const { return TDataCollectorLinks{.Options = options.get()}; }
  void TearDown() override { dc.reset(); }

  void SetStationHeight(double h) {
    TSafeLock lock(dc->Data.RecordLock());
    dc->Data.FStation.HeightGeoid = h;
  }
  void Feed(const std::vector<zpUniPacket>& packets, bool navigation = false) {
    for (const auto& p : packets) dc->CollectDataPuni(p, navigation);
  }
  // Brings a fresh collector into a state by the regular transitions.
  void DriveTo(TDataCollectorState s) {
    if (s == dcsPrepare) return;
    SetStationHeight(150);
    dc->SetStateEx(dcsFly);
    if (s == dcsFalling) {
      dc->SetFly({facoOnFallToheight, 500, 0});
      dc->SetStateEx(dcsFalling);
    } else if (s == dcsCompleted) {
      dc->SetStateEx(dcsCompleted);
    }
    ASSERT_EQ(dc->State(), s);
  }
  std::string WorkLog() const { return ReadUtf16File(root.sysdata("zm_work.log")); }
  std::string ErrorLog() const { return ReadUtf16File(root.sysdata("Error.log")); }

  TempStationRoot root;
  ScopedGlobal commandLine{CommandLineParams, SetCommandLineParams, {"prog"}};
  std::unique_ptr<TOptions> options = std::make_unique<TOptions>("meteo");
  ScopedGlobal optionsGlobal{Options, options.get()};
  ScopedGlobal window{isNotGui, false};
  ScopedGlobal clock{GetStationClock, SetStationClock, TStationClock{PinnedNow, PinnedGmt}};
  std::unique_ptr<TMeteoDataCollector> dc;
};

// ------------------------------------------------------------------ filter

struct FilterCase {
  const char* name;
  int preload;  // packets collected before, 1 s apart from t = 100
  double baseH, baseT, baseHum;
  std::function<void(zpUniPacket&)> change;  // applied to a packet 1 s after the last
  bool accepted;
};
void PrintTo(const FilterCase& c, std::ostream* os) {
  *os << c.name;
}

// Every limit of the filter from both sides: the limit itself and the next
// value beyond it (the next number a double can hold, or half a unit).
const double kNan = std::nan("");
const FilterCase kFilterCases[] = {
    {"gap 1.0 s passes", 3, 1000, 10, 50, [](zpUniPacket&) {}, true},
    {"gap 0.9 s rejected", 3, 1000, 10, 50, [](zpUniPacket& p) { p.SRC.SpecTime -= 0.1; }, false},
    {"third packet passes unchecked", 2, 1000, 10, 50,
     [](zpUniPacket& p) {
       p.SRC.SpecTime -= 1;
       p.Vwind = 500;
     },
     true},
    {"fourth packet is checked", 3, 1000, 10, 50, [](zpUniPacket& p) { p.SRC.SpecTime -= 1; },
     false},
    {"height 0 m passes first", 0, 1000, 10, 50, [](zpUniPacket& p) { p.HeightWgs84 = 0; }, true},
    {"negative height rejected first", 0, 1000, 10, 50, [](zpUniPacket& p) { p.HeightWgs84 = -1; },
     false},
    {"just below 0 m rejected first", 0, 1000, 10, 50,
     [](zpUniPacket& p) { p.HeightWgs84 = std::nextafter(0.0, -1.0); }, false},
    {"height 55 km passes first", 0, 1000, 10, 50, [](zpUniPacket& p) { p.HeightWgs84 = 55000; },
     true},
    {"above 55 km rejected first", 0, 1000, 10, 50, [](zpUniPacket& p) { p.HeightWgs84 = 55001; },
     false},
    {"just above 55 km rejected first", 0, 1000, 10, 50,
     [](zpUniPacket& p) { p.HeightWgs84 = std::nextafter(55000.0, 1e9); }, false},
    {"height not a number rejected", 0, 1000, 10, 50, [](zpUniPacket& p) { p.HeightWgs84 = kNan; },
     false},
    {"wind 130 m/s passes", 3, 1000, 10, 50, [](zpUniPacket& p) { p.Vwind = 130; }, true},
    {"wind 130.1 m/s rejected", 3, 1000, 10, 50, [](zpUniPacket& p) { p.Vwind = 130.1; }, false},
    {"wind not a number rejected", 3, 1000, 10, 50, [](zpUniPacket& p) { p.Vwind = kNan; }, false},
    {"climb 15 m/s passes", 3, 1000, 10, 50, [](zpUniPacket& p) { p.HeightWgs84 += 15; }, true},
    {"climb 15.5 m/s rejected", 3, 1000, 10, 50, [](zpUniPacket& p) { p.HeightWgs84 += 15.5; },
     false},
    {"descent 65 m/s below 15 km passes", 3, 14000, -50, 50,
     [](zpUniPacket& p) { p.HeightWgs84 -= 65; }, true},
    {"descent 65.5 m/s below 15 km rejected", 3, 14000, -50, 50,
     [](zpUniPacket& p) { p.HeightWgs84 -= 65.5; }, false},
    {"descent 100 m/s from 15 km passes", 3, 15000, -50, 5,
     [](zpUniPacket& p) { p.HeightWgs84 -= 100; }, true},
    {"descent 100 m/s from just below 15 km rejected", 3, std::nextafter(15000.0, 0.0), -50, 5,
     [](zpUniPacket& p) { p.HeightWgs84 -= 100; }, false},
    {"descent 100 m/s above 15 km passes", 3, 20000, -50, 5,
     [](zpUniPacket& p) { p.HeightWgs84 -= 100; }, true},
    {"descent 115 m/s passes", 3, 20000, -50, 5, [](zpUniPacket& p) { p.HeightWgs84 -= 115; },
     true},
    {"descent 115.5 m/s rejected", 3, 20000, -50, 5, [](zpUniPacket& p) { p.HeightWgs84 -= 115.5; },
     false},
    {"humidity 10 %/s passes", 3, 1000, 10, 50, [](zpUniPacket& p) { p.SRC.valHUMpers += 10; },
     true},
    {"humidity 10.5 %/s rejected", 3, 1000, 10, 50,
     [](zpUniPacket& p) { p.SRC.valHUMpers += 10.5; }, false},
    {"temperature 15 C/s passes", 3, 1000, 10, 50,
     [](zpUniPacket& p) { p.SRC.valTEMPgrad_radc += 15; }, true},
    {"temperature 15.5 C/s rejected", 3, 1000, 10, 50,
     [](zpUniPacket& p) { p.SRC.valTEMPgrad_radc += 15.5; }, false},
    {"humidity 155 % passes", 3, 1000, 10, 150, [](zpUniPacket& p) { p.SRC.valHUMpers = 155; },
     true},
    {"humidity 155.5 % rejected", 3, 1000, 10, 150,
     [](zpUniPacket& p) { p.SRC.valHUMpers = 155.5; }, false},
    {"humidity 0 % passes", 3, 1000, 10, 5, [](zpUniPacket& p) { p.SRC.valHUMpers = 0; }, true},
    {"humidity just below 0 % rejected", 3, 1000, 10, 5,
     [](zpUniPacket& p) { p.SRC.valHUMpers = std::nextafter(0.0, -1.0); }, false},
    {"humidity -0.5 % rejected", 3, 1000, 10, 5, [](zpUniPacket& p) { p.SRC.valHUMpers = -0.5; },
     false},
    {"humidity not a number rejected", 3, 1000, 10, 50,
     [](zpUniPacket& p) { p.SRC.valHUMpers = kNan; }, false},
    {"height 45 km passes", 3, 44995, -50, 5, [](zpUniPacket& p) { p.HeightWgs84 = 45000; }, true},
    {"height just above 45 km rejected", 3, 44995, -50, 5,
     [](zpUniPacket& p) { p.HeightWgs84 = std::nextafter(45000.0, 1e9); }, false},
    {"height above 45 km rejected", 3, 44995, -50, 5, [](zpUniPacket& p) { p.HeightWgs84 = 45001; },
     false},
    {"temperature -89 C passes", 3, 1000, -85, 50,
     [](zpUniPacket& p) { p.SRC.valTEMPgrad_radc = -89; }, true},
    {"temperature -89.5 C rejected", 3, 1000, -85, 50,
     [](zpUniPacket& p) { p.SRC.valTEMPgrad_radc = -89.5; }, false},
    {"temperature 110 C passes", 3, 1000, 100, 50,
     [](zpUniPacket& p) { p.SRC.valTEMPgrad_radc = 110; }, true},
    {"temperature just above 110 C rejected", 3, 1000, 100, 50,
     [](zpUniPacket& p) { p.SRC.valTEMPgrad_radc = std::nextafter(110.0, 200.0); }, false},
    {"temperature 110.5 C rejected", 3, 1000, 100, 50,
     [](zpUniPacket& p) { p.SRC.valTEMPgrad_radc = 110.5; }, false},
    {"temperature not a number rejected", 3, 1000, 10, 50,
     [](zpUniPacket& p) { p.SRC.valTEMPgrad_radc = kNan; }, false},
};

class CollectorFilterTest : public CollectorTest,
                            public ::testing::WithParamInterface<FilterCase> {};

TEST_P(CollectorFilterTest, PlausibilityFilterBoundaries) {
  const FilterCase& c = GetParam();
  for (int k = 0; k < c.preload; ++k)
    dc->CollectDataPuni(Pkt(100 + k, c.baseH, 0, c.baseT, c.baseHum), false);
  ASSERT_EQ(dc->dlen(), c.preload);
  zpUniPacket p = Pkt(100 + c.preload, c.baseH, 0, c.baseT, c.baseHum);
  c.change(p);
  EXPECT_EQ(dc->LogicFilterForNewIsOk(p), c.accepted);
}

INSTANTIATE_TEST_SUITE_P(Limits, CollectorFilterTest, ::testing::ValuesIn(kFilterCases),
                         [](const auto& info) { return ParamName(info.param.name); });

// ---------------------------------------------------------- collection step

TEST_F(CollectorTest, FlightTimeAndOlderPacketsDropped) {
  Feed({Pkt(100, 200), Pkt(99.5, 200), Pkt(103.5, 210)});
  ASSERT_EQ(dc->dlen(), 2);
  EXPECT_EQ(dc->dataget(0).SRC.flytime, 0);
  EXPECT_EQ(dc->dataget(1).SRC.flytime, 3.5);
  EXPECT_NEAR(dc->dataget(1).DewPoint, GetDewpoint(10, 50), 1e-12);
  zpUniPacket noTime = Pkt(104.5, 220);
  noTime.SRC.SpecTime = std::nan("");
  dc->CollectDataPuni(noTime, false);
  EXPECT_EQ(dc->dlen(), 2);
}

TEST_F(CollectorTest, FlightGoesOnAcrossMidnight) {
  Feed({Pkt(86398, 200), Pkt(86399, 205), Pkt(86399.5, 207)});
  const zpUniPacket afterMidnight = Pkt(0.5, 210);
  EXPECT_TRUE(dc->LogicFilterForNewIsOk(afterMidnight));
  dc->CollectDataPuni(afterMidnight, false);
  ASSERT_EQ(dc->dlen(), 4);
  EXPECT_EQ(dc->dataget(3).SRC.SpecTime, 86400.5);
  EXPECT_EQ(dc->dataget(3).SRC.flytime, 2.5);
  dc->CollectDataPuni(Pkt(1.5, 215), false);
  EXPECT_EQ(dc->dataget(4).SRC.SpecTime, 86401.5);
}

struct SpikeCase {
  const char* name;
  double t0, t1, t2;  // temperatures of three consecutive records
  double h1;          // humidity of the middle one (neighbours 50)
  double expectT1, expectH1;
};
void PrintTo(const SpikeCase& c, std::ostream* os) {
  *os << c.name;
}

// The 1.5 °C and 1.5 % limits from both sides: a value exactly 1.5 off both
// neighbours stays, the next number beyond it is a spike.
const SpikeCase kSpikeCases[] = {
    {"+2 C between equal neighbours replaced", 10, 12, 10, 50, 10, 50},
    {"+1.4 C kept", 10, 11.4, 10, 50, 11.4, 50},
    {"+1.5 C kept", 10, 11.5, 10, 50, 11.5, 50},
    {"just above +1.5 C replaced", 10, std::nextafter(11.5, 20.0), 10, 50, 10, 50},
    {"-1.5 C kept", 10, 8.5, 10, 50, 8.5, 50},
    {"just below -1.5 C replaced", 10, std::nextafter(8.5, 0.0), 10, 50, 10, 50},
    {"-2 C replaced by the mean", 10, 7, 11, 50, 10.5, 50},
    {"above one neighbour only kept", 10, 12, 11, 50, 12, 50},
    {"+2 % humidity replaced", 10, 10, 10, 52, 10, 50},
    {"+1.4 % humidity kept", 10, 10, 10, 51.4, 10, 51.4},
    {"+1.5 % humidity kept", 10, 10, 10, 51.5, 10, 51.5},
    {"just above +1.5 % humidity replaced", 10, 10, 10, std::nextafter(51.5, 60.0), 10, 50},
    {"-1.5 % humidity kept", 10, 10, 10, 48.5, 10, 48.5},
    {"just below -1.5 % humidity replaced", 10, 10, 10, std::nextafter(48.5, 0.0), 10, 50},
};

class CollectorSpikeTest : public CollectorTest, public ::testing::WithParamInterface<SpikeCase> {};

TEST_P(CollectorSpikeTest, TemperatureAndHumiditySpikes) {
  const SpikeCase& c = GetParam();
  Feed({Pkt(100, 200, 0, 10), Pkt(101, 205, 0, c.t0), Pkt(102, 210, 0, c.t1, c.h1),
        Pkt(103, 215, 0, c.t2)});
  const zpUniPacket mid = dc->dataget(2);
  EXPECT_DOUBLE_EQ(mid.SRC.valTEMPgrad_radc, c.expectT1);
  EXPECT_DOUBLE_EQ(mid.SRC.valTEMPgrad_src, c.expectT1);
  EXPECT_DOUBLE_EQ(mid.SRC.valHUMpers, c.expectH1);
  EXPECT_DOUBLE_EQ(mid.DewPoint, GetDewpoint(c.expectT1, c.expectH1));
}

INSTANTIATE_TEST_SUITE_P(Limits, CollectorSpikeTest, ::testing::ValuesIn(kSpikeCases),
                         [](const auto& info) { return ParamName(info.param.name); });

TEST_F(CollectorTest, PositionSpikeReplacedByInterpolation) {
  double X, Y, Z;
  latlontoXYZ(55.75, 37.6, 1000, X, Y, Z);
  const auto at = [&](double t, double dx, double dy) {
    zpUniPacket p = Pkt(t, 1000);
    p.SRC.srcECEF_X_m = X + dx;
    p.SRC.srcECEF_Y_m = Y + dy;
    p.SRC.srcECEF_Z_m = Z;
    return p;
  };
  // 2 s gaps: X jumps 50 m out and back (25 m/s both ways), Y drifts 4 m/s.
  Feed({at(100, 0, 0), at(102, 50, 8), at(104, 0, 16)}, true);
  zpUniPacket mid = dc->dataget(1);
  EXPECT_NEAR(mid.SRC.srcECEF_X_m, X, 1e-6);
  EXPECT_NEAR(mid.SRC.srcECEF_Y_m, Y + 8, 1e-6);
  // 1 s gaps do not count as a gap to repair across.
  dc->ClearData();
  Feed({at(100, 0, 0), at(101, 50, 0), at(102, 0, 0)}, true);
  EXPECT_NEAR(dc->dataget(1).SRC.srcECEF_X_m, X + 50, 1e-6);
}

// ------------------------------------------------------ launch, fall, end

struct LaunchCase {
  const char* name;
  bool startRequired;
  double vup[4];  // the last four records, oldest first
  double stationHeight;
  TDataCollectorState expected;
  int packets = 40;  // collected in all, the last four with the speeds above
};
void PrintTo(const LaunchCase& c, std::ostream* os) {
  *os << c.name;
}

const LaunchCase kLaunchCases[] = {
    {"fast climb launches", true, {1.6, 2.1, 2.3, 3.4}, 150, dcsFly},
    {"start not armed", false, {20, 20, 20, 20}, 150, dcsPrepare},
    {"newest exactly 3.3", true, {1.6, 2.1, 2.3, 3.3}, 150, dcsPrepare},
    {"second exactly 2.2", true, {1.6, 2.1, 2.2, 3.4}, 150, dcsPrepare},
    {"third exactly 2.0", true, {1.6, 2.0, 2.3, 3.4}, 150, dcsPrepare},
    {"oldest exactly 1.5", true, {1.5, 2.1, 2.3, 3.4}, 150, dcsPrepare},
    {"newest just above 3.3", true, {1.6, 2.1, 2.3, std::nextafter(3.3, 4.0)}, 150, dcsFly},
    {"oldest just above 1.5", true, {std::nextafter(1.5, 2.0), 2.1, 2.3, 3.4}, 150, dcsFly},
    {"station height unknown", true, {1.6, 2.1, 2.3, 3.4}, 0, dcsPrepare},
    {"station below sea level", true, {1.6, 2.1, 2.3, 3.4}, -25, dcsFly},
    {"six packets are enough", true, {1.6, 2.1, 2.3, 3.4}, 150, dcsFly, 6},
    {"five packets are too few", true, {1.6, 2.1, 2.3, 3.4}, 150, dcsPrepare, 5},
};

class CollectorLaunchTest : public CollectorTest,
                            public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(CollectorLaunchTest, LaunchDetection) {
  const LaunchCase& c = GetParam();
  dc->FSetProbe({"SN-17", "SENS-4", "03.2023", 1, 2, 3});
  SetStationHeight(c.stationHeight);
  dc->SetStartRequired(c.startRequired);
  std::vector<zpUniPacket> packets;
  for (int k = 0; k < c.packets - 4; ++k) packets.push_back(Pkt(1000 + k, 150));
  for (int k = 0; k < 4; ++k) {
    const int n = c.packets - 4 + k;
    packets.push_back(Pkt(1000 + n, 150 + k, c.vup[k]));
  }
  Feed(std::vector<zpUniPacket>(packets.begin(), packets.end() - 1));
  EXPECT_EQ(dc->State(), dcsPrepare);
  dc->CollectDataPuni(packets.back(), false);
  EXPECT_EQ(dc->State(), c.expected);
  const bool triggered = c.startRequired && c.packets >= 6 && c.vup[3] > 3.3 && c.vup[2] > 2.2 &&
                         c.vup[1] > 2.0 && c.vup[0] > 1.5;
  // The probe's identity and the time zone are kept with the flight as
  // soon as a launch is seen, also when the station height refuses it.
  EXPECT_EQ(dc->Data.Att_Str_Get("znd:sn"), triggered ? "SN-17" : "");
  if (c.expected == dcsFly) {
    // The last six packets are kept: the sonde's last moments on the ground.
    const int kept = std::min(6, c.packets);
    ASSERT_EQ(dc->dlen(), kept);
    EXPECT_EQ(dc->dataget(0).SRC.SpecTime, 1000 + c.packets - kept);
    EXPECT_EQ(dc->dataget(0).SRC.flytime, 0);
    EXPECT_EQ(dc->dataget(kept - 1).SRC.flytime, kept - 1);
    EXPECT_TRUE(dc->NeedRefreshAllGui());
    EXPECT_EQ(dc->GetStartTime(), kPinnedNow);
    EXPECT_EQ(dc->Data.Att_Str_Get("znd:sensn"), "SENS-4");
    EXPECT_EQ(dc->Data.Att_Str_Get("znd:mfd"), "03.2023");
    const auto gmt = dc->Data.AttsFind("gmt");
    ASSERT_TRUE(gmt.has_value());
    ASSERT_EQ(gmt->DataSize(), 4);
    std::int32_t hours = 0;
    std::memcpy(&hours, gmt->Data.data(), 4);
    EXPECT_EQ(hours, 3);
    EXPECT_EQ(gmt->DataType, udtInt32);
    EXPECT_NE(WorkLog().find("State changed: Prepare->fly"), std::string::npos);
  } else {
    EXPECT_EQ(dc->dlen(), c.packets);
    EXPECT_EQ(dc->GetStartTime(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Rule, CollectorLaunchTest, ::testing::ValuesIn(kLaunchCases),
                         [](const auto& info) { return ParamName(info.param.name); });

// How often text occurs in the working log.
int Occurrences(const std::string& log, const std::string& text) {
  int n = 0;
  for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

TEST_F(CollectorTest, LaunchRefusedForUnknownStationHeightIsLoggedOnce) {
  int started = 0;
  dc->SetOnFlightStarted([&started](TMeteoDataCollector&) { ++started; });
  SetStationHeight(0);
  dc->SetStartRequired(true);
  double t = 1000;
  for (int k = 0; k < 10; ++k) dc->CollectDataPuni(Pkt(t++, 150), false);
  // Every one of these packets climbs fast enough for a launch.
  for (int k = 0; k < 20; ++k) dc->CollectDataPuni(Pkt(t++, 150 + 5 * k, 5), false);
  EXPECT_EQ(dc->State(), dcsPrepare);
  EXPECT_EQ(started, 0);
  std::string log = WorkLog();
  EXPECT_EQ(Occurrences(log, "the flight cannot start: the station height is unknown"), 1) << log;
  EXPECT_EQ(Occurrences(log, "State changed: Prepare->fly"), 0);

  // Once the station's height is known the next climbing packet launches.
  SetStationHeight(150);
  dc->CollectDataPuni(Pkt(t++, 260, 5), false);
  EXPECT_EQ(dc->State(), dcsFly);
  log = WorkLog();
  EXPECT_EQ(Occurrences(log, "State changed: Prepare->fly"), 1);
  EXPECT_EQ(Occurrences(log, "the flight cannot start"), 1);
}

TEST_F(CollectorTest, StartHookRunsOncePerRealLaunch) {
  std::vector<double> startTimes;
  dc->SetOnFlightStarted([&startTimes](TMeteoDataCollector& sender) {
    // Called with the flight started: its start time is set.
    EXPECT_EQ(sender.State(), dcsFly);
    startTimes.push_back(sender.Data.FCollectStartTime);
  });
  SetStationHeight(150);
  dc->SetStartRequired(true);
  double t = 1000;
  for (int k = 0; k < 10; ++k) dc->CollectDataPuni(Pkt(t++, 150), false);
  for (int k = 0; k < 30; ++k) dc->CollectDataPuni(Pkt(t++, 150 + 5 * k, 5), false);
  dc->SetStateEx(dcsFly);  // asked again while flying: no second launch
  EXPECT_EQ(startTimes, std::vector<double>{kPinnedNow});

  // A second flight after the return to the preparation state, launched by
  // hand; a hook that throws is reported and the launch stands.
  dc->SetStateEx(dcsCompleted);
  dc->SetStateEx(dcsPrepare);
  dc->SetOnFlightStarted([](TMeteoDataCollector&) { throw std::runtime_error("recorder gone"); });
  SetStationHeight(150);
  dc->SetStateEx(dcsFly);
  EXPECT_EQ(dc->State(), dcsFly);
  EXPECT_NE(ErrorLog().find("Flight start handler error: recorder gone"), std::string::npos);
  EXPECT_EQ(Occurrences(WorkLog(), "State changed: Prepare->fly"), 2);
}

// The flight's "now" read from the packet in the collection step, as a
// replay's clock does: the launch and the completion take the times of the
// packets that carried them.
TEST_F(CollectorTest, ClockReadAtThePacketInTheCollectionStep) {
  EXPECT_FALSE(dc->CollectingMoment().Valid);
  TMeteoDataCollector* c = dc.get();
  ScopedGlobal packetClock(
      GetStationClock, SetStationClock,
      {[c] { return 45000.0 + c->CollectingMoment().SpecTime / 86400; }, [] { return 0; }});
  SetStationHeight(150);
  dc->SetStartRequired(true);
  dc->SetFly({facoOnFallToheight, 500, 0});
  std::vector<zpUniPacket> packets;
  double t = 86390;  // the flight goes on past midnight
  for (int k = 0; k < 10; ++k) packets.push_back(Pkt(t++, 150));
  for (int k = 0; k < 4; ++k) packets.push_back(Pkt(t++, 160 + 10 * k, 5));
  for (std::size_t k = 0; k < packets.size(); ++k) packets[k].SRC.Ticks = 4800 * int64_t(k);
  Feed(packets);
  ASSERT_EQ(dc->State(), dcsFly);
  const TCollectingMoment launch = dc->CollectingMoment();
  EXPECT_TRUE(launch.Valid);
  EXPECT_EQ(launch.Ticks, 4800 * 13);
  EXPECT_EQ(launch.SpecTime, 86403);  // the launch packet, carried on past midnight
  EXPECT_DOUBLE_EQ(dc->Data.FCollectStartTime, 45001.0 + 3 / 86400.0);

  dc->SetStateEx(dcsFalling);
  zpUniPacket low = Pkt(86410 - 86400, 400, -10);
  low.SRC.Ticks = 4800 * 30;
  dc->CollectDataPuni(low, false);
  ASSERT_EQ(dc->State(), dcsCompleted);
  EXPECT_DOUBLE_EQ(dc->Data.FCollectStopTime, 45001.0 + 10 / 86400.0);
}

struct FallCase {
  const char* name;
  Tfacoevent event;
  double newestHeight;
  double vup;  // of the sinking records
  TDataCollectorState expected;
  int sinking = 3;   // the newest records that sink; the ones before climb
  int records = 10;  // collected in the flight in all
};
void PrintTo(const FallCase& c, std::ostream* os) {
  *os << c.name;
}

const FallCase kFallCases[] = {
    {"sinking above 1 km falls", facoOnFallToheight, 1500, -4, dcsFalling},
    {"at 1000 m not yet", facoOnFallToheight, 1000, -4, dcsFly},
    {"just above 1000 m falls", facoOnFallToheight, std::nextafter(1000.0, 2000.0), -4, dcsFalling},
    {"sinking at exactly 3 m/s not yet", facoOnFallToheight, 1500, -3, dcsFly},
    {"sinking just faster than 3 m/s falls", facoOnFallToheight, 1500, std::nextafter(-3.0, -4.0),
     dcsFalling},
    {"two sinking records are not a fall", facoOnFallToheight, 1500, -4, dcsFly, 2},
    {"nine records are too few", facoOnFallToheight, 1500, -4, dcsFly, 3, 9},
    {"completion at fall start", facoOnFallingStart, 1500, -4, dcsCompleted},
    {"the window asks", facoAskUserWhenFallStart, 1500, -4, dcsFalling},
};

class CollectorFallTest : public CollectorTest, public ::testing::WithParamInterface<FallCase> {};

TEST_P(CollectorFallTest, FallDetection) {
  const FallCase& c = GetParam();
  RecordingObserver obs;
  dc->SetObserver(&obs);
  DriveTo(dcsFly);
  dc->SetFly({c.event, 500, 60});
  int k = 0;
  for (; k < c.records - c.sinking; ++k) dc->CollectDataPuni(Pkt(2000 + k, 1600, 5), false);
  EXPECT_EQ(dc->State(), dcsFly);
  for (; k < c.records; ++k) dc->CollectDataPuni(Pkt(2000 + k, c.newestHeight, c.vup), false);
  ASSERT_EQ(dc->dlen(), c.records);
  EXPECT_EQ(dc->State(), c.expected);
  EXPECT_EQ(obs.fallStarted, c.expected == dcsFalling ? 1 : 0);
  dc->SetObserver(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Rule, CollectorFallTest, ::testing::ValuesIn(kFallCases),
                         [](const auto& info) { return ParamName(info.param.name); });

TEST_F(CollectorTest, CompletionByHeightStopsCollecting) {
  DriveTo(dcsFalling);  // completion below 500 m
  Feed({Pkt(3000, 600, -10), Pkt(3001, 550, -10), Pkt(3002, 500, -10)});
  EXPECT_EQ(dc->State(), dcsFalling);
  dc->CollectDataPuni(Pkt(3003, 499, -10), false);
  EXPECT_EQ(dc->State(), dcsCompleted);
  EXPECT_EQ(dc->Data.FCollectStopTime, kPinnedNow);
  dc->CollectDataPuni(Pkt(3004, 490, -10), false);
  EXPECT_EQ(dc->dlen(), 4);
  EXPECT_NE(WorkLog().find("State changed: Fly->Completed"), std::string::npos);
}

// The state table, every state to every state: the resulting state, the
// working-log line of the change, the hooks and window notifications it
// gives and what becomes of the flight's records. A change not in the
// table does nothing at all.
enum class Records { Kept, Emptied };
struct StateCell {
  TDataCollectorState from, to, result;
  const char* logged;  // the working-log line of the change, "" for none
  int started;         // flight-start hook calls
  int fallNotified;    // the window told of the fall
  int completed;       // flight-completion hook calls (the archive files the flight)
  Records records;
};
void PrintTo(const StateCell& c, std::ostream* os) {
  PrintTo(c.from, os);
  *os << " -> ";
  PrintTo(c.to, os);
}

constexpr Records kKept = Records::Kept;
const StateCell kStateMatrix[] = {
    // from, to, result, logged; started, fall notified, completed; records
    {dcsPrepare, dcsPrepare, dcsPrepare, "", 0, 0, 0, kKept},
    {dcsPrepare, dcsFly, dcsFly, "State changed: Prepare->fly", 1, 0, 0, kKept},
    {dcsPrepare, dcsFalling, dcsPrepare, "", 0, 0, 0, kKept},
    {dcsPrepare, dcsCompleted, dcsPrepare, "", 0, 0, 0, kKept},
    {dcsFly, dcsPrepare, dcsFly, "", 0, 0, 0, kKept},
    {dcsFly, dcsFly, dcsFly, "", 0, 0, 0, kKept},
    {dcsFly, dcsFalling, dcsFalling, "State changed: Fly->Falling", 0, 1, 0, kKept},
    {dcsFly, dcsCompleted, dcsCompleted, "State changed: Fly->Completed", 0, 0, 1, kKept},
    {dcsFalling, dcsPrepare, dcsFalling, "", 0, 0, 0, kKept},
    {dcsFalling, dcsFly, dcsFalling, "", 0, 0, 0, kKept},
    {dcsFalling, dcsFalling, dcsFalling, "", 0, 0, 0, kKept},
    {dcsFalling, dcsCompleted, dcsCompleted, "State changed: Fly->Completed", 0, 0, 1, kKept},
    {dcsCompleted, dcsPrepare, dcsPrepare, "State changed: Completed->Prepare", 0, 0, 0,
     Records::Emptied},
    {dcsCompleted, dcsFly, dcsCompleted, "", 0, 0, 0, kKept},
    {dcsCompleted, dcsFalling, dcsCompleted, "", 0, 0, 0, kKept},
    {dcsCompleted, dcsCompleted, dcsCompleted, "", 0, 0, 0, kKept},
};

std::string StateName(TDataCollectorState s) {
  static const char* const names[] = {"Prepare", "Fly", "Falling", "Completed"};
  return names[s];
}

class CollectorStateMatrix : public CollectorTest,
                             public ::testing::WithParamInterface<StateCell> {};

TEST_P(CollectorStateMatrix, Change) {
  const StateCell& c = GetParam();
  RecordingObserver obs;
  dc->SetObserver(&obs);
  int started = 0, completed = 0;
  dc->SetOnFlightStarted([&started](TMeteoDataCollector&) { ++started; });
  dc->SetOnFlightCompleted([&completed](TMeteoDataCollector&) { ++completed; });
  Feed({Pkt(100, 150), Pkt(101, 150), Pkt(102, 150)});
  DriveTo(c.from);
  SetStationHeight(150);
  dc->SetFly({facoOnFallToheight, 500, 0});
  const int startedBefore = started, completedBefore = completed, fallBefore = obs.fallStarted;
  const int changesBefore = Occurrences(WorkLog(), "State changed:");
  const int loggedBefore = *c.logged ? Occurrences(WorkLog(), c.logged) : 0;
  const int records = dc->dlen();
  ASSERT_EQ(records, 3);

  dc->SetStateEx(c.to);

  EXPECT_EQ(dc->State(), c.result);
  const std::string log = WorkLog();
  EXPECT_EQ(Occurrences(log, "State changed:") - changesBefore, *c.logged ? 1 : 0) << log;
  if (*c.logged) {
    EXPECT_EQ(Occurrences(log, c.logged) - loggedBefore, 1) << log;
  }
  EXPECT_EQ(started - startedBefore, c.started);
  EXPECT_EQ(obs.fallStarted - fallBefore, c.fallNotified);
  EXPECT_EQ(completed - completedBefore, c.completed);
  EXPECT_EQ(dc->dlen(), c.records == Records::Kept ? records : 0);
  dc->SetObserver(nullptr);
}

INSTANTIATE_TEST_SUITE_P(EveryPair, CollectorStateMatrix, ::testing::ValuesIn(kStateMatrix),
                         [](const auto& info) {
                           return StateName(info.param.from) + "_to_" + StateName(info.param.to);
                         });

TEST_F(CollectorTest, BackToPrepareEmptiesFlightAndReloadsOptions) {
  DriveTo(dcsFly);
  dc->SetStartRequired(true);
  Feed({Pkt(100, 300), Pkt(101, 305)});
  dc->SetStationSynIndex("99999");
  Options->setstr("station.synindex", "27612");
  ScopedGlobal compass(lastcompasangle, 1.5);
  dc->SetStateEx(dcsCompleted);
  dc->SetStateEx(dcsPrepare);
  EXPECT_EQ(dc->State(), dcsPrepare);
  EXPECT_EQ(dc->dlen(), 0);
  EXPECT_FALSE(dc->StartRequired());
  EXPECT_EQ(dc->GetStationSynIndex(), "27612");
  EXPECT_EQ(lastcompasangle.load(), 0);
}

// ----------------------------------------------------------------- options

struct ToleranceCase {
  const char* name;
  void (TMeteoDataCollector::*set)(double);
  double (TMeteoDataCollector::*get)() const;
  const char* key;
  double in, stored;
};
void PrintTo(const ToleranceCase& c, std::ostream* os) {
  *os << c.name;
}

// Each range from both sides: its ends are kept, the next number beyond is
// clamped to them.
constexpr auto kSetT = &TMeteoDataCollector::SetSpecPointTempMaxError;
constexpr auto kGetT = &TMeteoDataCollector::SpecPointTempMaxError;
constexpr auto kSetH = &TMeteoDataCollector::SetSpecPointHymiMaxError;
constexpr auto kGetH = &TMeteoDataCollector::SpecPointHymiMaxError;
constexpr auto kSetS = &TMeteoDataCollector::SetSpecPointWindSpeedMaxError;
constexpr auto kGetS = &TMeteoDataCollector::SpecPointWindSpeedMaxError;
constexpr auto kSetD = &TMeteoDataCollector::SetSpecPointWindDirectionMaxError;
constexpr auto kGetD = &TMeteoDataCollector::SpecPointWindDirectionMaxError;
const ToleranceCase kToleranceCases[] = {
    {"temperature 0.05 takes 0.1", kSetT, kGetT, "SpecPointes.TempErr", 0.05, 0.1},
    {"temperature 0.1 kept", kSetT, kGetT, "SpecPointes.TempErr", 0.1, 0.1},
    {"temperature 2.5 kept", kSetT, kGetT, "SpecPointes.TempErr", 2.5, 2.5},
    {"temperature 10 kept", kSetT, kGetT, "SpecPointes.TempErr", 10, 10},
    {"temperature just above 10 takes 10", kSetT, kGetT, "SpecPointes.TempErr",
     std::nextafter(10.0, 11.0), 10},
    {"humidity 0 takes 1", kSetH, kGetH, "SpecPointes.HymiErr", 0, 1},
    {"humidity just below 1 takes 1", kSetH, kGetH, "SpecPointes.HymiErr", std::nextafter(1.0, 0.0),
     1},
    {"humidity 1 kept", kSetH, kGetH, "SpecPointes.HymiErr", 1, 1},
    {"humidity 50 kept", kSetH, kGetH, "SpecPointes.HymiErr", 50, 50},
    {"humidity 80 takes 50", kSetH, kGetH, "SpecPointes.HymiErr", 80, 50},
    {"wind speed 0.05 takes 0.1", kSetS, kGetS, "SpecPointes.SpeedErr", 0.05, 0.1},
    {"wind speed 20 kept", kSetS, kGetS, "SpecPointes.SpeedErr", 20, 20},
    {"wind speed 25 takes 20", kSetS, kGetS, "SpecPointes.SpeedErr", 25, 20},
    {"wind direction 0 takes 0.1", kSetD, kGetD, "SpecPointes.DirErr", 0, 0.1},
    {"wind direction 90 kept", kSetD, kGetD, "SpecPointes.DirErr", 90, 90},
    {"wind direction 120 takes 90", kSetD, kGetD, "SpecPointes.DirErr", 120, 90},
    {"wind direction not a number takes 0.1", kSetD, kGetD, "SpecPointes.DirErr", std::nan(""),
     0.1},
};

class CollectorToleranceTest : public CollectorTest,
                               public ::testing::WithParamInterface<ToleranceCase> {};

TEST_P(CollectorToleranceTest, SetterClampsAndStores) {
  const ToleranceCase& c = GetParam();
  (dc.get()->*c.set)(c.in);
  EXPECT_EQ((dc.get()->*c.get)(), c.stored);
  EXPECT_EQ(Options->getflo(c.key), c.stored);
  // A new collector starts from the stored value.
  EXPECT_EQ((TMeteoDataCollector(Links()).*c.get)(), c.stored);
}

INSTANTIATE_TEST_SUITE_P(Ranges, CollectorToleranceTest, ::testing::ValuesIn(kToleranceCases),
                         [](const auto& info) { return ParamName(info.param.name); });

TEST_F(CollectorTest, OptionsReloadWithProbeSwitches) {
  Options->setflo("groundpressure", 1012.5);
  Options->setflo("groundWindSpeed", 4);
  Options->setflo("groundWindDirection", kDesignPi / 2);  // from the east
  Options->setflo("station.tmp", 12.5);
  Options->setflo("station.hym", 64);
  Options->setstr("station.synindex", "27612-EXTRA");
  Options->setstr("fly.overcast", "8/5/3/1");
  Options->setflo("Probe.const_A", 7);
  Options->setstr("Probe.const_S", "S-1234567890-ABCDE");
  const TFlyAutoCompleteOptions fly{facoOnTelemetryLost, 750.5, 120};
  Options->setbinary("fly.complete options", &fly, sizeof fly);
  ScopedGlobal line(
      CommandLineParams, SetCommandLineParams,
      {"prog", "-probeB", "2,5", "-probeC", "1.5x", "-probeL", "sensor-serial-0123456789"});
  TMeteoDataCollector c(Links());
  const zpUniPacket st = c.GetStationpuni();
  EXPECT_EQ(st.valPressure, 1012.5);
  EXPECT_EQ(st.SRC.valTEMPgrad_radc, 12.5);
  EXPECT_EQ(st.SRC.valTEMPgrad_src, 12.5);  // measured and corrected alike
  EXPECT_EQ(st.SRC.valHUMpers, 64);
  EXPECT_NEAR(st.Vnorth, 0, 1e-6);  // the wind blows towards the west
  EXPECT_NEAR(st.Veast, -4, 1e-6);
  EXPECT_EQ(c.GetStationSynIndex(), "27612-EXTR");
  EXPECT_EQ(c.GetStationDescription(), "ZMeteo station");
  EXPECT_EQ(c.Data.Overcast, "8/5/3");
  const TProbeParams probe = c.GetProbe();
  EXPECT_EQ(probe.A, 7);
  EXPECT_EQ(probe.B, 2.5);
  EXPECT_EQ(probe.C, 0);  // not a number
  EXPECT_EQ(probe.Serial, "S-1234567890-AB");
  EXPECT_EQ(probe.SensorSerial, "sensor-serial-0");
  const TFlyAutoCompleteOptions got = c.GetFly();
  EXPECT_EQ(got.Event, facoOnTelemetryLost);
  EXPECT_EQ(got.FallHeight, 750.5);
  EXPECT_EQ(got.TeleLostSeconds, 120);
  EXPECT_EQ(c.UniFields.Count(), kStandardUniFieldCount);
}

TEST_F(CollectorTest, ShortCompletionBlockLeavesTheRestZero) {
  const std::uint8_t block[5] = {1, 0xFF, 0xFF, 0xFF, 0xFF};
  Options->setbinary("fly.complete options", block, sizeof block);
  dc->OptionsReload();
  const TFlyAutoCompleteOptions got = dc->GetFly();
  EXPECT_EQ(got.Event, facoOnFallToheight);
  EXPECT_EQ(got.TeleLostSeconds, 0);
  std::uint8_t bytes[sizeof got];
  std::memcpy(bytes, &got, sizeof got);
  for (std::size_t k = 5; k < sizeof got; ++k) EXPECT_EQ(bytes[k], 0) << k;
}

TEST_F(CollectorTest, PreFlightDataSavedOnlyWhilePreparing) {
  dc->SetOnEarthPressure(998);
  dc->SetFly({facoOnFallToheight, 300, 30});
  dc->OptionsResavePreFlyInfo();
  EXPECT_EQ(Options->getflo("groundpressure"), 998);
  TFlyAutoCompleteOptions stored{};
  ASSERT_EQ(Options->getbinary("fly.complete options", &stored, sizeof stored), 13u);
  EXPECT_EQ(stored.FallHeight, 300);
  DriveTo(dcsFly);
  dc->SetOnEarthPressure(1001);
  dc->OptionsResavePreFlyInfo();
  EXPECT_EQ(Options->getflo("groundpressure"), 998);
}

TEST_F(CollectorTest, StationInfoWrittenOnlyWithRights) {
  dc->SetStationCoordinatesECEF(2850000, 2200000, 5250000);
  dc->SetStationSynIndex("27612");
  EXPECT_FALSE(dc->OptionsResaveStationinfo(false));
  EXPECT_EQ(Options->getflo("station.ecef_x"), 0);
  EXPECT_TRUE(dc->OptionsResaveStationinfo(true));
  EXPECT_EQ(Options->getflo("station.ecef_z"), 5250000);
  EXPECT_EQ(Options->getstr("station.synindex"), "27612");
  EXPECT_TRUE(dc->OptionsResaveStationinfo(false));
}

TEST_F(CollectorTest, StationPositionGivesPlaceOrNone) {
  double X, Y, Z;
  latlontoXYZ(55.75, 37.6, 180, X, Y, Z);
  ScopedGlobal mapRecentre(gmapstationchanged, false);
  dc->SetStationCoordinatesECEF(X, Y, Z);
  zpUniPacket st = dc->GetStationpuni();
  EXPECT_TRUE(gmapstationchanged.load());
  EXPECT_NEAR(st.Latitude, 55.75, 1e-7);
  EXPECT_NEAR(st.Longitude, 37.6, 1e-7);
  EXPECT_NEAR(st.HeightWgs84, 180, 1e-3);
  EXPECT_EQ(st.filtECEF_Z_m, Z);
  dc->SetStationCoordinatesECEF(0, 0, 0);
  st = dc->GetStationpuni();
  EXPECT_EQ(st.Latitude, 0);
  EXPECT_EQ(st.HeightWgs84, 0);
  EXPECT_FALSE(dc->SetStationCoordinatesByCurrentProbe());  // no records
}

// ----------------------------------------------------------------- folders

TEST_F(CollectorTest, EolExportFolder) {
  const std::string own = (root.path() / "telegrams" / "out").string();
  EXPECT_TRUE(dc->SetEOLExportPath(own));
  EXPECT_EQ(dc->GetEOLExportPath(), own + "/");
  EXPECT_TRUE(std::filesystem::is_directory(own));
  EXPECT_EQ(Options->GetString("EolExportPath", ""), own + "/");
  EXPECT_EQ(Options->Records.GetString("EolExportPath"), "%ZMETROOT%\\telegrams/out/");

  const std::string fallback = (root.path() / "eolexport").string() + "/";
  EXPECT_TRUE(dc->SetEOLExportPath(""));
  EXPECT_EQ(dc->GetEOLExportPath(), fallback);
  EXPECT_TRUE(dc->SetEOLExportPath("rel/eol"));
  EXPECT_EQ(dc->GetEOLExportPath(), (root.path() / "rel" / "eol").string() + "/");

  // A file where a folder should be: the fallback is taken; and when the
  // fallback is a file too, the previous folder stays.
  WriteFileBytes(root.path() / "blocker", "x");
  EXPECT_TRUE(dc->SetEOLExportPath((root.path() / "blocker" / "eol").string()));
  EXPECT_EQ(dc->GetEOLExportPath(), fallback);
  EXPECT_TRUE(dc->SetEOLExportPath(own));
  std::filesystem::remove_all(root.path() / "eolexport");
  WriteFileBytes(root.path() / "eolexport", "x");
  EXPECT_FALSE(dc->SetEOLExportPath(""));
  EXPECT_EQ(dc->GetEOLExportPath(), own + "/");
  EXPECT_NE(ErrorLog().find("Can't validate eol export dir: " + fallback), std::string::npos);
}

TEST_F(CollectorTest, CheckDirCreatesLevelsAndReportsFailure) {
  const std::string deep = (root.path() / "a" / "b" / "c").string() + "/";
  EXPECT_TRUE(TMeteoDataCollector::CheckDir(deep));
  EXPECT_TRUE(std::filesystem::is_directory(deep));
  WriteFileBytes(root.path() / "file", "x");
  const std::string bad = (root.path() / "file" / "sub").string() + "/";
  EXPECT_FALSE(TMeteoDataCollector::CheckDir(bad));
  EXPECT_NE(WorkLog().find("Work::Checking dir: " + bad), std::string::npos);
  EXPECT_EQ(ErrorLog().find("Checking dir"), std::string::npos);
}

// ------------------------------------------------------- window signals

TEST_F(CollectorTest, WindowNotifiedOfHeightCorrectionOnlyWithWindow) {
  RecordingObserver obs;
  dc->SetObserver(&obs);
  Feed({Pkt(100, 500), Pkt(101, 505)});
  dc->CorrectPuniHeight(1, 14.5);
  EXPECT_EQ(dc->dataget(1).HeightGeoid, 505 - 14.5);
  dc->CorrectPuniHeight(7, 1);  // out of range: nothing
  {
    ScopedGlobal noWindow(isNotGui, true);
    dc->CorrectPuniHeight(0, 14.5);
  }
  EXPECT_EQ(obs.changed, std::vector<int>{1});
  dc->SetObserver(nullptr);
}

TEST_F(CollectorTest, NavigationAscentLaunchesAndFeedsTheWindow) {
  RecordingObserver obs;
  dc->SetObserver(&obs);
  int resets = 0;
  dc->SetShownFrameReset([&] { ++resets; });
  dc->SetReceiverReader([] { return TReceiverReading{403500000, 120, 121, -87.5}; });
  double X, Y, Z;
  latlontoXYZ(55.75, 37.6, 150, X, Y, Z);
  dc->SetStationCoordinatesECEF(X, Y, Z);
  SetStationHeight(150);
  dc->SetStartRequired(true);
  for (int k = 0; k < 30; ++k) {
    // Standing for 10 s, then climbing 5 m/s while drifting north 3 m/s.
    const double up = k < 10 ? 0 : 5.0 * (k - 10);
    const double north = k < 10 ? 0 : 3.0 * (k - 10) / 111200.0;
    const zpUniPacket p = NaviPkt(5000 + k, 55.75 + north, 37.6, 150 + up);
    ASSERT_TRUE(dc->LogicFilterForNewIsOk(p) || dc->dlen() <= 2) << k;
    dc->CollectDataPuni(p, true);
  }
  EXPECT_EQ(dc->State(), dcsFly);
  const zpUniPacket last = dc->GetLastForGui();
  EXPECT_EQ(last.SRC.SpecTime, 5029);
  EXPECT_NEAR(last.HeightWgs84, 150 + 5 * 19, 1e-3);
  EXPECT_NEAR(last.HeightGeoid, last.HeightWgs84, 1e-9);  // no geoid model
  EXPECT_NEAR(last.Vup, 5, 0.01);
  EXPECT_NEAR(last.Vwind, 3, 0.01);
  EXPECT_NEAR(last.VaGrad, 180, 0.5);  // a wind from the south
  EXPECT_EQ(last.tunerFreq, 403500000u);
  EXPECT_EQ(last.tunerRSSIDBM, -87.5);
  EXPECT_EQ(last.tunerRSSI1, 120);
  EXPECT_EQ(last.tunerRSSI2, 121);
  EXPECT_EQ(resets, 30);
  EXPECT_EQ(obs.compass, 30);
  EXPECT_TRUE(dc->isNewCollected());
  EXPECT_FALSE(dc->isNewCollected());
  EXPECT_EQ(dc->Data.FStartTunerFreq, 403500000);
  dc->SetObserver(nullptr);
}

// Each record carries the receiver reading taken when it was collected,
// with navigation or without; no receiver gives zeros.
TEST_F(CollectorTest, ReceiverReadingGoesIntoEveryRecord) {
  int reads = 0;
  dc->SetReceiverReader([&reads] {
    const int k = reads++;
    return TReceiverReading{403000000u + static_cast<std::uint32_t>(k),
                            static_cast<std::uint16_t>(100 + k),
                            static_cast<std::uint16_t>(4000 + k), -90.5 - k};
  });
  Feed({Pkt(100, 500), Pkt(101, 505)});
  Feed({NaviPkt(102, 55.75, 37.6, 510), NaviPkt(103, 55.75, 37.6, 515)}, true);
  ASSERT_EQ(dc->dlen(), 4);
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const zpUniPacket p = dc->dataget(k);
    EXPECT_EQ(p.tunerFreq, 403000000u + static_cast<std::uint32_t>(k));
    EXPECT_EQ(p.tunerRSSI1, 100 + k);
    EXPECT_EQ(p.tunerRSSI2, 4000 + k);
    EXPECT_EQ(p.tunerRSSIDBM, -90.5 - k);
  }
  dc->SetReceiverReader({});
  dc->CollectDataPuni(Pkt(104, 520), false);
  const zpUniPacket none = dc->dataget(4);
  EXPECT_EQ(none.tunerFreq, 0u);
  EXPECT_EQ(none.tunerRSSI1, 0);
  EXPECT_EQ(none.tunerRSSI2, 0);
  EXPECT_EQ(none.tunerRSSIDBM, 0);
}

// The compass shows the wind of the third newest record (whose smoothing
// has settled), as the direction it blows towards, after every packet with
// navigation; not the newest record's wind.
TEST_F(CollectorTest, CompassShowsTheWindOfTheThirdNewestRecord) {
  RecordingObserver obs;
  dc->SetObserver(&obs);
  ScopedGlobal angle(lastcompasangle, -1.0);
  ScopedGlobal speed(lastcompasspeed, -1.0);
  SetStationHeight(150);
  double north = 0;
  int differsFromNewest = 0;
  for (int k = 0; k < 30; ++k) {
    // Drifting north-east ever faster: every record has a wind of its own.
    north += 0.2 * k / 111200.0;
    const zpUniPacket p = NaviPkt(6000 + k, 55.75 + north, 37.6 + north, 150 + 5.0 * k);
    dc->CollectDataPuni(p, true);
    const int n = dc->dlen();
    ASSERT_EQ(n, k + 1);
    const zpUniPacket settled = dc->dataget(std::max(0, n - 3));
    EXPECT_EQ(lastcompasangle.load(), settled.VaRad + kDesignPi) << k;
    EXPECT_EQ(lastcompasspeed.load(), settled.Vwind) << k;
    if (lastcompasspeed.load() != dc->dataget(n - 1).Vwind) ++differsFromNewest;
  }
  EXPECT_EQ(obs.compass, 30);
  EXPECT_GT(differsFromNewest, 20);
  EXPECT_GT(lastcompasspeed.load(), 1.0);

  // A packet without navigation leaves the compass as it is, and so does
  // one collected without a window.
  const double shownAngle = lastcompasangle.load(), shownSpeed = lastcompasspeed.load();
  dc->CollectDataPuni(Pkt(6030, 300), false);
  {
    ScopedGlobal noWindow(isNotGui, true);
    dc->CollectDataPuni(NaviPkt(6031, 55.76, 37.61, 305), true);
  }
  EXPECT_EQ(lastcompasangle.load(), shownAngle);
  EXPECT_EQ(lastcompasspeed.load(), shownSpeed);
  EXPECT_EQ(obs.compass, 30);
  dc->SetObserver(nullptr);
}

// The geoid model everywhere 14 m above the ellipsoid.
struct FlatGeoid final : TGeoidRowSource {
  bool ReadRow(std::int32_t, float* values) override {
    for (int k = 0; k < kGeoidRowValues; ++k) values[k] = 14.0f;
    return true;
  }
};

TEST_F(CollectorTest, GeoidHeightsForStationAndLateRecordCorrection) {
  TWGS84EGMCorrector geoid(std::make_unique<FlatGeoid>());
  // The collector's own geoid model, not the program's.
  ASSERT_EQ(wgscorrector, nullptr);
  RecordingObserver obs;  // outlives the collector that reports to it
  TDataCollectorLinks links = Links();
  links.Geoid = &geoid;
  auto c = std::make_unique<TMeteoDataCollector>(links);  // receives the late corrections
  c->SetObserver(&obs);
  double X, Y, Z;
  latlontoXYZ(55.75, 37.6, 180, X, Y, Z);
  c->SetStationCoordinatesECEF(X, Y, Z);
  EXPECT_NEAR(c->GetStationpuni().HeightGeoid, 166, 1e-3);  // read at once

  // A record far from the station: its rows are not loaded yet, so the
  // collection step does not wait for them; the loader corrects the record
  // afterwards and the window hears of it.
  c->CollectDataPuni(NaviPkt(100, 20.5, 37.6, 5000), true);
  ASSERT_TRUE(geoid.WaitIdle(std::chrono::seconds(20)));
  EXPECT_NEAR(c->dataget(0).HeightGeoid, 5000 - 14, 1e-3);
  EXPECT_EQ(obs.changed, std::vector<int>{0});
  c->SetObserver(nullptr);
  c.reset();
}

// Without any geoid grid (the fixture's station folder and program data
// folder hold none) the station and the records take their ellipsoidal
// heights as heights above sea level, and a climbing sonde starts the
// flight by itself.
TEST_F(CollectorTest, WithoutGeoidGridHeightsAreEllipsoidalAndLaunchIsDetected) {
  TWGS84EGMCorrector geoid;
  ASSERT_FALSE(geoid.HasGrid());
  TDataCollectorLinks links = Links();
  links.Geoid = &geoid;
  auto c = std::make_unique<TMeteoDataCollector>(links);
  double X, Y, Z;
  latlontoXYZ(55.75, 37.6, 150, X, Y, Z);
  c->SetStationCoordinatesECEF(X, Y, Z);
  const zpUniPacket st = c->GetStationpuni();
  EXPECT_NEAR(st.HeightGeoid, 150, 1e-3);
  EXPECT_EQ(st.HeightGeoid, st.HeightWgs84);
  c->SetStartRequired(true);
  for (int k = 0; k < 30; ++k) {
    const double up = k < 10 ? 0 : 5.0 * (k - 10);
    c->CollectDataPuni(NaviPkt(5000 + k, 55.75, 37.6, 150 + up), true);
  }
  EXPECT_EQ(c->State(), dcsFly);
  const zpUniPacket last = c->GetLastForGui();
  EXPECT_NEAR(last.HeightGeoid, 150 + 5 * 19, 1e-3);
  EXPECT_EQ(last.HeightGeoid, last.HeightWgs84);
  c.reset();
}

TEST_F(CollectorTest, LoadedFlightShownAsCompleted) {
  Feed({Pkt(100, 300), Pkt(101, 305)});
  dc->isNewCollected();
  dc->AcceptLoadedFlight();
  EXPECT_EQ(dc->State(), dcsCompleted);
  EXPECT_EQ(dc->GetLastForGui().SRC.SpecTime, 101);
  EXPECT_TRUE(dc->isNewCollected());
  EXPECT_EQ(dc->Data.FCollectStopTime, 0);  // no completion actions
  dc->SetStateEx(dcsPrepare);
  EXPECT_EQ(dc->dlen(), 0);
}

// A producer collects a synthetic ascent while the window's thread takes
// snapshots and finally ends the flight by hand: no deadlock, no torn
// snapshot (run under ThreadSanitizer for the data-race check).
TEST_F(CollectorTest, ConcurrentCollectionSnapshotsAndStateChange) {
  constexpr int kPackets = 3000;
  double X, Y, Z;
  latlontoXYZ(55.75, 37.6, 150, X, Y, Z);
  dc->SetStationCoordinatesECEF(X, Y, Z);
  SetStationHeight(150);
  dc->SetStartRequired(true);
  std::atomic<bool> done{false};
  std::atomic<int> collected{0};

  std::thread producer([&] {
    for (int k = 0; k < kPackets; ++k) {
      zpUniPacket p = NaviPkt(20000 + k, 55.75, 37.6 + k * 1e-5, 150 + 5.0 * k, 15 - 0.03 * k);
      p.SRC.Ticks = k;  // ties the snapshot's fields together
      if (dc->LogicFilterForNewIsOk(p)) dc->CollectDataPuni(p, true);
      collected = k + 1;
    }
    done = true;
  });
  std::thread window([&] {
    bool stopped = false;
    int torn = 0;
    while (!done.load() || !stopped) {
      const zpUniPacket last = dc->GetLastForGui();
      if (last.SRC.SpecTime != 0 && last.SRC.SpecTime != 20000 + last.SRC.Ticks) ++torn;
      dc->isNewCollected();
      const int n = dc->dlen();
      (void)dc->dataget(n - 1);
      (void)dc->GetStationpuni();
      if (!stopped && collected.load() > kPackets / 2) {
        dc->SetStateEx(dcsCompleted);
        stopped = true;
      }
    }
    EXPECT_EQ(torn, 0);
  });
  producer.join();
  window.join();
  EXPECT_EQ(dc->State(), dcsCompleted);
  const int n = dc->dlen();
  EXPECT_GT(n, 6);
  const zpUniPacket last = dc->dataget(n - 1);
  EXPECT_EQ(last.SRC.SpecTime, 20000 + last.SRC.Ticks);
}

}  // namespace
