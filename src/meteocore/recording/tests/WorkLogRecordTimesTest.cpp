// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording/WorkLogRecordTimes.h"

namespace {

constexpr uint32_t kFarAhead = 0x80000000u + 100;  // one flipped high bit: 24.8 days

struct Case {
  const char* name;
  std::vector<uint32_t> stored;  // header times in file order
  std::vector<uint32_t> replay;  // the times the replay gives them
  int damaged;
};

TEST(WorkLogRecordTimes, TimesOutOfLineAreReplayedAtThePreviousRecordsTime) {
  const Case cases[] = {
      {"sound", {0, 100, 200, 300}, {0, 100, 200, 300}, 0},
      {"far ahead", {0, 100, kFarAhead, 300, 400}, {0, 100, 100, 300, 400}, 1},
      {"far ahead at the end", {0, 100, 200, kFarAhead}, {0, 100, 200, 200}, 1},
      {"back to zero", {5000, 5100, 0, 5300}, {5000, 5100, 5100, 5300}, 1},
      {"a few seconds ahead", {1000, 1100, 5196, 1300, 1400}, {1000, 1100, 1100, 1300, 1400}, 1},
      {"a few seconds back", {9000, 9100, 5004, 9300}, {9000, 9100, 9100, 9300}, 1},
      {"first one far ahead", {kFarAhead, 0, 100, 200}, {0, 0, 100, 200}, 1},
      {"two apart", {0, kFarAhead, 200, kFarAhead + 300, 400}, {0, 0, 200, 200, 400}, 2},
      // Records queued by two threads at once.
      {"a little back", {0, 100, 90, 200}, {0, 100, 90, 200}, 0},
      // A receiver that delivered nothing for five minutes.
      {"a real pause", {0, 300000, 300100, 300200}, {0, 300000, 300100, 300200}, 0},
      {"a real pause at the start", {300000, 300100}, {300000, 300100}, 0},
      // Records lost to damage in between leave a short gap.
      {"records lost in between", {0, 100, 2100, 2200}, {0, 100, 2100, 2200}, 0},
      {"a single record", {kFarAhead}, {kFarAhead}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TSimulRecord> records;
    for (uint32_t t : c.stored) {
      TSimulRecord r;
      r.hdr.time = t;
      records.push_back(r);
    }
    EXPECT_EQ(RepairRecordTimes(records), c.damaged);
    std::vector<uint32_t> replay;
    int flagged = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
      replay.push_back(records[i].time);
      EXPECT_EQ(records[i].hdr.time, c.stored[i]);  // the header stays as stored
      flagged += records[i].timeDamaged ? 1 : 0;
    }
    EXPECT_EQ(replay, c.replay);
    EXPECT_EQ(flagged, c.damaged);
  }
}

}  // namespace
