// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <limits>

#include "HardwareLayerCore/HardwareController.h"
#include "HardwareLayerCore/HardwareRecords.h"
#include "HardwareLayerCore/tests/FakeHWSource.h"
#include "core/GlobalVars.h"
#include "core/Options.h"
#include "recording/WorkLogger.h"
#include "recording/tests/ProtocolFileBuilder.h"

namespace {

// What the program's handlers saw, with the replay clock of each call.
struct Seen {
  // Each telemetry payload is paired with the fixture's clock value at the moment the handler ran,
  // so tests can check when a record was dispatched.
  std::vector<std::pair<uint64_t, std::vector<int8_t>>> telemetry;
  std::vector<std::string> psuNames;
  std::vector<int32_t> fftCounts;
  int tunerCalls = 0;
};

class WorkLogReplayTest : public ::testing::Test {
 protected:
  // The source registry is cleared first so that sources left by earlier tests cannot be picked
  // up. Then the fake "Local" source is registered and src points at it.
  void SetUp() override {
    ClearDataSourceClasses();
    RegisterFakeSources({"Local"}, &src);
  }
  void TearDown() override { ClearDataSourceClasses(); }
  // Holds the global isSimulating at false while the fixture is alive.
  ScopedGlobal noReplay{isSimulating, false};
  // A logger on a fake clock, replaying into a controller whose handlers
  // note what arrives.
  void Wire(TWorkLogger& log, THardwareController& hw) {
    log.SetReplayTarget(&hw);
    // Copies the payload, since the pointer is only read during the call.
    hw.SetOnTelemetryReceived([this](const int8_t* b, int32_t n) {
      seen.telemetry.push_back({now, std::vector<int8_t>(b, b + n)});
    });
    hw.SetOnTunerChangeState([this](void*) { ++seen.tunerCalls; });
    hw.SetPSULineCllBack([this](THWVOLT_CTRL_LINE_RECORD* r) { seen.psuNames.push_back(r->Name); });
    hw.SetFFTCallBack(
        [this](THWFFTDataRecord* r) { seen.fftCounts.push_back(r->FFTHDR.FFTCount); });
  }
  // Runs simulator rounds on the fake clock, jumping ahead by each wait,
  // until the replay has nothing more to do.
  void RunToEnd(TWorkLogger& log, int maxRounds = 1000) {
    // SimulateStep returns how long to wait before the next record, or a negative value when the
    // replay is over. Moving now forward by that wait replays a whole file without real sleeping.
    for (int i = 0; i < maxRounds; ++i) {
      const int64_t wait = log.SimulateStep(now);
      if (wait < 0) return;
      now += static_cast<uint64_t>(wait);
    }
    FAIL() << "replay did not finish";
  }
  std::filesystem::path file(const char* name = "r.zmsl") const { return root.path() / name; }
  std::string ErrorLog() { return ReadUtf16File(root.sysdata("Error.log")); }

  TempStationRoot root;
  FakeHWSource* src = nullptr;
  uint64_t now = 0;
  Seen seen;
  // The logger reads time only through this source, so setting now fully controls the replay
  // clock.
  TWLTickSource clock = [this] { return now; };
};

TEST_F(WorkLogReplayTest, RecordsAreDispatchedOnTheFileTimeAxisScaledBySpeed) {
  struct Case {
    double speed;
    std::vector<uint64_t> expected;
  } cases[] = {{1.0, {0, 1000, 2000}}, {2.0, {0, 500, 1000}}, {0.5, {0, 2000, 4000}}};
  ProtocolFileBuilder b;
  b.Telemetry(0, {1}).Telemetry(1000, {2}).Telemetry(2000, {3});
  b.Save(file());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    // Clock and observations are reset per case, because each case builds a fresh logger that
    // starts its replay at the current now.
    now = 0;
    seen = {};
    TWorkLogger log(clock);
    THardwareController hw("");
    Wire(log, hw);
    log.SetSimSpeed(c.speed);
    log.SelectSimulatorFile(file().string());
    ASSERT_TRUE(isSimulating);
    RunToEnd(log);
    std::vector<uint64_t> at;
    for (const auto& t : seen.telemetry) at.push_back(t.first);
    EXPECT_EQ(at, c.expected);
    EXPECT_EQ(seen.telemetry[2].second, (std::vector<int8_t>{3}));
    // Selecting an empty name ends the replay before the next case selects the file again.
    log.SelectSimulatorFile("");
  }
}

