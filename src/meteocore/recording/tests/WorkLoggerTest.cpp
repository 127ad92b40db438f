// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>

#include "HardwareLayerCore/HardwareController.h"
#include "HardwareLayerCore/tests/FakeHWSource.h"
#include "core/GlobalVars.h"
#include "core/Options.h"
#include "recording/WorkLogger.h"
#include "recording/tests/ProtocolFileBuilder.h"

namespace {

// Each test gets a fresh options store, no registered data-source classes and its own temporary
// station root; ErrorLog and WorkLogText read the UTF-16 text files under that root's sysdata
// area.
class WorkLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    initializeOptions();
    // Cleared on both ends, so fake sources registered by one test never reach the next.
    ClearDataSourceClasses();
  }
  void TearDown() override {
    finalizeOptions();
    ClearDataSourceClasses();
  }
  // Holds isSimulating at false for the whole fixture lifetime.
  ScopedGlobal noReplay{isSimulating, false};
  std::string ErrorLog() { return ReadUtf16File(root.sysdata("Error.log")); }
  std::string WorkLogText() { return ReadUtf16File(root.sysdata("zm_work.log")); }
  // Record types in file order, for comparing a whole file against an expected sequence in one
  // assertion.
  static std::vector<int> Types(const std::vector<ReadBackRecord>& recs) {
    std::vector<int> t;
    for (const auto& r : recs) t.push_back(r.hdr.wlType);
    return t;
  }

  TempStationRoot root;
};

TEST_F(WorkLoggerTest, EveryEventTypeIsRecordedWithItsLength) {
  FakeHWSource* src = nullptr;
  // src is filled in only once the hardware controller is built, which is why the null check comes
  // after the THardwareController line.
  RegisterFakeSources({"Local"}, &src);
  std::string fileName;
  {
    TWorkLogger log;
    log.BeginWork();
    fileName = log.LogFileName();
    THardwareController hw("", &log);
    ASSERT_NE(src, nullptr);
    src->tuner.TunerFrequency = 403'200'000;
    src->EmitTelemetry({10, -20, 30, -40});
    src->EmitTunerChange();
    THWVOLT_CTRL_LINE_RECORD line;
    line.Nominal = 12;
    line.index = 2;
    src->EmitPSU(&line);
    auto fft = std::make_unique<THWFFTDataRecord>();
    fft->FFTHDR.FFTCount = 1000;
    fft->FFTData[999] = 0xAB;
    src->EmitFFT(fft.get());
  }  // the logger writes what is queued before it closes the file
  EXPECT_EQ(std::filesystem::path(fileName).parent_path(), root.path() / "systemlogs");
  EXPECT_EQ(std::filesystem::path(fileName).extension(), ".zmsl");

  auto recs = ReadProtocolFile(fileName);
  ASSERT_EQ(Types(recs), (std::vector<int>{wlSystemInfo, wl_HAL_TELEMETRY, wl_HAL_TUNER_STATE,
                                           wl_HAL_PSULINES, wl_HAL_FFT}));
  // The FFT length is 44 header bytes plus FFTCount 1000, matching the offset 44 + 999 checked
  // below; telemetry is its four bytes.
  const int32_t lengths[] = {312, 4, 29, 33, 1044};
  for (std::size_t i = 0; i < recs.size(); ++i) {
    EXPECT_EQ(recs[i].hdr.unzipLen, lengths[i]) << i;
    EXPECT_EQ(recs[i].payload.size(), static_cast<std::size_t>(lengths[i])) << i;
    if (i > 0) {
      // Timestamps may repeat but must never go backwards.
      EXPECT_GE(recs[i].hdr.time, recs[i - 1].hdr.time);
    }
  }
  // Signed bytes come back as two's complement: -20 is 0xEC and -40 is 0xD8.
  EXPECT_EQ(recs[1].payload, (std::vector<uint8_t>{10, 0xEC, 30, 0xD8}));
  THardwareSSTunerState st;
  ASSERT_TRUE(ReadTunerState(recs[2].payload, st));
  EXPECT_EQ(st.TunerFrequency, 403'200'000);
  EXPECT_EQ(recs[4].payload[44 + 999], 0xAB);
  TWLRecordSysInfo info;
  ASSERT_TRUE(ReadSysInfo(recs[0].payload, info));
  EXPECT_FALSE(info.ComputerName.empty());
}

// With the writer held back, a burst larger than the 16 MiB queue loses the
// record that did not fit, and only that one.
TEST_F(WorkLoggerTest, BufferOverflowLosesOnlyTheRecordThatDidNotFit) {
  std::string fileName;
  {
    TWorkLogger log;  // threads not started: nothing drains the queue
    fileName = log.LogFileName();
    // Two 10 MiB records make 20 MiB, past the 16 MiB queue: the first fits, the second is
    // dropped, and the 2-byte one still fits beside the first.
    const std::vector<uint8_t> big(10 << 20, 0x11);
    log.LogData(big.data(), static_cast<int32_t>(big.size()), true, wl_HAL_TELEMETRY);
    log.LogData(big.data(), static_cast<int32_t>(big.size()), true, wl_HAL_FFT);
    const uint8_t small[] = {1, 2};
    log.LogData(small, 2, true, wl_HAL_TELEMETRY);
  }
  EXPECT_NE(ErrorLog().find("Logging buffer overflow"), std::string::npos);
  auto recs = ReadProtocolFile(fileName);
  ASSERT_EQ(Types(recs), (std::vector<int>{wlSystemInfo, wl_HAL_TELEMETRY, wl_HAL_TELEMETRY}));
  EXPECT_EQ(recs[1].payload.size(), 10u << 20);
  EXPECT_EQ(recs[2].payload, (std::vector<uint8_t>{1, 2}));
}

