// SPDX-License-Identifier: GPL-3.0-or-later
// Batch decoding through the threaded decoder and the real collector: the
// same noisy recording gives the same flight record however its samples are
// split into blocks and however the two threads happen to run, and nothing
// queued before the end of input is left undecoded.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "core/tests/TestSupport.h"
#include "decoder/CollectorDecoderLink.h"
#include "decoder/DataDecoderLinein.h"
#include "flight/DataCollector.h"
#include "sondesim/SondeSimulator.h"

namespace {

constexpr int kRuns = 50;
constexpr auto kDrainTimeout = std::chrono::seconds(60);

double PinnedNow() {
  return 45000.25;  // 15.03.2023 06:00
}
int PinnedGmt() {
  return 3;
}

struct TFlight {
  std::vector<zpUniPacket> records;
  TDecoderCounters counters;
};

// Feeds the samples in blocks of random sizes (seeded by run), now and then
// letting the worker thread run, and decodes to the end of input.
TFlight DecodeInRandomBlocks(const TSondeSimParams& sim, const std::vector<std::int8_t>& samples,
                             unsigned run) {
  TMeteoDataCollector dc{TDataCollectorLinks{}};
  dc.FSetProbe({"", "", "", sim.probe.A, sim.probe.B, sim.probe.C});
  TCollectorDecoderLink link(dc);
  TDataDecoderLinein decoder(sim.sondeType, &link);
  dc.SetShownFrameReset([&decoder] { decoder.ResetShownFrameCounter(); });
  decoder.SetRoundPause(std::chrono::milliseconds(0));
  decoder.SetBatchMode(true);
  std::mt19937 rng(run);
  std::uniform_int_distribution<std::size_t> size(1, 30000);
  for (std::size_t at = 0; at < samples.size();) {
    const std::size_t n = std::min(size(rng), samples.size() - at);
    EXPECT_TRUE(decoder.WaitForQueueSpace(static_cast<std::uint32_t>(n), kDrainTimeout));
    decoder.DataReceive(samples.data() + at, static_cast<int>(n));
    at += n;
    if (rng() % 4 == 0) std::this_thread::yield();
    if (rng() % 50 == 0) decoder.WaitDrained(kDrainTimeout);
  }
  decoder.EndOfInput();
  EXPECT_TRUE(decoder.WaitDrained(kDrainTimeout));
  TFlight f;
  f.counters = decoder.Counters();
  TSafeLock lock(dc.Data.RecordLock());
  f.records = dc.Data.Data;
  return f;
}

TEST(DecoderBatch, TheSameRecordingGivesTheSameFlightOnEveryRun) {
  TempStationRoot root;
  // Before a launch the radiation correction takes the sun at the flight's
  // "now": on the system clock the runs would differ as time goes by.
  ScopedGlobal clock(GetStationClock, SetStationClock, TStationClock{PinnedNow, PinnedGmt});
  TSondeSimParams sim;
  sim.sondeType = ddtTZKK7_NV08C;
  sim.seconds = 30;
  sim.channel.ebn0Db = 12;  // damaged frames: the search windows matter
  sim.channel.seed = 7;
  const TSondeSimResult signal = SimulateSonde(sim);
  const TFlight first = DecodeInRandomBlocks(sim, signal.samples, 0);
  // Most of the seconds come through at this noise level.
  EXPECT_GE(first.records.size(), signal.truth.size() * 2 / 3);
  EXPECT_EQ(first.counters.bytesDropped, 0u);
  for (unsigned run = 1; run < kRuns; ++run) {
    SCOPED_TRACE(run);
    const TFlight f = DecodeInRandomBlocks(sim, signal.samples, run);
    ASSERT_EQ(f.records.size(), first.records.size());
    for (std::size_t i = 0; i < f.records.size(); ++i) {
      EXPECT_EQ(std::memcmp(&f.records[i], &first.records[i], sizeof(zpUniPacket)), 0)
          << "record " << i;
    }
    EXPECT_EQ(f.counters.framesSliced, first.counters.framesSliced);
    EXPECT_EQ(f.counters.packetsDecoded, first.counters.packetsDecoded);
  }
}

TEST(DecoderBatch, TheEndOfInputDecodesTheLastSeconds) {
  // A short recording that ends just after the third copy of its last
  // second: that copy sits in the final partial window, so the second is
  // decoded once the input has ended, and only then.
  TempStationRoot root;
  TSondeSimParams sim;
  sim.sondeType = ddtTZKK7_Neo;
  sim.seconds = 8;
  TSondeSimResult signal = SimulateSonde(sim);
  const std::size_t end =
      static_cast<std::size_t>(signal.truth.back().firstSample) + 3 * 74 * 8 * 20 + 10;
  ASSERT_LT(end, signal.samples.size());
  signal.samples.resize(end);
  TMeteoDataCollector dc{TDataCollectorLinks{}};
  dc.FSetProbe({"", "", "", sim.probe.A, sim.probe.B, sim.probe.C});
  TCollectorDecoderLink link(dc);
  TDataDecoderLinein decoder(sim.sondeType, &link);
  dc.SetShownFrameReset([&decoder] { decoder.ResetShownFrameCounter(); });
  decoder.SetBatchMode(true);
  decoder.DataReceive(signal.samples.data(), static_cast<int>(signal.samples.size()));
  ASSERT_TRUE(decoder.WaitDrained(kDrainTimeout));
  const int before = dc.dlen();
  decoder.EndOfInput();
  ASSERT_TRUE(decoder.WaitDrained(kDrainTimeout));
  EXPECT_EQ(dc.dlen(), before + 1);
  EXPECT_EQ(dc.dlen(), static_cast<int>(signal.truth.size()));
}

}  // namespace
