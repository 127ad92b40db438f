// SPDX-License-Identifier: GPL-3.0-or-later
// The decoder core's rules one by one: acquisition and tracking, the vote,
// the sync search, the telemetry-loss clock, the display hand-over.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "decoder/K7BitSlicer.h"
#include "decoder/K7DecoderCore.h"
#include "decoder/K7PacketStack.h"
#include "decoder/tests/FakeCollector.h"
#include "decoder/tests/K7TestFrames.h"
#include "decoder/tests/PackedValue.h"

namespace {

constexpr std::int64_t kType1FrameSamples = 74 * 8 * 20;

struct TCoreFixture : ::testing::Test {
  TFakeCollector collector;
  TK7DecoderCore core{ddtTZKK7_Neo};
  void SetUp() override {
    core.SetTimeZoneBiasMinutes(0);
    collector.core = &core;
    core.SetLink(&collector);
  }
};

using K7Acquisition = TCoreFixture;

TEST_F(K7Acquisition, ThreeValidFramesStartTrackingAndTheFifthIsDecoded) {
  const auto frame = FrameOfSecond(ddtTZKK7_Neo, 3);
  std::int64_t t = 5000;
  for (int n = 1; n <= 4; ++n, t += kType1FrameSamples) {
    core.NordakPacketStack(t, true, frame.data());
    EXPECT_EQ(core.StackedPckts(), n);
    EXPECT_EQ(core.Counters().packetsDecoded, 0u) << "frame " << n;
  }
  core.NordakPacketStack(t, true, frame.data());
  EXPECT_EQ(core.Counters().packetsDecoded, 1u);
  ASSERT_EQ(collector.collected.size(), 1u);
  // The packet's place in the stream is that of the first copy in the group.
  EXPECT_EQ(Unpacked(collector.collected[0].SRC.Ticks), 5000);
  EXPECT_DOUBLE_EQ(Unpacked(collector.collected[0].SRC.dataquality),
                   150.0);  // five equal valid copies
  EXPECT_EQ(std::memcmp(collector.collected[0].zNordak, frame.data(), 74), 0);
  // The same content again is not decoded a second time.
  core.NordakPacketStack(t + kType1FrameSamples, true, frame.data());
  EXPECT_EQ(collector.collected.size(), 1u);
  EXPECT_EQ(core.Counters().repeatsSkipped, 1u);
}

TEST_F(K7Acquisition, FramesThatBreakTheRuleStartItAgain) {
  const auto frame = FrameOfSecond(ddtTZKK7_Neo, 3);
  struct TCase {
    const char* name;
    std::int64_t distance;
    bool valid;
    int stackedAfter;
  };
  const double fl = static_cast<double>(kType1FrameSamples);
  const TCase cases[] = {
      {"back to back", kType1FrameSamples, true, 2},
      {"0.6 % late", static_cast<std::int64_t>(fl * 1.006), true, 2},
      {"0.6 % early", static_cast<std::int64_t>(fl * 0.994), true, 2},
      {"0.8 % late", static_cast<std::int64_t>(fl * 1.008), true, 0},
      {"two frames on", 2 * kType1FrameSamples, true, 0},
      {"bad check", kType1FrameSamples, false, 0},
  };
  for (const TCase& c : cases) {
    TK7DecoderCore fresh(ddtTZKK7_Neo);
    fresh.NordakPacketStack(100000, true, frame.data());
    fresh.NordakPacketStack(100000 + c.distance, c.valid, frame.data());
    EXPECT_EQ(fresh.StackedPckts(), c.stackedAfter) << c.name;
  }
  // A bad frame alone never starts acquisition; once tracking, bad frames
  // are stacked too.
  core.NordakPacketStack(0, false, frame.data());
  EXPECT_EQ(core.StackedPckts(), 0);
  for (int n = 0; n < 3; ++n) core.NordakPacketStack(n * kType1FrameSamples, true, frame.data());
  core.NordakPacketStack(3 * kType1FrameSamples, false, frame.data());
  EXPECT_EQ(core.StackedPckts(), 4);
  EXPECT_EQ(core.Counters().acquisitionResets, 0u);
}

TEST_F(K7Acquisition, ChangingTheSondeTypeRestartsSynchronisation) {
  const auto frame = FrameOfSecond(ddtTZKK7_Neo, 3);
  for (int n = 0; n < 3; ++n) core.NordakPacketStack(n * kType1FrameSamples, true, frame.data());
  ASSERT_EQ(core.StackedPckts(), 3);
  core.SetSondeType(ddtTZKK7_NV08C);
  EXPECT_EQ(core.StackedPckts(), 0);
  EXPECT_EQ(core.FrameTicks(), 20.0);
}

TEST(K7PacketStack, VoteOutvotesAWrongBitAndWeighsValidCopiesDouble) {
  const auto frame = FrameOfSecond(ddtTZKK7_Neo, 5);
  TK7PacketStack stack;
  zpUniPacket p{};
  std::memcpy(p.zNordak, frame.data(), 74);
  p.SRC.ValidCRC = true;
  for (int i = 0; i < 3; ++i) stack.StackPacket(p);
  p.zNordak[60] ^= 0x04;
  p.SRC.ValidCRC = false;
  stack.StackPacket(p);
  std::uint8_t voted[74];
  const double q = stack.Vote(4, 74, voted);
  EXPECT_EQ(std::memcmp(voted, frame.data(), 74), 0);
  // 591 bits with |6 + 1 - 0| = 7, one bit with |6 - 1| = 5, over 3 x 592.
  EXPECT_NEAR(q, ((591.0 * 7 + 5) / 3 / 592 - 1) * 100, 1e-9);

  // A tie gives 0: one valid copy with the bit set against two bad without.
  TK7PacketStack tie;
  zpUniPacket a{};
  a.zNordak[0] = 0x01;
  a.SRC.ValidCRC = true;
  zpUniPacket b{};
  tie.StackPacket(b);
  tie.StackPacket(b);
  tie.StackPacket(a);
  std::uint8_t out[1];
  tie.Vote(3, 1, out);
  EXPECT_EQ(out[0], 0);
}

TEST(K7PacketStack, GroupReachesBackFourFrameLengthsWithinSixteenEntries) {
  TK7PacketStack stack;
  const double fl = static_cast<double>(kType1FrameSamples);
  zpUniPacket p{};
  // Oldest first: positions 0, FL, ..., 5 FL; the newest is at 5 FL.
  for (int i = 0; i <= 5; ++i) {
    p.SRC.Ticks = i * kType1FrameSamples;
    stack.StackPacket(p);
  }
  EXPECT_EQ(stack.GroupSize(4 * fl + 100), 5);  // 5 FL - 1 FL = 4 FL: in
  EXPECT_EQ(stack.GroupSize(4 * fl - 1), 4);
  EXPECT_EQ(stack.GroupSize(0), 1);
  // The stack keeps at most 100 entries in 101 slots.
  for (int i = 0; i < 250; ++i) stack.StackPacket(p);
  EXPECT_EQ(stack.StackedPckts(), TK7PacketStack::kMaxStacked);
  EXPECT_EQ(Unpacked(stack.At(0).SRC.Ticks), Unpacked(p.SRC.Ticks));
}

TEST(K7SyncSearch, FindsTheFrameStartAndSlicesItBack) {
  for (TSondeType type : {ddtTZKK7_Neo, ddtTZKK7_NV08C}) {
    const int len = K7FrameLength(type);
    const auto frame = FrameOfSecond(type, 2);
    for (int lead : {0, 1, 7, 100, 3001}) {
      SCOPED_TRACE(testing::Message() << "type " << int(type) << " lead " << lead);
      std::vector<std::int8_t> w(static_cast<std::size_t>(lead), -100);
      const auto body = FrameSamples(frame, len);
      w.insert(w.end(), body.begin(), body.end());
      w.insert(w.end(), 1000, -100);
      const TK7SyncSearchResult r = K7FindSync(w, static_cast<int>(w.size()) - kK7SyncTail, 20.0);
      ASSERT_TRUE(r.found);
      EXPECT_LE(std::abs(r.offset - lead), 1);
      EXPECT_EQ(r.offset % 2, 0);
      const int from = std::max(0, r.offset - 2);
      std::uint8_t out[kK7FieldSize] = {};
      K7SliceBits(std::span<const std::int8_t>(w).subspan(static_cast<std::size_t>(from)), len,
                  20.0, 0, out);
      EXPECT_EQ(std::memcmp(out, frame.data(), static_cast<std::size_t>(len)), 0);
      K7SliceBits(std::span<const std::int8_t>(w).subspan(static_cast<std::size_t>(from)), len,
                  20.0, 3, out);
      EXPECT_EQ(std::memcmp(out, frame.data(), static_cast<std::size_t>(len)), 0) << "margin 3";
    }
  }
  // Alternating data alone (no Barker word) is not a sync pattern.
  std::vector<std::int8_t> alt;
  for (int b = 0; b < 200; ++b)
    alt.insert(alt.end(), 20, static_cast<std::int8_t>(b % 2 ? -90 : 90));
  EXPECT_FALSE(K7FindSync(alt, static_cast<int>(alt.size()) - kK7SyncTail, 20.0).found);
}

TEST(K7SyncSearch, AFrameAtTheVeryStartOfTheStreamIsTaken) {
  // A frame whose best sync candidate is offset 0 is kept, not skipped.
  TFakeCollector collector;
  TK7DecoderCore core(ddtTZKK7_Neo);
  core.SetLink(&collector);
  const auto frame = FrameOfSecond(ddtTZKK7_Neo, 1);
  std::vector<std::int8_t> s;
  for (int n = 0; n < 3; ++n) {
    const auto body = FrameSamples(frame, 74);
    s.insert(s.end(), body.begin(), body.end());
  }
  s.insert(s.end(), 2000, -100);
  FeedInBlocks(core, s);
  EXPECT_EQ(core.StackedPckts(), 3);
  EXPECT_EQ(core.Counters().checkFailures, 0u);
}

TEST(K7DecoderCoreQueue, NetworkSondeDiscardsTheInput) {
  TK7DecoderCore core(ddtNetworkTCPIP);
  TVectorSampleQueue q;
  std::vector<std::int8_t> s(50000, 1);
  q.Append(s);
  EXPECT_EQ(core.ProcessAvailable(q), 0);
  EXPECT_EQ(q.DataSize(), 0u);
  EXPECT_EQ(q.ConsumedTotal(), 0);
}

TEST(K7DecoderCoreQueue, NothingIsSearchedBelow1025SamplesAndTheTailIsKept) {
  TK7DecoderCore core(ddtTZKK7_Neo);
  TVectorSampleQueue q;
  std::vector<std::int8_t> s(1024, -5);
  q.Append(s);
  core.ProcessAvailable(q);
  EXPECT_EQ(q.DataSize(), 1024u);
  q.Append(std::vector<std::int8_t>(20000, -5));
  core.ProcessAvailable(q);
  // Windows of 16 001 samples leave 641 behind each time.
  EXPECT_EQ(q.DataSize(), 641u);
  EXPECT_EQ(core.Counters().samplesSkipped, 21024u - 641u);
}

TEST(K7TelemetryLoss, CompletesAfterTheAllowedSilenceCountedInLongDays) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point now{};
  TFakeCollector collector;
  collector.lossArmed = true;
  collector.teleLostSeconds = 30;
  TK7DecoderCore core(ddtTZKK7_Neo, [&now] { return now; });
  core.SetLink(&collector);
  TVectorSampleQueue q;
  q.Append(std::vector<std::int8_t>(700, -5));  // enough for one look
  // A day counts as 100 000 s here: 25 s of silence are 28.9 "s", 26 s are 30.09.
  now += std::chrono::seconds(25);
  core.NordakProcessNextPart(q);
  EXPECT_EQ(collector.completions, 0);
  now += std::chrono::seconds(1);
  core.NordakProcessNextPart(q);
  EXPECT_EQ(collector.completions, 1);
  // Not armed (not falling, or another completion choice): nothing happens.
  collector.lossArmed = false;
  now += std::chrono::hours(1);
  core.NordakProcessNextPart(q);
  EXPECT_EQ(collector.completions, 1);
}