TEST_F(WorkLogReplayTest, EveryRecordTypeReachesTheControllerAsALiveEventWould) {
  THardwareSSTunerState st;
  st.TunerFrequency = 404'000'000;
  st.TunerConnected = true;
  std::vector<uint8_t> tuner, psu, fft, badFft;
  WriteTunerState(st, tuner);
  THWVOLT_CTRL_LINE_RECORD line;
  line.Nominal = 5.5f;
  WriteVoltLineRecord(line, psu);
  auto frame = std::make_unique<THWFFTDataRecord>();
  frame->FFTHDR.FFTCount = 1000;
  WriteFFTRecord(*frame, fft);
  // The short copy claims a count it does not hold, so it is dropped without a format error.
  badFft.assign(fft.begin(), fft.end() - 1);  // shorter than its own count: skipped
  TStartDataStruct start;
  std::vector<uint8_t> startBytes;
  WriteStartDataRecord(start, startBytes);
  ProtocolFileBuilder b;
  b.Add(wlSystemInfo, 0, std::vector<uint8_t>(312, 0))
      .Add(wl_OLD_Telemetry, 1, {1, 0xFF})
      .Add(wl_HAL_TUNER_STATE, 2, tuner)
      .Add(wl_HAL_PSULINES, 3, psu)
      .Add(wl_HAL_FFT, 4, fft)
      .Add(wl_HAL_FFT, 5, badFft)
      .Add(wlStartData, 6, startBytes)
      .Add(wl_HAL_TELEMETRY, 7, {5});
  b.Save(file());

  TWorkLogger log(clock);
  THardwareController hw("");
  Wire(log, hw);
  log.SetSimSpeed(kSimSpeedUnlimited);
  log.SelectSimulatorFile(file().string());
  EXPECT_TRUE(log.HaveStartParamsSavedData());
  RunToEnd(log);
  ASSERT_EQ(seen.telemetry.size(), 2u);
  // The byte 0xFF arrives as -1 because the handler receives int8_t.
  EXPECT_EQ(seen.telemetry[0].second, (std::vector<int8_t>{1, -1}));
  // Replayed tuner state is written into the controller, as the two checks below show, without
  // firing the tuner-change handler.
  EXPECT_EQ(seen.tunerCalls, 0);  // replayed tuner state is only stored
  EXPECT_EQ(hw.TunerFrequency(), 404'000'000);
  EXPECT_TRUE(hw.TunerConnected());
  // The line name is built from the nominal voltage: 5.5f becomes "5.5 В".
  EXPECT_EQ(seen.psuNames, (std::vector<std::string>{"5.5 В"}));
  EXPECT_EQ(seen.fftCounts, (std::vector<int32_t>{1000}));
  TSimStatus s = log.SimStatus();
  // All eight records count as consumed, the skipped short FFT included.
  EXPECT_EQ(s.Position, 8);
  EXPECT_EQ(s.Count, 8);
  EXPECT_EQ(ErrorLog().find("Simulator format error"), std::string::npos);
}

