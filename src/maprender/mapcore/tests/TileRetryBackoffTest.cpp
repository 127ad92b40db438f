// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <memory>

#include "mapcore/TileRetryBackoff.h"

using namespace std::chrono_literals;

namespace {

// Tests the per-tile retry wait and the per-host rate-limited log against a clock moved by hand.
// ManualClock keeps its time behind a shared pointer, so the function passed to each object under
// test reads the same time point that advance moves later.
struct ManualClock {
  std::shared_ptr<std::chrono::steady_clock::time_point> now =
      std::make_shared<std::chrono::steady_clock::time_point>();
  TMapSteadyClock fn() const {
    auto n = now;
    return [n] { return *n; };
  }
  void advance(std::chrono::milliseconds d) { *now += d; }
};

TEST(TileRetryBackoff, WaitsDoubleUpToTheLongestAndEndOnSuccess) {
  ManualClock clock;
  // In these settings 15 s is the first wait, 60 s the longest and 100 the most tiles kept
  // waiting, as the checks below bear out.
  TTileRetryBackoff b(clock.fn(), {15s, 60s, 100});
  EXPECT_TRUE(b.MayRequest(1, 2, 3));
  b.NoteNetworkFailure(1, 2, 3);
  // Waits after the 1st .. 5th failure: 15, 30, 60, 60, 60 s.
  for (auto wait : {15s, 30s, 60s, 60s, 60s}) {
    EXPECT_FALSE(b.MayRequest(1, 2, 3));
    clock.advance(wait - 1ms);
    EXPECT_FALSE(b.MayRequest(1, 2, 3));
    clock.advance(1ms);
    EXPECT_TRUE(b.MayRequest(1, 2, 3));
    EXPECT_TRUE(b.MayRequest(1, 2, 4));  // other tiles are not held back
    // Each failure noted right after a wait ends doubles the next wait until it reaches 60 s.
    b.NoteNetworkFailure(1, 2, 3);
  }
  b.Forget(1, 2, 3);
  EXPECT_TRUE(b.MayRequest(1, 2, 3));
  EXPECT_EQ(b.Waiting(), 0u);
}

TEST(TileRetryBackoff, TheNumberOfWaitingTilesIsBounded) {
  ManualClock clock;
  TTileRetryBackoff b(clock.fn(), {15s, 60s, 3});
  for (int i = 0; i < 10; ++i) {
    b.NoteNetworkFailure(i, 0, 5);
    clock.advance(1s);
  }
  // With room for 3, tiles 7, 8 and 9 stay. The clock now reads 10 s, and tile 0's 15 s wait would
  // run until 15 s, so tile 0 being allowed shows it was dropped.
  EXPECT_EQ(b.Waiting(), 3u);
  EXPECT_FALSE(b.MayRequest(9, 0, 5));  // the newest waits are kept
  EXPECT_TRUE(b.MayRequest(0, 0, 5));
}

TEST(RateLimitedLog, OneLinePerHostAndPeriodWithTheCountLeftOut) {
  ManualClock clock;
  std::vector<std::string> lines;
  TRateLimitedLog log(clock.fn(), 60s, [&](const std::string& l) { lines.push_back(l); });
  log.Note("a.tiles", "tile download failed");
  log.Note("a.tiles", "tile download failed");
  log.Note("b.tiles", "tile download failed");
  clock.advance(59s);
  log.Note("a.tiles", "tile download failed");
  clock.advance(1s);
  // At 60 s the period has ended, so this note is written along with the two notes held back since
  // the first line: the repeat at 0 s and the note at 59 s.
  log.Note("a.tiles", "tile download failed");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "tile download failed (host a.tiles)");
  EXPECT_EQ(lines[1], "tile download failed (host b.tiles)");
  EXPECT_EQ(lines[2], "tile download failed (host a.tiles); 2 like it left out");
}

}  // namespace
