// SPDX-License-Identifier: GPL-3.0-or-later
// The decoder core handing packets to the station's data collector through
// the collector link: navigation, time estimates from the flight record,
// completion on telemetry loss, refused sonde type changes.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "core/tests/TestSupport.h"
#include "decoder/CollectorDecoderLink.h"
#include "decoder/DataDecoderLinein.h"
#include "decoder/K7DecoderCore.h"
#include "decoder/tests/FakeCollector.h"
#include "decoder/tests/PackedValue.h"
#include "flight/DataCollector.h"
#include "sondesim/SondeSimulator.h"

namespace {

// Tolerances against the simulated truth: the collector smooths the track
// and uses a slightly different earth model than the simulator.
constexpr double kLatLonTolerance = 1e-4;  // degrees
constexpr double kHeightTolerance = 3.0;   // metres
constexpr double kTemperatureTolerance = 0.001;

// Each test gets a temporary station root and a real collector behind the decoder link; SetUp
// gives the collector the simulator's probe coefficients and station position, so the values it
// derives can be compared with the simulated truth.
struct CollectorLinkTest : ::testing::Test {
  TempStationRoot root;
  TMeteoDataCollector dc{TDataCollectorLinks{}};
  TCollectorDecoderLink link{dc};
  TSondeSimParams sim;

  void SetUp() override {
    dc.FSetProbe({"", "", "", sim.probe.A, sim.probe.B, sim.probe.C});
    double st[3];
    GeodeticToEcef(sim.flight.stationLatitude, sim.flight.stationLongitude,
                   sim.flight.stationHeight, st);
    // The collector takes the station in ECEF, so the simulator's geodetic station is converted
    // first.
    dc.SetStationCoordinatesECEF(st[0], st[1], st[2]);
    // The station height is written under the record lock.
    TSafeLock lock(dc.Data.RecordLock());
    dc.Data.FStation.HeightGeoid = sim.flight.stationHeight;
  }
};

TEST_F(CollectorLinkTest, DecodedPacketsEnterTheFlightWithNavigation) {
  sim.sondeType = ddtTZKK7_NV08C;
  sim.seconds = 20;
  const TSondeSimResult signal = SimulateSonde(sim);
  TK7DecoderCore core(sim.sondeType);
  core.SetLink(&link);
  // Each packet the collector takes resets the core's shown-frame counter through this hook, which
  // the check of ShownFrameCounter below depends on.
  dc.SetShownFrameReset([&core] { core.ResetShownFrameCounter(); });
  FeedInBlocks(core, signal.samples);

  // The last simulated second may be cut off by the end of the signal, so one packet fewer is
  // accepted.
  ASSERT_GE(dc.dlen(), static_cast<int>(signal.truth.size()) - 1);
  EXPECT_EQ(core.Counters().packetsCollected, static_cast<std::uint64_t>(dc.dlen()));
  EXPECT_EQ(core.ShownFrameCounter(), 1);  // Navis shows every frame after collecting
  for (int i = 0; i < dc.dlen(); ++i) {
    const zpUniPacket p = dc.dataget(i);
    const TSondeTruthRow* row = nullptr;
    for (const TSondeTruthRow& t : signal.truth) {
      // Packets are matched to truth rows by the whole second of their SpecTime.
      if (std::lround(t.reportedTime) == std::lround(std::floor(p.SRC.SpecTime))) row = &t;
    }
    ASSERT_NE(row, nullptr);
    SCOPED_TRACE(row->second);
    EXPECT_NEAR(p.SRC.valTEMPgrad_src, row->temperature, kTemperatureTolerance);
    EXPECT_NEAR(p.Latitude, row->latitude, kLatLonTolerance);
    EXPECT_NEAR(p.Longitude, row->longitude, kLatLonTolerance);
    EXPECT_NEAR(p.HeightWgs84, row->height, kHeightTolerance);
    // Equal values mean the sonde clock moved none of this packet's times.
    EXPECT_EQ(Unpacked(p.DeltaTimeAtTicks), Unpacked(p.DeltaTimeOrig));
  }
}

TEST_F(CollectorLinkTest, TelemetryLossCompletesAFallingFlight) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point now{};
  // The core reads time from the injected function, so the test moves time forward without
  // waiting.
  TK7DecoderCore core(ddtTZKK7_Neo, [&now] { return now; });
  core.SetLink(&link);
  dc.SetStateEx(dcsFly);
  ASSERT_EQ(dc.State(), dcsFly);
  dc.SetFly({facoOnTelemetryLost, 0, 60});
  dc.SetStateEx(dcsFalling);
  ASSERT_EQ(dc.State(), dcsFalling);

  TVectorSampleQueue q;
  // Constant samples carry no frame, so only elapsed time can end the flight.
  q.Append(std::vector<std::int8_t>(2000, -7));
  now += std::chrono::seconds(50);  // 57.9 long-day seconds: not yet
  core.NordakProcessNextPart(q);
  // After 50 s without telemetry the flight stays falling; two seconds more, with another part
  // processed, complete it.
  EXPECT_EQ(dc.State(), dcsFalling);
  now += std::chrono::seconds(2);  // 60.2
  q.Append(std::vector<std::int8_t>(2000, -7));
  core.NordakProcessNextPart(q);
  EXPECT_EQ(dc.State(), dcsCompleted);
}

TEST_F(CollectorLinkTest, SondeTypeStaysWhileFlying) {
  TDataDecoderLinein decoder(ddtTZKK7_Neo, &link);
  dc.SetStateEx(dcsFly);
  ASSERT_EQ(dc.State(), dcsFly);
  // The change is refused while flying and leaves the type as it was; once the flight is completed
  // the same change is taken.
  EXPECT_FALSE(decoder.SetSondeType(ddtTZKK7_NV08C));
  EXPECT_EQ(decoder.Sondetype(), ddtTZKK7_Neo);
  dc.SetStateEx(dcsCompleted);
  EXPECT_TRUE(decoder.SetSondeType(ddtTZKK7_NV08C));
  EXPECT_EQ(decoder.Sondetype(), ddtTZKK7_NV08C);
}

}  // namespace