// One logger both records and replays. Live events must be neither delivered nor recorded while a
// replay runs, and both must resume once it stops.
TEST_F(WorkLogReplayTest, LiveEventsAreNeitherRecordedNorDeliveredDuringReplay) {
  initializeOptions();
  ProtocolFileBuilder b;
  b.Telemetry(0).Telemetry(1);
  b.Save(file());
  std::string recording;
  {
    TWorkLogger log(clock);  // records and replays at once
    recording = log.LogFileName();
    // Passing the logger makes the controller route live events through it. This is how the
    // recording is made.
    THardwareController hw("", &log);
    Wire(log, hw);
    log.SelectSimulatorFile(file().string());
    ASSERT_TRUE(isSimulating);
    // Both live events arrive while isSimulating is true, so neither reaches the handlers.
    src->EmitTelemetry({9, 9});
    src->EmitTunerChange();
    EXPECT_TRUE(seen.telemetry.empty());
    log.SelectSimulatorFile("");  // replay stopped: live input flows again
    EXPECT_FALSE(isSimulating);
    src->EmitTelemetry({8});
    EXPECT_EQ(seen.telemetry.size(), 1u);
  }
  finalizeOptions();
  auto recs = ReadProtocolFile(recording);
  // The first record is the system information, and the second holds only the payload sent after
  // the replay ended; the live payload {9, 9} never appears.
  ASSERT_EQ(recs.size(), 2u);  // system information and the one live event after the replay
  EXPECT_EQ(recs[1].payload, (std::vector<uint8_t>{8}));
}

TEST_F(WorkLogReplayTest, FileCutInARecordReplaysEveryCompleteRecord) {
  ProtocolFileBuilder b;
  b.Telemetry(0, {1}).Telemetry(1, {2}).Telemetry(2, std::vector<uint8_t>(400, 3));
  // Cuts 10 bytes off the 400-byte payload of the last record, leaving it incomplete.
  b.bytes.resize(b.bytes.size() - 10);
  b.Save(file());
  TWorkLogger log(clock);
  THardwareController hw("");
  Wire(log, hw);
  log.SelectSimulatorFile(file().string());
  RunToEnd(log);
  ASSERT_EQ(seen.telemetry.size(), 2u);
  EXPECT_EQ(seen.telemetry[1].second, (std::vector<int8_t>{2}));
}

TEST_F(WorkLogReplayTest, CorruptPayloadIsReportedAndSkipped) {
  ProtocolFileBuilder b;
  b.Telemetry(0, {1});
  const std::size_t second = b.bytes.size();
  b.Telemetry(1, {2, 2, 2}).Telemetry(2, {3});
  // Flips a bit two bytes into the second record's payload. That record fails to read, is
  // reported, and the third still plays.
  b.bytes[second + kWorkLogHeaderSize + 2] ^= 0x5A;
  b.Save(file());
  TWorkLogger log(clock);
  THardwareController hw("");
  Wire(log, hw);
  log.SelectSimulatorFile(file().string());
  RunToEnd(log);
  ASSERT_EQ(seen.telemetry.size(), 2u);
  EXPECT_EQ(seen.telemetry[1].second, (std::vector<int8_t>{3}));
  EXPECT_NE(ErrorLog().find("Simulator format error: "), std::string::npos);
}

// A file with one record, a file with no valid record and a missing file all leave isSimulating
// false and give SimulateStep nothing to do.
TEST_F(WorkLogReplayTest, FilesThatDoNotStartAReplay) {
  ProtocolFileBuilder one, garbage;
  one.Telemetry(0);
  one.Save(file("one.zmsl"));
  garbage.Garbage(5000);  // nothing like a record
  garbage.Save(file("garbage.zmsl"));
  TWorkLogger log(clock);
  for (const char* name : {"one.zmsl", "garbage.zmsl", "missing.zmsl"}) {
    SCOPED_TRACE(name);
    log.SelectSimulatorFile(file(name).string());
    EXPECT_FALSE(isSimulating);
    EXPECT_EQ(log.SimulateStep(0), -1);
  }
  // The file tried last is the missing one, and it leaves no index.
  EXPECT_EQ(log.SimStatus().Count, 0);  // the missing file leaves no index
}

