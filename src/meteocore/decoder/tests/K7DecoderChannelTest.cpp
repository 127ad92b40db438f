// SPDX-License-Identifier: GPL-3.0-or-later
// The decoder core against simulated sonde signals through the channel
// model: fixed seeds, thresholds named below.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "decoder/K7DecoderCore.h"
#include "decoder/tests/FakeCollector.h"
#include "decoder/tests/PackedValue.h"
#include "sondesim/SondeChannel.h"
#include "sondesim/SondeSimulator.h"

namespace {

// Seconds at the start that acquisition (three frames) and the first
// combined group may take.
constexpr int kAcquisitionSeconds = 2;
// Share of seconds a noisy channel must still deliver.
constexpr double kNoisyMinDecodedShare = 0.90;
// Noise per bit, in dB, for the noisy test: it must damage frames enough to raise checkFailures,
// yet still let at least 90 % of the seconds through.
constexpr double kNoisyEbN0Db = 13.0;
// Resolution of the frames: 1 cm; temperature from a float resistance;
// humidity from a 16-bit fraction.
constexpr double kPositionTolerance = 0.005;     // m
// ExpectMatchesTruth applies this to both the source and the corrected temperature, so on a
// simulated flight the correction must stay within a thousandth of a degree of the truth.
constexpr double kTemperatureTolerance = 0.001;  // °C
constexpr double kHumidityTolerance = 0.01;      // %
// Seconds around a clock jump or a dropout that may be missed.
constexpr int kRecoverySeconds = 2;
// Bit period tracking: how close FrameTicks ends to the true period.
constexpr double kDriftTrackTolerance = 0.0005;  // relative

// The local hour is left in sonde time for comparisons.
constexpr int kUtcBias = 0;

// TRun keeps copies of the truth rows and the collected packets, so it stays usable after the
// simulator result and the collector are gone. maxStacked is the highest StackedPckts seen after
// any block, and frameTicks is the core's bit period estimate once all input has been fed.
struct TRun {
  std::vector<TSondeTruthRow> truth;
  std::vector<zpUniPacket> collected;
  TDecoderCounters counters;
  int maxStacked = 0;
  double frameTicks = 0;
};

// Simulates the signal, links core and collector both ways, then feeds the whole recording in
// 4800-sample blocks. Giving the collector the core lets each taken packet reset the shown-frame
// counter, as the real collector does through its callback.
TRun Decode(const TSondeSimParams& sim, TFakeCollector& collector) {
  const TSondeSimResult signal = SimulateSonde(sim);
  TK7DecoderCore core(sim.sondeType);
  // A zero bias keeps SpecTime in sonde time, so tests compare it directly with the truth rows'
  // times.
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

// Uses the fake collector's defaults: all three probe coefficients set and a filter that accepts
// every packet.
TRun Decode(const TSondeSimParams& sim) {
  TFakeCollector collector;
  return Decode(sim, collector);
}

// Decoded packets by the sonde second they report (whole seconds of the day).
std::map<long, std::vector<const zpUniPacket*>> BySecond(const std::vector<zpUniPacket>& v) {
  std::map<long, std::vector<const zpUniPacket*>> m;
  // floor before lround keys a packet by the second it falls in, so 43210.7 maps to 43210 rather
  // than 43211. Several packets with one key stay together, which lets tests spot duplicates. The
  // pointers point into v, so v must outlive the map.
  for (const zpUniPacket& p : v) m[std::lround(std::floor(p.SRC.SpecTime))].push_back(&p);
  return m;
}

// The transmitted second a packet came from, told by its position (the
// sonde moves several metres every second).
const TSondeTruthRow* RowOf(const std::vector<TSondeTruthRow>& truth, const zpUniPacket& p) {
  // Only Z and X are compared, within 5 mm, and the first matching row wins. Rows a second apart
  // lie metres apart, so at most one should match. Returns nullptr when none does.
  for (const TSondeTruthRow& t : truth) {
    if (std::fabs(t.ecefCm[2] / 100.0 - p.SRC.srcECEF_Z_m) < kPositionTolerance &&
        std::fabs(t.ecefCm[0] / 100.0 - p.SRC.srcECEF_X_m) < kPositionTolerance) {
      return &t;
    }
  }
  return nullptr;
}

// The expected time is passed separately because a corrected packet may be checked against a time
// other than the one its row reports.
void ExpectMatchesTruth(const zpUniPacket& p, const TSondeTruthRow& t, double specTime) {
  EXPECT_NEAR(p.SRC.SpecTime, specTime, 1e-9);
  EXPECT_NEAR(p.SRC.srcECEF_X_m, t.ecefCm[0] / 100.0, kPositionTolerance);
  EXPECT_NEAR(p.SRC.srcECEF_Y_m, t.ecefCm[1] / 100.0, kPositionTolerance);
  EXPECT_NEAR(p.SRC.srcECEF_Z_m, t.ecefCm[2] / 100.0, kPositionTolerance);
  EXPECT_NEAR(p.SRC.valTEMPgrad_src, t.temperature, kTemperatureTolerance);
  EXPECT_NEAR(p.SRC.valTEMPgrad_radc, t.temperature, kTemperatureTolerance);
  EXPECT_NEAR(p.SRC.valHUMpers, t.humidity, kHumidityTolerance);
  EXPECT_GT(Unpacked(p.SRC.dataquality), 30.0);
}

class K7CleanSignal : public ::testing::TestWithParam<TSondeType> {};

// Runs once per sonde type, named by the instantiation below.
TEST_P(K7CleanSignal, DecodesEveryTransmittedSecondOnceAndOnlyOnce) {
  TSondeSimParams sim;
  sim.sondeType = GetParam();
  sim.seconds = 30;
  const TRun run = Decode(sim);
  const auto decoded = BySecond(run.collected);
  for (const TSondeTruthRow& t : run.truth) {
    // Keyed by the time the sonde's frames carry, which is what SpecTime should show on a clean
    // signal.
    const long s = std::lround(t.reportedTime);
    const auto it = decoded.find(s);
    if (t.second < kAcquisitionSeconds) continue;
    // The last second may be cut short before its third copy.
    if (&t == &run.truth.back() && t.frames < 3) continue;
    // ASSERT ends the test at the first missing second, because dereferencing the iterator below
    // would otherwise be invalid.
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
  // The fake filter accepts everything, so decoded, collected and kept counts must all agree.
  EXPECT_EQ(run.counters.packetsCollected, run.collected.size());
  EXPECT_EQ(run.counters.packetsDecoded, run.collected.size());
  // Each second arrives in several copies but is decoded once, so a clean run must have skipped
  // some repeats.
  EXPECT_GT(run.counters.repeatsSkipped, 0u);
  // On a clean signal the packet stack must reach its full depth at least once.
  EXPECT_EQ(run.maxStacked, TK7PacketStack::kMaxStacked);
}

INSTANTIATE_TEST_SUITE_P(BothFrameTypes, K7CleanSignal,
                         ::testing::Values(ddtTZKK7_Neo, ddtTZKK7_NV08C), [](const auto& info) {
                           return info.param == ddtTZKK7_Neo ? std::string("Ublox")
                                                             : std::string("Navis");
                         });

TEST(K7DecoderChannel, PureNoiseNeverPassesAcquisition) {
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    // Three fixed seeds; each gives 60 s of noise, which is 2,880,000 samples at 48000 per second.
    TGaussianSource noise(seed);
    std::vector<std::int8_t> samples(60 * 48000);
    for (auto& s : samples) {
      // The clamp runs before the cast so that loud samples saturate instead of wrapping: a noise
      // value of 3.5 gives 140, which becomes 127.
      s = static_cast<std::int8_t>(std::clamp(std::lround(40 * noise.Next()), -128L, 127L));
    }
    TFakeCollector collector;
    TK7DecoderCore core(ddtTZKK7_Neo);
    core.SetLink(&collector);
    const int maxStacked = FeedInBlocks(core, samples);
    EXPECT_EQ(maxStacked, 0) << "seed " << seed;
    const TDecoderCounters c = core.Counters();
    EXPECT_EQ(c.framesStacked, 0u);
    EXPECT_EQ(c.packetsDecoded, 0u);
    // More than 2,832,000 of the 2,880,000 samples must have been skipped, so no more than a
    // second's worth was ever held while searching.
    EXPECT_GT(c.samplesSkipped, 59u * 48000u);
    EXPECT_TRUE(collector.collected.empty());
    EXPECT_TRUE(collector.shown.empty());
  }
}

TEST(K7DecoderChannel, NoisySignalMatchesTheTruthWithinFrameResolution) {
  for (TSondeType type : {ddtTZKK7_Neo, ddtTZKK7_NV08C}) {
    TSondeSimParams sim;
    sim.sondeType = type;
    sim.seconds = 40;
    sim.channel.ebn0Db = kNoisyEbN0Db;
    // A DC offset and clipping are added on top of the noise, so the decoder also faces a shifted,
    // flattened signal.
    sim.channel.dcOffset = 6;
    sim.channel.clipLevel = 100;
    sim.channel.seed = 7;
    const TRun run = Decode(sim);
    std::map<long, const TSondeTruthRow*> truth;
    for (const TSondeTruthRow& t : run.truth) truth[std::lround(t.reportedTime)] = &t;
    int matched = 0;
    for (const zpUniPacket& p : run.collected) {
      const auto it = truth.find(std::lround(p.SRC.SpecTime));
      ASSERT_NE(it, truth.end()) << "decoded a second that was not sent";
      SCOPED_TRACE(it->second->second);
      ExpectMatchesTruth(p, *it->second, it->second->reportedTime);
      ++matched;
    }
    EXPECT_EQ(BySecond(run.collected).size(), run.collected.size()) << "a second decoded twice";
    // With 40 truth rows, for example, at least 36 packets must match.
    EXPECT_GE(matched, kNoisyMinDecodedShare * static_cast<double>(run.truth.size()))
        << "type " << int(type);
    EXPECT_GT(run.counters.checkFailures, 0u) << "the channel should have damaged some frames";
  }
}

TEST(K7DecoderChannel, OneWrongBitAmongTheCopiesOfAFrameIsOutvoted) {
  TSondeSimParams sim;
  sim.sondeType = ddtTZKK7_Neo;
  sim.seconds = 20;
  // Hit the temperature field (bytes 54..57, here its exponent) of the
  // third copy of second 10: the copy whose arrival completes the group, so
  // the damaged frame is the newest one when the combined frame is decoded.
  int first = 0;
  while (static_cast<int>(std::floor(first * 74 * 8 / 2400.0)) < 10) ++first;
  // Bit 3 of byte 57 in the third frame that starts in second 10; first is found by the loop above
  // as the earliest frame index in that second.
  sim.bitFlips.push_back({first + 2, 57 * 8 + 3});
  const TRun run = Decode(sim);
  // Exactly one failure: only the damaged copy fails its check, and the vote across the copies
  // still recovers the right value.
  EXPECT_EQ(run.counters.checkFailures, 1u);
  const auto decoded = BySecond(run.collected);
  const TSondeTruthRow& t = run.truth[10];
  const auto it = decoded.find(std::lround(t.reportedTime));
  ASSERT_NE(it, decoded.end());
  ASSERT_EQ(it->second.size(), 1u);
  ExpectMatchesTruth(*it->second.front(), t, t.reportedTime);
  // Every transmitted second is still decoded, so the flipped bit costs no data.
  EXPECT_EQ(decoded.size(), run.truth.size());
}

TEST(K7DecoderChannel, SondeClockTenSecondsOffIsCorrectedThreeSecondsIsKept) {
  constexpr int kJumpAt = 15;
  struct TCase {
    double offset;
    bool corrected;
  };
  // A jump of 10 s in either direction must be undone; a 3 s jump must be kept as sent.
  for (const TCase c : {TCase{10, true}, TCase{-10, true}, TCase{3, false}}) {
    SCOPED_TRACE(c.offset);
    TSondeSimParams sim;
    sim.sondeType = ddtTZKK7_NV08C;
    sim.seconds = 30;
    sim.clockOffsets.push_back({kJumpAt, c.offset});
    const TRun run = Decode(sim);
    int after = 0;
    for (const zpUniPacket& p : run.collected) {
      const TSondeTruthRow* row = RowOf(run.truth, p);
      ASSERT_NE(row, nullptr);
      // Before the jump the sonde's own time must come through exactly.
      if (row->second < kJumpAt) {
        EXPECT_NEAR(p.SRC.SpecTime, row->sondeTime, 1e-9);
        continue;
      }
      ++after;
      if (c.corrected) {
        // The stream position puts it back on the sonde's old time line,
        // within the spread of frame positions inside one second.
        EXPECT_NEAR(p.SRC.SpecTime, row->sondeTime, 1.0);
        // The gap between the original and the stream-derived time offsets recovers the size of
        // the jump, to within a second.
        EXPECT_NEAR(p.DeltaTimeOrig - p.DeltaTimeAtTicks, c.offset, 1.0);
        // Reduced modulo a day so it matches the hour, minute and second fields rebuilt in Time.
        const long s = std::lround(std::floor(p.SRC.SpecTime)) % 86400;
        EXPECT_EQ(
            Unpacked(p.SRC.Time[0]) * 3600 + Unpacked(p.SRC.Time[1]) * 60 + Unpacked(p.SRC.Time[2]),
            s);
      } else {
        EXPECT_NEAR(p.SRC.SpecTime, row->reportedTime, 1e-9);
        EXPECT_EQ(Unpacked(p.DeltaTimeAtTicks), Unpacked(p.DeltaTimeOrig));
      }
    }
    // With 30 s and the jump at 15, at least 13 packets must come from after the jump.
    EXPECT_GE(after, 30 - kJumpAt - kRecoverySeconds);
    if (c.corrected) {
      // Each packet after the jump counts exactly one correction.
      EXPECT_EQ(run.counters.timeCorrections, static_cast<std::uint64_t>(after));
    } else {
      EXPECT_EQ(run.counters.timeCorrections, 0u);
    }
  }
}

TEST(K7DecoderChannel, ProbeCoefficientsNotEnteredLeaveTemperatureAndHumidityZero) {
  // Each coefficient is zeroed in turn; any one of them missing must leave both temperature and
  // humidity at zero.
  for (TProbeCoefficients probe :
       {TProbeCoefficients{0, 3450, 0.5}, TProbeCoefficients{0.0775, 0, 0.5},
        TProbeCoefficients{0.0775, 3450, 0}}) {
    TSondeSimParams sim;
    sim.seconds = 10;
    TFakeCollector collector;
    collector.probe = probe;
    const TRun run = Decode(sim, collector);
    // Ten seconds minus the acquisition time leaves at least 8 packets.
    ASSERT_GE(run.collected.size(), 8u);
    for (const zpUniPacket& p : run.collected) {
      EXPECT_EQ(Unpacked(p.SRC.valTEMPgrad_src), 0.0);
      EXPECT_EQ(Unpacked(p.SRC.valTEMPgrad_radc), 0.0);
      EXPECT_EQ(Unpacked(p.SRC.valHUMpers), 0.0);
      EXPECT_FALSE(p.isZeroECEF());
    }
    // A missing coefficient must not be counted as a sensor fallback.
    EXPECT_EQ(run.counters.sensorFallbacks, 0u);
  }
}

TEST(K7DecoderChannel, SampleRateDriftIsTracked) {
  for (double drift : {0.003, -0.003}) {
    for (TSondeType type : {ddtTZKK7_Neo, ddtTZKK7_NV08C}) {
      SCOPED_TRACE(testing::Message() << "drift " << drift << " type " << int(type));
      TSondeSimParams sim;
      sim.sondeType = type;
      sim.seconds = 40;
      sim.channel.sampleRateDrift = drift;
      sim.channel.ebn0Db = 14;
      const TRun run = Decode(sim);
      // For a drift of 0.003 the expected period is 1.003 times the nominal one, and the estimate
      // must come within 0.05 % of it.
      const double truePeriod = kK7NominalTicks * (1 + drift);
      EXPECT_NEAR(run.frameTicks / truePeriod, 1.0, kDriftTrackTolerance);
      const auto decoded = BySecond(run.collected);
      EXPECT_EQ(decoded.size(), run.collected.size());
      int late = 0;
      for (const TSondeTruthRow& t : run.truth) {
        // From second 10 on, once the bit period has been tracked, every second with three copies
        // must be decoded.
        if (t.second >= 10 && t.frames >= 3 && !decoded.count(std::lround(t.reportedTime))) {
          ++late;
        }
      }
      EXPECT_EQ(late, 0) << "seconds missed once the bit period was followed";
    }
  }
}

TEST(K7DecoderChannel, DropoutIsBridgedWithoutLosingTracking) {
  constexpr double kDropStart = 10.5;
  constexpr double kDropLength = 3;
  TSondeSimParams sim;
  sim.sondeType = ddtTZKK7_Neo;
  sim.seconds = 25;
  sim.channel.ebn0Db = 16;
  sim.channel.dropouts.push_back({kDropStart, kDropLength});
  const TRun run = Decode(sim);
  const auto decoded = BySecond(run.collected);
  EXPECT_EQ(decoded.size(), run.collected.size());
  for (const TSondeTruthRow& t : run.truth) {
    // The approximate time of the second in the recording, offset by the silence the simulator
    // puts before the flight.
    const double start = sim.leadSeconds + t.second;
    // With a 3 s drop starting at 10.5, seconds that start between 8.5 and 15.5 may be lost.
    const bool nearDrop = start > kDropStart - kRecoverySeconds &&
                          start < kDropStart + kDropLength + kRecoverySeconds;
    if (t.second < kAcquisitionSeconds || nearDrop || t.frames < 3) continue;
    EXPECT_TRUE(decoded.count(std::lround(t.reportedTime))) << "second " << t.second;
  }
  // Tracking held: no new acquisition was needed after the gap.
  EXPECT_EQ(run.counters.acquisitionResets, 0u);
  // The frames cut by the drop must have been caught by their checks.
  EXPECT_GT(run.counters.checkFailures, 0u);
}

}  // namespace
