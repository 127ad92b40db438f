// SPDX-License-Identifier: GPL-3.0-or-later
// The decoder core's limits, each from both sides: the vote quality a
// combined frame needs (more than 30 %), the sensor temperatures a packet
// may be collected with (strictly between -110 and 100 °C), and how far the
// queue moves after a frame (60 samples after a bad one, to 30 samples
// before the end of a good one).

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>

#include "core/tests/TestSupport.h"
#include "decoder/K7BitSlicer.h"
#include "decoder/K7DecoderCore.h"
#include "decoder/K7FrameDecoder.h"
#include "decoder/K7PacketStack.h"
#include "decoder/tests/FakeCollector.h"
#include "decoder/tests/K7TestFrames.h"
#include "decoder/tests/PackedValue.h"

namespace {

constexpr int kLen = 74;  // u-blox frame bytes
constexpr int kBits = kLen * 8;
constexpr std::int64_t kFrameSamples = kBits * 20;

// A core with the collector stand-in, as the decoder thread has it.
struct TLinkedCore {
  TFakeCollector collector;
  TK7DecoderCore core{ddtTZKK7_Neo};
  TLinkedCore() {
    core.SetTimeZoneBiasMinutes(0);
    collector.core = &core;
    core.SetLink(&collector);
  }
};

// ------------------------------------------------------------- vote quality

// Five copies one frame length apart make the first group: three with a
// valid check (weight 2) and two without (weight 1) whose bits are flipped
// `flips` times in all. Every bit still votes for the frame; each flip costs
// 2 of the vote sum S = 8 x 592 - 2 x flips, and the quality is
// q = (S / 4 / 8 / 74 - 1) x 100 %. S is even for any group of five copies
// of this length, so 829 flips (29.98 %) and 828 flips (30.07 %) give the
// nearest qualities either side of 30 %.
struct QualityCase {
  const char* name;
  int flips;
  bool decoded;
};
void PrintTo(const QualityCase& c, std::ostream* os) {
  *os << c.name;
}

double QualityOf(int flips) {
  return ((8.0 * kBits - 2.0 * flips) / 4 / 8.0 / kLen - 1.0) * 100.0;
}

class K7VoteQualityGate : public ::testing::TestWithParam<QualityCase> {};

TEST_P(K7VoteQualityGate, OnlyAQualityAbove30PercentIsDecoded) {
  const QualityCase& c = GetParam();
  const auto frame = FrameOfSecond(ddtTZKK7_Neo, 3);
  std::vector<std::uint8_t> damaged[2] = {frame, frame};
  for (int f = 0; f < c.flips; ++f) {
    const int bit = f % kBits;
    damaged[f / kBits][bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
  }
  // The same stack on its own: the vote gives the frame back, with the
  // quality the case names; only the quality can refuse it.
  TK7PacketStack stack;
  for (int n = 0; n < 5; ++n) {
    zpUniPacket p{};
    std::memcpy(p.zNordak, n < 3 ? frame.data() : damaged[n - 3].data(), kLen);
    p.SRC.ValidCRC = n < 3;
    stack.StackPacket(p);
  }
  std::uint8_t voted[kLen];
  EXPECT_DOUBLE_EQ(stack.Vote(5, kLen, voted), QualityOf(c.flips));
  EXPECT_EQ(std::memcmp(voted, frame.data(), kLen), 0);
  EXPECT_EQ(QualityOf(c.flips) > 30, c.decoded);

  TLinkedCore linked;
  for (int n = 0; n < 3; ++n) linked.core.NordakPacketStack(n * kFrameSamples, true, frame.data());
  linked.core.NordakPacketStack(3 * kFrameSamples, false, damaged[0].data());
  linked.core.NordakPacketStack(4 * kFrameSamples, false, damaged[1].data());
  const TDecoderCounters counters = linked.core.Counters();
  EXPECT_EQ(counters.groupsVoted, 1u);
  EXPECT_EQ(counters.groupsRejected, c.decoded ? 0u : 1u);
  EXPECT_EQ(counters.packetsDecoded, c.decoded ? 1u : 0u);
  ASSERT_EQ(linked.collector.collected.size(), c.decoded ? 1u : 0u);
  if (c.decoded) {
    EXPECT_DOUBLE_EQ(Unpacked(linked.collector.collected[0].SRC.dataquality), QualityOf(c.flips));
  }
}

const QualityCase kQualityCases[] = {
    {"29.98 percent is refused", 829, false},
    {"30.07 percent is decoded", 828, true},
    {"undamaged copies give 100 percent", 0, true},
};

INSTANTIATE_TEST_SUITE_P(Gate, K7VoteQualityGate, ::testing::ValuesIn(kQualityCases),
                         [](const auto& info) { return ParamName(info.param.name); });

// A group whose vote is worth exactly 30 %: six copies (three valid, two
// without a valid check carrying 1036 flipped bits between them, a sixth
// valid one), S = 10 x 592 - 2 x 1036 = 3848 = 1.3 x 5 x 8 x 74. The rule
// decodes only above 30 %; the quality computes to 30.000000000000004 in
// doubles, so the gate compares in whole numbers.
TEST(K7VoteQualityEdge, AVoteOfExactly30PercentIsRefused) {
  const auto frame = FrameOfSecond(ddtTZKK7_Neo, 3);
  std::vector<std::uint8_t> damaged[2] = {frame, frame};
  for (int f = 0; f < 1036; ++f) {
    const int bit = f % kBits;
    damaged[f / kBits][bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
  }
  TLinkedCore linked;
  for (int n = 0; n < 3; ++n) linked.core.NordakPacketStack(n * kFrameSamples, true, frame.data());
  // The first vote (five copies, 12.5 %) is refused.
  linked.core.NordakPacketStack(3 * kFrameSamples, false, damaged[0].data());
  linked.core.NordakPacketStack(3 * kFrameSamples + 60, false, damaged[1].data());
  ASSERT_EQ(linked.core.Counters().groupsRejected, 1u);
  linked.core.NordakPacketStack(4 * kFrameSamples, true, frame.data());
  const TDecoderCounters counters = linked.core.Counters();
  ASSERT_EQ(counters.groupsVoted, 2u);
  EXPECT_EQ(counters.packetsDecoded, 0u);
  EXPECT_EQ(counters.groupsRejected, 2u);
}

// ------------------------------------------------------ temperature window

// The probe's coefficient C that makes the content's temperature sensor
// read exactly `celsius` (searched number by number around the formula's
// own answer, so that the boundary itself is met, not a neighbour of it).
double CoefficientCFor(const TSondeFrameContent& content, double celsius,
                       TProbeCoefficients probe) {
  const double kelvin = probe.B / std::log(1000.0 * static_cast<double>(content.tempR) / probe.A);
  probe.C = kelvin - 273.15 - celsius;
  for (int step = 0; step < 64; ++step) {
    const double t = K7SensorValues(content.tempR, content.uout, probe).tempSrc;
    if (t == celsius) return probe.C;
    probe.C = std::nextafter(probe.C, t > celsius ? std::numeric_limits<double>::infinity()
                                                  : -std::numeric_limits<double>::infinity());
  }
  ADD_FAILURE() << "no coefficient gives " << celsius << " °C";
  return probe.C;
}

// The next coefficient C from `c` whose reading differs from `celsius`,
// upwards (towards warmer) or downwards: the nearest temperature the
// formula can give beside the boundary.
double NextReadingC(const TSondeFrameContent& content, double celsius, TProbeCoefficients probe,
                    bool warmer) {
  const double inf = std::numeric_limits<double>::infinity();
  for (int step = 0; step < 64; ++step) {
    probe.C = std::nextafter(probe.C, warmer ? -inf : inf);  // a smaller C reads warmer
    if (K7SensorValues(content.tempR, content.uout, probe).tempSrc != celsius) return probe.C;
  }
  ADD_FAILURE() << "no reading beside " << celsius << " °C";
  return probe.C;
}

struct TemperatureCase {
  const char* name;
  double celsius;
  bool collected;
  int beside = 0;  // +1: the nearest reading above celsius, -1: below
};
void PrintTo(const TemperatureCase& c, std::ostream* os) {
  *os << c.name;
}

class K7TemperatureWindow : public ::testing::TestWithParam<TemperatureCase> {};

TEST_P(K7TemperatureWindow, OnlyPacketsStrictlyInsideAreCollected) {
  const TemperatureCase& c = GetParam();
  TLinkedCore linked;
  const TSondeFrameContent content = ContentOfSecond(3);
  TProbeCoefficients& probe = linked.collector.probe;
  probe.C = CoefficientCFor(content, c.celsius, probe);
  if (c.beside != 0) probe.C = NextReadingC(content, c.celsius, probe, c.beside > 0);
  const double reading = K7SensorValues(content.tempR, content.uout, probe).tempSrc;
  if (c.beside == 0) {
    EXPECT_EQ(reading, c.celsius);
  } else {
    EXPECT_NEAR(reading, c.celsius, 1e-12);
  }
  EXPECT_EQ(reading > c.celsius, c.beside > 0);
  EXPECT_EQ(reading < c.celsius, c.beside < 0);
  const auto frame = FrameOf(ddtTZKK7_Neo, content);
  for (int n = 0; n < 5; ++n) linked.core.NordakPacketStack(n * kFrameSamples, true, frame.data());

  const TDecoderCounters counters = linked.core.Counters();
  ASSERT_EQ(counters.packetsDecoded, 1u);
  EXPECT_EQ(counters.sensorFallbacks, 0u);
  EXPECT_EQ(counters.packetsCollected, c.collected ? 1u : 0u);
  EXPECT_EQ(counters.packetsFiltered, c.collected ? 0u : 1u);
  ASSERT_EQ(linked.collector.collected.size(), c.collected ? 1u : 0u);
  // Not collected, the packet is still shown, with its temperature.
  const zpUniPacket& packet =
      c.collected ? linked.collector.collected[0] : linked.collector.shown.at(0);
  EXPECT_EQ(Unpacked(packet.SRC.valTEMPgrad_src), reading);
}

const TemperatureCase kTemperatureCases[] = {
    {"minus 110.5 C is refused", -110.5, false},
    {"minus 110 C is refused", -110, false},
    {"just above minus 110 C is collected", -110, true, +1},
    {"minus 109.5 C is collected", -109.5, true},
    {"15 C is collected", 15, true},
    {"99.5 C is collected", 99.5, true},
    {"just below 100 C is collected", 100, true, -1},
    {"100 C is refused", 100, false},
    {"100.5 C is refused", 100.5, false},
};

INSTANTIATE_TEST_SUITE_P(Window, K7TemperatureWindow, ::testing::ValuesIn(kTemperatureCases),
                         [](const auto& info) { return ParamName(info.param.name); });

// ------------------------------------------------------ step after a frame

// A frame behind 101 samples of silence: after a frame with a valid check
// the queue moves to 30 samples before the frame's end; after one with a
// wrong check it moves 60 samples only, so that a sync pattern starting
// inside the bad frame is still found. Both from where the frame is sliced
// (two samples before its start).
TEST(K7FrameStep, TheQueueMovesPastAGoodFrameAndOnly60SamplesPastABadOne) {
  for (const bool good : {true, false}) {
    SCOPED_TRACE(good ? "good frame" : "bad frame");
    auto frame = FrameOfSecond(ddtTZKK7_Neo, 2);
    if (!good) frame[30] ^= 0x10;  // a data bit: the check value no longer fits
    std::vector<std::int8_t> samples(101, -100);
    const auto body = FrameSamples(frame, kLen);
    samples.insert(samples.end(), body.begin(), body.end());
    samples.insert(samples.end(), 5000, -100);
    ASSERT_GE(samples.size(), static_cast<std::size_t>(TK7DecoderCore::kWindowSamples));

    // Where the core's search finds the frame.
    const std::span<const std::int8_t> window(samples.data(), TK7DecoderCore::kWindowSamples);
    const TK7SyncSearchResult sync =
        K7FindSync(window, TK7DecoderCore::kWindowSamples - kK7SyncTail, 20.0);
    ASSERT_TRUE(sync.found);
    ASSERT_GT(sync.offset, 2);
    const std::int64_t sliceStart = sync.offset - 2;

    TK7DecoderCore core(ddtTZKK7_Neo);
    TVectorSampleQueue queue;
    queue.Append(samples);
    ASSERT_EQ(core.NordakProcessNextPart(queue), TK7PartResult::FrameTaken);
    EXPECT_EQ(core.Counters().checkFailures, good ? 0u : 1u);
    EXPECT_EQ(queue.ConsumedTotal(), sliceStart + (good ? kFrameSamples - 30 : 60));
  }
}

}  // namespace