TEST_F(WorkLogReplayTest, SeekMovesPositionAndClock) {
  ProtocolFileBuilder b;
  b.Telemetry(0, {1}).Telemetry(5000, {2}).Telemetry(6000, {3});
  b.Save(file());
  TWorkLogger log(clock);
  THardwareController hw("");
  Wire(log, hw);
  log.SelectSimulatorFile(file().string());
  // Entry 1 is at 5000 and the last record at 6000, so 1000 ms, or 1 second, remain.
  log.SimSeek(1);
  EXPECT_EQ(log.SimStatus().RemainingSeconds, 1);
  EXPECT_EQ(log.SimulateStep(now), 0);  // entry 1 is due at once
  ASSERT_EQ(seen.telemetry.size(), 1u);
  EXPECT_EQ(seen.telemetry[0].second, (std::vector<int8_t>{2}));
  // The next record lies 1000 after the one just played, at speed 1.
  EXPECT_EQ(log.SimulateStep(now), 1000);
  // A negative speed is ignored and the previous speed of 1.0 stays.
  log.SetSimSpeed(-1);  // refused
  EXPECT_EQ(log.SimSpeed(), 1.0);
}

// Remembers what the logger applied, whether pressure was included and how many times it was
// called. GetStartData returns StatX 1, which none of the file's records uses as their applied
// value.
struct FakeStartLink : TStartDataLink {
  TStartDataStruct applied;
  bool pressureApplied = false;
  int calls = 0;
  bool GetStartData(TStartDataStruct& d) override {
    d.StatX = 1;
    return true;
  }
  void ApplyStartData(const TStartDataStruct& d, bool applyPressure) override {
    applied = d;
    pressureApplied = applyPressure;
    ++calls;
  }
};

// Only the first pre-flight record of the file is applied. A zero pressure is passed with
// applyPressure false, so the collector keeps its own value.
TEST_F(WorkLogReplayTest, PreFlightDataOfTheFileGoesBackToTheCollector) {
  TStartDataStruct first, second;
  first.StatX = 2850000;
  first.SynIndex = "27612";
  first.pressure = 0;  // not measured: the collector keeps its own
  second.StatX = 1;
  std::vector<uint8_t> a, c;
  WriteStartDataRecord(first, a);
  WriteStartDataRecord(second, c);
  ProtocolFileBuilder b;
  b.Telemetry(0).Add(wlStartData, 1, a).Add(wlStartData, 2, c);
  b.Save(file());
  TWorkLogger log(clock);
  FakeStartLink link;
  // Without a selected file there is nothing to load, even before a link is set.
  EXPECT_FALSE(log.SimLoadStartParamsData());  // no file
  log.SetStartDataLink(&link);
  log.SelectSimulatorFile(file().string());
  ASSERT_TRUE(log.SimLoadStartParamsData());
  EXPECT_EQ(link.calls, 1);
  EXPECT_EQ(link.applied.StatX, 2850000);
  EXPECT_EQ(link.applied.SynIndex, "27612");
  EXPECT_FALSE(link.pressureApplied);
}