using K7Display = TCoreFixture;

TEST_F(K7Display, FilteredPacketIsShownAndNavisShowsEveryFrameWithTheCollectedOne) {
  // u-blox: a packet the filter refuses is shown as it is.
  collector.filterAccepts = false;
  const auto f1 = FrameOfSecond(ddtTZKK7_Neo, 4);
  for (int n = 0; n < 5; ++n) core.NordakPacketStack(n * kType1FrameSamples, true, f1.data());
  EXPECT_TRUE(collector.collected.empty());
  ASSERT_EQ(collector.shown.size(), 1u);
  EXPECT_EQ(Unpacked(collector.shown[0].SRC.Ticks), 0);  // the first copy
  EXPECT_EQ(core.Counters().packetsFiltered, 1u);

  // Navis: after a collected packet the display keeps the collected packet
  // and takes the new frame's source part.
  TFakeCollector navi;
  TK7DecoderCore nav(ddtTZKK7_NV08C);
  navi.core = &nav;
  nav.SetLink(&navi);
  navi.lastForGui.Latitude = 55.5;  // stands for the collector's derived values
  const std::int64_t fl = 58 * 8 * 20;
  const auto f2 = FrameOfSecond(ddtTZKK7_NV08C, 4);
  for (int n = 0; n < 5; ++n) nav.NordakPacketStack(n * fl, true, f2.data());
  ASSERT_EQ(navi.collected.size(), 1u);
  ASSERT_EQ(navi.shown.size(), 1u);
  EXPECT_EQ(nav.ShownFrameCounter(), 1);
  EXPECT_EQ(Unpacked(navi.shown[0].SRC.Ticks), 0);
}

TEST(K7SavedFrame, TheLastFrameSamplesAreHandedOutOnce) {
  TK7DecoderCore core(ddtTZKK7_Neo);
  std::vector<std::int8_t> out;
  EXPECT_TRUE(core.TakeSavedPacketData(out));  // set at creation, nothing saved yet
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(core.TakeSavedPacketData(out));
  core.SetSavePacketData(true);
  const auto body = FrameSamples(FrameOfSecond(ddtTZKK7_Neo, 1), 74);
  std::vector<std::int8_t> s(100, -100);
  s.insert(s.end(), body.begin(), body.end());
  s.insert(s.end(), 2000, -100);
  FeedInBlocks(core, s);
  ASSERT_TRUE(core.TakeSavedPacketData(out));
  EXPECT_EQ(out.size(), static_cast<std::size_t>(K7FrameSamples(74, 20.0)));
  EXPECT_FALSE(core.TakeSavedPacketData(out));
}

}  // namespace
