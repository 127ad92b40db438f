// SPDX-License-Identifier: GPL-3.0-or-later
// The replay's timeline: which record's samples hold a stream position, and
// the recording's date-time there; the logger notes every replayed
// telemetry record in it.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "HardwareLayerCore/HardwareController.h"
#include "core/GlobalVars.h"
#include "recording/ReplayTimeline.h"
#include "recording/WorkLogger.h"
#include "recording/tests/ProtocolFileBuilder.h"

namespace {

constexpr double kMay17 = 45429.0 + 11.5 / 24;  // 17.05.2024 11:30:00
constexpr double kMsPerDay = 86400000.0;

TEST(ReplayTimeline, RecordTimeOfAStreamPosition) {
  TReplayTimeline t;
  EXPECT_FALSE(t.RecordTimeAt(0).has_value());  // nothing fed yet
  t.Start(std::nullopt);
  t.NoteBlock(1000, 100);
  t.NoteBlock(5800, 200);
  t.NoteBlock(10600, 300);
  struct Case {
    const char* name;
    int64_t position;
    uint32_t expected;
  };
  const Case cases[] = {
      {"before the first block", 0, 100},
      {"first sample of the first block", 1000, 100},
      {"last sample of the first block", 5799, 100},
      {"first sample of the second block", 5800, 200},
      {"inside the last block", 12000, 300},
      {"far after the last block", 1'000'000'000, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(t.RecordTimeAt(c.position), c.expected);
  }
  // Without a date there is no date-time.
  EXPECT_FALSE(t.DateTimeAt(6000).has_value());
}

TEST(ReplayTimeline, DateTimeIsTheRecordingsDateAtTheRecord) {
  TReplayTimeline t;
  t.Start(TRecordingDate{kMay17, 500});  // the system information came at 500 ms
  t.NoteBlock(0, 400);                   // a record before it
  t.NoteBlock(4800, 7'200'500);          // two hours after it
  EXPECT_DOUBLE_EQ(*t.DateTimeAt(10), kMay17 - 100 / kMsPerDay);
  EXPECT_DOUBLE_EQ(*t.DateTimeAt(4800), kMay17 + 2.0 / 24);
  EXPECT_EQ(t.Date()->RecordTime, 500u);
}

TEST(ReplayTimeline, EmptyBlocksAndARestartedNumbering) {
  TReplayTimeline t;
  t.Start(std::nullopt);
  t.NoteBlock(0, 100);
  t.NoteBlock(4800, 200);  // an empty record: the next one owns its samples
  t.NoteBlock(4800, 300);
  EXPECT_EQ(t.RecordTimeAt(5000), 300u);
  EXPECT_EQ(t.BlockCount(), 2u);
  t.NoteBlock(100, 400);  // the decoder numbers its input from 0 again
  EXPECT_EQ(t.BlockCount(), 1u);
  EXPECT_EQ(t.RecordTimeAt(5000), 400u);
  const uint64_t generation = t.Generation();
  t.Start(std::nullopt);  // a new replay forgets every block
  EXPECT_EQ(t.BlockCount(), 0u);
  EXPECT_NE(t.Generation(), generation);
}

class ReplayTimelineLoggerTest : public ::testing::Test {
 protected:
  ScopedGlobal noReplay{isSimulating, false};
  std::filesystem::path file(const char* name = "r.zmsl") const { return root.path() / name; }
  // Replays the file with the stream position advanced by what each
  // telemetry record hands on, as the decoder's input would.
  void Replay(TWorkLogger& log) {
    THardwareController hw("");
    log.SetReplayTarget(&hw);
    hw.SetOnTelemetryReceived([this](const int8_t*, int32_t n) { position += n; });
    log.SetReplayStreamPosition([this] { return position; });
    log.SetSimSpeed(kSimSpeedUnlimited);
    log.SelectSimulatorFile(file().string());
    for (int i = 0; i < 100 && log.SimulateStep(now) >= 0; ++i) {
    }
    log.SetReplayTarget(nullptr);
  }

  TempStationRoot root;
  uint64_t now = 0;
  int64_t position = 0;
};

TEST_F(ReplayTimelineLoggerTest, ReplayNotesEachTelemetryRecordWithTheRecordingsDate) {
  TWLRecordSysInfo info;
  info.DateTime = kMay17;
  std::vector<uint8_t> sys;
  WriteSysInfo(info, sys);
  ProtocolFileBuilder b;
  b.Add(wlSystemInfo, 40, sys)
      .Telemetry(100, std::vector<uint8_t>(4800, 1))
      .Add(wl_HAL_TUNER_STATE, 150, std::vector<uint8_t>(29, 0))
      .Telemetry(200, std::vector<uint8_t>(4800, 2))
      .Telemetry(300, std::vector<uint8_t>(100, 3));
  b.Save(file());
  position = 1'000'000;  // the decoder has taken live input before
  TWorkLogger log([this] { return now; });
  Replay(log);
  const TReplayTimeline& t = log.ReplayTimeline();
  ASSERT_TRUE(t.Date().has_value());
  EXPECT_EQ(t.Date()->DateTime, kMay17);
  EXPECT_EQ(t.Date()->RecordTime, 40u);
  EXPECT_EQ(t.BlockCount(), 3u);
  EXPECT_EQ(t.RecordTimeAt(1'000'000 + 4799), 100u);
  EXPECT_EQ(t.RecordTimeAt(1'000'000 + 4800), 200u);
  EXPECT_EQ(t.RecordTimeAt(1'000'000 + 9650), 300u);
  EXPECT_DOUBLE_EQ(*t.DateTimeAt(1'000'000 + 5000), kMay17 + 160 / kMsPerDay);
}

TEST_F(ReplayTimelineLoggerTest, ADamagedRecordTimeDatesNothing) {
  constexpr uint32_t kFarAhead = 0x80000000u;  // one flipped high bit
  TWLRecordSysInfo info;
  info.DateTime = kMay17;
  std::vector<uint8_t> sys;
  WriteSysInfo(info, sys);
  ProtocolFileBuilder b;
  b.Add(wlSystemInfo, kFarAhead + 40, sys)
      .Add(wlStartData, 40, std::vector<uint8_t>(320, 0))
      .Telemetry(100, std::vector<uint8_t>(4800, 1))
      .Telemetry(kFarAhead + 200, std::vector<uint8_t>(4800, 2))
      .Telemetry(300, std::vector<uint8_t>(4800, 3));
  b.Save(file());
  TWorkLogger log([this] { return now; });
  Replay(log);
  const TReplayTimeline& t = log.ReplayTimeline();
  ASSERT_TRUE(t.Date().has_value());
  EXPECT_EQ(t.Date()->RecordTime, 40u);        // the system information plays with the next record
  EXPECT_EQ(t.RecordTimeAt(4800 + 10), 100u);  // the damaged record plays at the previous time
  EXPECT_EQ(t.RecordTimeAt(9600 + 10), 300u);
  EXPECT_DOUBLE_EQ(*t.DateTimeAt(4800 + 10), kMay17 + 60 / kMsPerDay);
}

TEST_F(ReplayTimelineLoggerTest, RecordingsWithoutAUsableDate) {
  TWLRecordSysInfo undated;  // DateTime 0
  std::vector<uint8_t> sys;
  WriteSysInfo(undated, sys);
  struct Case {
    const char* name;
    ProtocolFileBuilder file;
  };
  Case cases[] = {{"no system information", {}}, {"a date of 0", {}}, {"damaged", {}}};
  cases[0].file.Telemetry(0).Telemetry(100);
  cases[1].file.Add(wlSystemInfo, 0, sys).Telemetry(100);
  cases[2].file.Add(wlSystemInfo, 0, std::vector<uint8_t>(3, 0)).Telemetry(100);
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.file.Save(file());
    TWorkLogger log([this] { return now; });
    Replay(log);
    EXPECT_FALSE(log.ReplayTimeline().Date().has_value());
    EXPECT_GE(log.ReplayTimeline().BlockCount(), 1u);
    // Stopping the replay forgets the recording.
    log.SelectSimulatorFile("");
    EXPECT_EQ(log.ReplayTimeline().BlockCount(), 0u);
  }
}

}  // namespace