TEST_F(WorkLogReplayTest, ADamagedPreFlightRecordIsNamedAndTheNextReadableOneApplied) {
  TStartDataStruct sound, notANumber;
  sound.StatX = 2850000;
  notANumber.CoefA = std::numeric_limits<double>::quiet_NaN();
  std::vector<uint8_t> good, nan;
  WriteStartDataRecord(sound, good);
  WriteStartDataRecord(notANumber, nan);
  struct Case {
    const char* name;
    bool spoilFirst;      // flip a byte inside the first one's zlib stream
    bool nanFirst;        // the first one holds a value that is not a number
    bool secondOne;       // a sound one follows
    const char* says;     // in the problem text
    const char* instead;  // in the working log line
  } cases[] = {
      {"inflates wrong, none after", true, false, false, "zlib",
       "the pre-flight data in use are kept"},
      {"not a number, a sound one after", false, true, true, "values that are not numbers",
       "a later pre-flight record of the file is applied instead"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProtocolFileBuilder b;
    b.Telemetry(0);
    const std::size_t first = b.bytes.size();
    b.Add(wlStartData, 1, c.nanFirst ? nan : good);
    // Flips a bit four bytes into the first pre-flight payload, so it fails to inflate.
    if (c.spoilFirst) b.bytes[first + kWorkLogHeaderSize + 4] ^= 0x11;
    if (c.secondOne) b.Add(wlStartData, 2, good);
    b.Telemetry(3);
    b.Save(file());
    TWorkLogger log(clock);
    FakeStartLink link;
    log.SetStartDataLink(&link);
    log.SelectSimulatorFile(file().string());
    std::string problem;
    // Succeeds only when a readable pre-flight record follows the damaged one.
    EXPECT_EQ(log.SimLoadStartParamsData(&problem), c.secondOne);
    EXPECT_EQ(link.calls, c.secondOne ? 1 : 0);
    EXPECT_EQ(link.applied.StatX, c.secondOne ? 2850000 : 0);
    // Records are numbered from 1 with the telemetry first, so the damaged pre-flight record is
    // record 2. Its byte offset is the one taken before it was added.
    EXPECT_NE(problem.find("the pre-flight record (record 2 at offset " + std::to_string(first) +
                           ") is damaged"),
              std::string::npos)
        << problem;
    EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
    const std::string logText = ReadUtf16File(root.sysdata("zm_work.log"));
    // The working log repeats the problem text, followed by what was done about it.
    EXPECT_NE(logText.find("Replay: " + problem + "; " + c.instead), std::string::npos) << logText;
  }
}

TEST_F(WorkLogReplayTest, ATimeFarAheadDoesNotHoldTheReplay) {
  // A flipped high bit of one record's time puts it 24.8 days ahead.
  ProtocolFileBuilder b;
  b.Telemetry(0, {1}).Telemetry(1000, {2}).Telemetry(0x80000000u + 2000, {3}).Telemetry(3000, {4});
  b.Save(file());
  TWorkLogger log(clock);
  THardwareController hw("");
  Wire(log, hw);
  log.SetSimSpeed(2.0);
  log.SelectSimulatorFile(file().string());
  RunToEnd(log);
  std::vector<uint64_t> at;
  for (const auto& t : seen.telemetry) at.push_back(t.first);
  // Played at the previous record's time, and the rest on time.
  EXPECT_EQ(at, (std::vector<uint64_t>{0, 500, 500, 1500}));
  // The far-ahead time adds nothing to the remaining time once the replay ends.
  EXPECT_EQ(log.SimStatus().RemainingSeconds, 0);
  const std::string logText = ReadUtf16File(root.sysdata("zm_work.log"));
  EXPECT_NE(logText.find("1 record time out of line replayed at the previous record's time"),
            std::string::npos)
      << logText;
}

// Replay time is measured from the file's first record, not from zero, so a file that starts three
// hours in plays its first record at once.
TEST_F(WorkLogReplayTest, AFileStartedLateBeginsWithItsFirstRecord) {
  // The operator chose another folder three hours into the program's run.
  const uint32_t late = 3 * 3600 * 1000;
  ProtocolFileBuilder b;
  b.Telemetry(late, {1}).Telemetry(late + 1000, {2});
  b.Save(file());
  TWorkLogger log(clock);
  THardwareController hw("");
  Wire(log, hw);
  log.SelectSimulatorFile(file().string());
  RunToEnd(log);
  ASSERT_EQ(seen.telemetry.size(), 2u);
  EXPECT_EQ(seen.telemetry[0].first, 0u);
  EXPECT_EQ(seen.telemetry[1].first, 1000u);
}

TEST_F(WorkLogReplayTest, DamageIsSkippedAndLoggedOnce) {
  ProtocolFileBuilder b;
  b.Telemetry(0, {1}).Telemetry(100, {2});
  const std::size_t damaged = b.bytes.size();
  b.Telemetry(200, {3});
  // Damages the third record's header, so its bytes are skipped as damage and the fourth record
  // still plays.
  b.bytes[damaged + 1] ^= 0x04;  // the magic of the third record
  b.Telemetry(300, {4});
  b.Save(file());
  TWorkLogger log(clock);
  THardwareController hw("");
  Wire(log, hw);
  log.SetSimSpeed(kSimSpeedUnlimited);
  log.SelectSimulatorFile(file().string());
  RunToEnd(log);
  ASSERT_EQ(seen.telemetry.size(), 3u);
  EXPECT_EQ(seen.telemetry[2].second, (std::vector<int8_t>{4}));
  const std::string logText = ReadUtf16File(root.sysdata("zm_work.log"));
  const std::string line = "bytes of damage skipped at offsets " + std::to_string(damaged) + " (";
  ASSERT_NE(logText.find(line), std::string::npos) << logText;
  // The first and last match are at the same place, so the damage line appears exactly once.
  EXPECT_EQ(logText.find(line), logText.rfind(line));
  EXPECT_NE(logText.find("no pre-flight record among the undamaged records"), std::string::npos);
}

// The threads together: the writer records, the simulator replays a file
// as fast as the consumer takes it, in order and complete.
TEST_F(WorkLogReplayTest, SimulatorThreadReplaysAWholeFileAtUnlimitedSpeed) {
  ProtocolFileBuilder b;
  for (uint32_t i = 0; i < 200; ++i) b.Telemetry(i * 1000, {static_cast<uint8_t>(i)});
  b.Save(file());
  // With no tick source, the logger runs on its own clock and threads, started by BeginWork.
  TWorkLogger log;
  THardwareController hw("");
  // The handler runs on the simulator thread, so the list is guarded by a mutex on both sides.
  std::mutex m;
  std::vector<int8_t> got;
  log.SetReplayTarget(&hw);
  hw.SetOnTelemetryReceived([&](const int8_t* p, int32_t n) {
    std::lock_guard l(m);
    got.insert(got.end(), p, p + n);
  });
  log.SetSimSpeed(kSimSpeedUnlimited);
  log.BeginWork();
  log.SelectSimulatorFile(file().string());
  ASSERT_TRUE(log.WaitForSimulationEnd(std::chrono::seconds(30)));
  std::lock_guard l(m);
  ASSERT_EQ(got.size(), 200u);
  // Payload i was the byte i, so each position checks both order and completeness.
  for (int i = 0; i < 200; ++i) EXPECT_EQ(static_cast<uint8_t>(got[i]), i);
}

}  // namespace

TEST_F(WorkLogReplayTest, APausedReplayDispatchesNothingAndItsClockStands) {
  ProtocolFileBuilder b;
  b.Telemetry(0, {1}).Telemetry(1000, {2});
  b.Save(file());
  TWorkLogger log(clock);
  THardwareController hw("Local");
  Wire(log, hw);
  log.SetSimPaused(true);
  log.SelectSimulatorFile(file().string());
  ASSERT_TRUE(isSimulating);
  // While paused, no wait is returned and nothing plays, even though the first record is due at
  // once.
  EXPECT_EQ(log.SimulateStep(now), -1);
  now = 5000;  // time passing while held does not count as replay time
  EXPECT_EQ(log.SimulateStep(now), -1);
  EXPECT_TRUE(seen.telemetry.empty());
  log.SetSimPaused(false);
  RunToEnd(log);
  ASSERT_EQ(seen.telemetry.size(), 2u);
  // The 5000 that passed while paused is not counted as replay time, so replay starts at 5000 and
  // the second record follows 1000 later.
  EXPECT_EQ(seen.telemetry[0].first, 5000u);
  EXPECT_EQ(seen.telemetry[1].first, 6000u);
  log.SelectSimulatorFile("");
}