TEST_F(WorkLoggerTest, DeleteIfNoStartRemovesOnlyTheFileOfARunWithoutFlight) {
  struct Case {
    const char* name;
    bool option;
    bool flightStarted;
    bool fileStays;
  } cases[] = {
      {"option set, no flight", true, false, false},
      {"option set, flight started", true, true, true},
      {"option clear, no flight", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case sets the option before constructing the logger, because the expected result of
    // DeleteFileIfNoFlyed follows the option read at that point.
    Options->setBoolean("WorkLog.DeleteIfnoStart", c.option);
    std::string fileName;
    {
      TWorkLogger log;
      EXPECT_EQ(log.DeleteFileIfNoFlyed(), c.option);
      fileName = log.LogFileName();
      // WriteStartData marks the flight as started, and that is what keeps the file when the
      // option is set.
      if (c.flightStarted) {
        TStartDataStruct d;
        d.ProbeSerial = "123456";
        log.WriteStartData(d);
      }
    }
    EXPECT_EQ(std::filesystem::exists(fileName), c.fileStays);
    // Removes the log folder so the next case starts with no files left over from this one.
    std::filesystem::remove_all(root.path() / "systemlogs");
  }
  // Checked once after the loop: only the first case writes this line.
  EXPECT_NE(WorkLogText().find("Sonde not flown. Log file will be deleted"), std::string::npos);
}

TEST_F(WorkLoggerTest, NewFolderStartsANewFileAndQueuedRecordsStayInTheOldOne) {
  TWorkLogger log;
  const std::string first = log.LogFileName();
  const uint8_t bytes[] = {7, 7, 7};
  log.LogData(bytes, 3, true, wl_HAL_TELEMETRY);
  const std::string other = (root.path() / "other" / "logs").string();
  log.SetDir(other);
  const std::string second = log.LogFileName();
  EXPECT_EQ(std::filesystem::path(second).parent_path(), std::filesystem::path(other));
  EXPECT_EQ(Options->getstr("WorkLog.RootDir"), other + "/");
  EXPECT_NE(first, second);
  EXPECT_EQ(Types(ReadProtocolFile(first)), (std::vector<int>{wlSystemInfo, wl_HAL_TELEMETRY}));
  log.Flush();
  // The new file gets only its own system-info header; the telemetry stays in the first file.
  EXPECT_EQ(Types(ReadProtocolFile(second)), (std::vector<int>{wlSystemInfo}));
  // WrittenTypes holds only the system-info bit after the switch, so it describes the current
  // file, not the first one.
  EXPECT_EQ(log.WrittenTypes(), WorkLogTypeBit(wlSystemInfo));
}

TEST_F(WorkLoggerTest, FilesStartedInTheSameSecondDoNotOverwriteEachOther) {
  TWorkLogger log;
  std::vector<std::string> names{log.LogFileName()};
  for (int i = 0; i < 2; ++i) {
    // Reopening in the same folder, most likely within the same second, must still give a distinct
    // name each time: three names in all.
    log.SetDir(log.Dir());
    names.push_back(log.LogFileName());
  }
  log.Flush();
  std::sort(names.begin(), names.end());
  // After sorting, std::unique returns end only when no two names are equal.
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
  for (const auto& n : names) {
    EXPECT_TRUE(std::filesystem::exists(n)) << n;
    EXPECT_EQ(Types(ReadProtocolFile(n)), (std::vector<int>{wlSystemInfo})) << n;
  }
}

TEST_F(WorkLoggerTest, WithoutOptionsStoreNothingIsRecorded) {
  // Drops the options store before the logger exists, so it has no folder to write to.
  finalizeOptions();
  TWorkLogger log;
  EXPECT_EQ(log.LogFileName(), "");
  const uint8_t b[] = {1};
  log.LogData(b, 1, true, wl_HAL_TELEMETRY);
  log.Flush();
  EXPECT_FALSE(std::filesystem::exists(root.path() / "systemlogs"));
  // TearDown calls finalizeOptions, so the store is restored before the test ends.
  initializeOptions();  // for TearDown
}

}  // namespace

namespace {

TEST_F(WorkLoggerTest, WorkerThreadsAndTheMainThreadAreWatched) {
  TWorkLogger log;
  log.BeginWork();
  std::vector<std::string> names;
  // Elements is read under the watch's lock because BeginWork has already started the threads that
  // register in it.
  log.ThreadWatch.Lock();
  for (const auto& e : log.ThreadWatch.Elements) names.push_back(e.Description);
  log.ThreadWatch.Unlock();
  for (const char* n : {"TWorkLogger.WorkLogWriter", "TWorkLogger.ThreadWatch",
                        "TWorkLogger.SimulatorThread", "Main process thread"})
    EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
}

}  // namespace
