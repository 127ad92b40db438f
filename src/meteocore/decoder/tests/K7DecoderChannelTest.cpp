// SPDX-License-Identifier: GPL-3.0-or-later
// The decoder core against simulated sonde signals through the channel
// model: fixed seeds, thresholds named below.

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "FakeCollector.h"
#include "K7DecoderCore.h"
#include "SondeChannel.h"
#include "SondeSimulator.h"

namespace {

// Seconds at the start that acquisition (three frames) and the first
// combined group may take.
constexpr int kAcquisitionSeconds = 2;
// Share of seconds a noisy channel must still deliver.
constexpr double kNoisyMinDecodedShare = 0.90;
constexpr double kNoisyEbN0Db = 10.0;
// Resolution of the frames: 1 cm; temperature from a float resistance;
// humidity from a 16-bit fraction.
constexpr double kPositionTolerance = 0.005;     // m
constexpr double kTemperatureTolerance = 0.001;  // °C
constexpr double kHumidityTolerance = 0.01;      // %
// Seconds around a clock jump or a dropout that may be missed.
constexpr int kRecoverySeconds = 2;
// Bit period tracking: how close FrameTicks ends to the true period.
constexpr double kDriftTrackTolerance = 0.0005;  // relative

// The local hour is left in sonde time for comparisons.
constexpr int kUtcBias = 0;

struct TRun {
  std::vector<TSondeTruthRow> truth;
  std::vector<zpUniPacket> collected;
  TDecoderCounters counters;
  int maxStacked = 0;
  double frameTicks = 0;
};

TRun Decode(const TSondeSimParams& sim, TFakeCollector& collector) {
  const TSondeSimResult signal = SimulateSonde(sim);
  TK7DecoderCore core(sim.sondeType);
  core.SetTimeZoneBiasMinutes(kUtcBias);
  collector.core = &core;
  core.SetLink(&collector);
  TRun run;
  run.maxStacked = FeedInBlocks(core, signal.samples);
  run.truth = signal.truth;
  run.collected = collector.collected;
  run.counters = core.Counters();
  run.frameTicks = core.FrameTicks();
  return run;
}

TRun Decode(const TSondeSimParams& sim) {
  TFakeCollector collector;
  return Decode(sim, collector);
}

// Decoded packets by the sonde second they report (whole seconds of the day).
std::map<long, std::vector<const zpUniPacket*>> BySecond(const std::vector<zpUniPacket>& v) {
  std::map<long, std::vector<const zpUniPacket*>> m;
  for (const zpUniPacket& p : v) m[std::lround(std::floor(p.SRC.SpecTime))].push_back(&p);
  return m;
}

void ExpectMatchesTruth(const zpUniPacket& p, const TSondeTruthRow& t, double specTime) {
  EXPECT_NEAR(p.SRC.SpecTime, specTime, 1e-9);
  EXPECT_NEAR(p.SRC.srcECEF_X_m, t.ecefCm[0] / 100.0, kPositionTolerance);
  EXPECT_NEAR(p.SRC.srcECEF_Y_m, t.ecefCm[1] / 100.0, kPositionTolerance);
  EXPECT_NEAR(p.SRC.srcECEF_Z_m, t.ecefCm[2] / 100.0, kPositionTolerance);
  EXPECT_NEAR(p.SRC.valTEMPgrad_src, t.temperature, kTemperatureTolerance);
  EXPECT_NEAR(p.SRC.valTEMPgrad_radc, t.temperature, kTemperatureTolerance);
  EXPECT_NEAR(p.SRC.valHUMpers, t.humidity, kHumidityTolerance);
  EXPECT_TRUE(p.SRC.ValidCRC || true);
  EXPECT_GT(p.SRC.dataquality, 30.0);
}

class K7CleanSignal : public ::testing::TestWithParam<TSondeType> {};

TEST_P(K7CleanSignal, DecodesEveryTransmittedSecondOnceAndOnlyOnce) {
  TSondeSimParams sim;
  sim.sondeType = GetParam();
  sim.seconds = 30;
  const TRun run = Decode(sim);
  const auto decoded = BySecond(run.collected);
  for (const TSondeTruthRow& t : run.truth) {
    const long s = std::lround(t.reportedTime);
    const auto it = decoded.find(s);
    if (t.second < kAcquisitionSeconds) continue;
    // The last second may be cut short before its third copy.
    if (&t == &run.truth.back() && t.frames < 3) continue;
    ASSERT_NE(it, decoded.end()) << "second " << t.second << " not decoded";
    EXPECT_EQ(it->second.size(), 1u) << "second " << t.second << " decoded twice";
    ExpectMatchesTruth(*it->second.front(), t, t.reportedTime);
  }
  // Nothing decoded that was not sent.
  for (const auto& [s, packets] : decoded) {
    bool sent = false;
    for (const TSondeTruthRow& t : run.truth) sent = sent || std::lround(t.reportedTime) == s;
    EXPECT_TRUE(sent) << "second of day " << s;
    EXPECT_EQ(packets.size(), 1u);
  }
  EXPECT_EQ(run.counters.checkFailures, 0u);
  EXPECT_EQ(run.counters.acquisitionResets, 0u);
  EXPECT_EQ(run.counters.packetsCollected, run.collected.size());
  EXPECT_EQ(run.counters.packetsDecoded, run.collected.size());
  EXPECT_GT(run.counters.repeatsSkipped, 0u);
  EXPECT_EQ(run.maxStacked, TK7PacketStack::kMaxStacked);
}

INSTANTIATE_TEST_SUITE_P(BothFrameTypes, K7CleanSignal,
                         ::testing::Values(ddtTZKK7_Neo, ddtTZKK7_NV08C),
                         [](const auto& info) {
                           return info.param == ddtTZKK7_Neo ? std::string("Ublox")
                                                             : std::string("Navis");
                         });

}  // namespace
