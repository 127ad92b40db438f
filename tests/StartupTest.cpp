// SPDX-License-Identifier: GPL-3.0-or-later
// The station program as a process: single instance, probe exit codes,
// shutdown on a stop signal, options kept across a start/stop cycle.
#include <gtest/gtest.h>
#include <signal.h>

#include "Options.h"
#include "ProcessRunner.h"
#include "TestSupport.h"

namespace {
using namespace std::chrono_literals;
constexpr auto kStartTimeout = 30s;  // generous: sanitizer builds start slowly
constexpr auto kStopTimeout = 30s;
constexpr int kProbeStatus = 777 & 0xFF;  // what the system keeps of exit code 777

class StationProcess : public ::testing::Test {
 protected:
  TempStationRoot root;
  std::vector<std::string> Args(std::vector<std::string> extra = {}) {
    std::vector<std::string> a{"-root", root.path().string(), "-nogui", "-nosplash"};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
  std::filesystem::path LockFile() { return root.sysdata("LockFile.zlf"); }
  std::string WorkLog() { return ReadUtf16File(root.sysdata("zm_work.log")); }
};
}  // namespace

TEST_F(StationProcess, StopSignalRunsTheFullShutdown) {
  ChildProcess p(BuiltProgram("ZaldekMeteo"), Args(), root.path() / "out.txt");
  ASSERT_TRUE(WaitFor([&] { return FileIsLocked(LockFile()); }, kStartTimeout));
  p.Signal(SIGTERM);
  auto r = p.Wait(kStopTimeout);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->exited);
  EXPECT_EQ(r->code, 0);
  std::string log = WorkLog();
  std::vector<std::string> order{">>>\r\n", "ZMeteo starting...", "ZMeteo shutdown...",
                                 "Saving options", "Shutdown done.", "<<<\r\n\r\n"};
  size_t pos = 0;
  for (const auto& line : order) {
    size_t at = log.find(line, pos);
    ASSERT_NE(at, std::string::npos) << "missing or out of order: " << line << "\n" << log;
    pos = at;
  }
  EXPECT_TRUE(std::filesystem::exists(root.sysdata("config.dat")));
  EXPECT_FALSE(FileIsLocked(LockFile()));
}

TEST_F(StationProcess, SecondInstanceExitsAtOnceWithZero) {
  ChildProcess first(BuiltProgram("ZaldekMeteo"), Args());
  ASSERT_TRUE(WaitFor([&] { return FileIsLocked(LockFile()); }, kStartTimeout));
  ChildProcess second(BuiltProgram("ZaldekMeteo"), Args(), root.path() / "second.txt");
  auto r2 = second.Wait(kStopTimeout);
  ASSERT_TRUE(r2.has_value()) << "second instance kept running";
  EXPECT_TRUE(r2->exited);
  EXPECT_EQ(r2->code, 0);
  EXPECT_TRUE(FileIsLocked(LockFile()));  // the first one still holds the lock
  first.Signal(SIGINT);
  auto r1 = first.Wait(kStopTimeout);
  ASSERT_TRUE(r1.has_value());
  EXPECT_EQ(r1->code, 0);
  // Only the first instance created the engine and saved its options.
  std::string log = WorkLog();
  size_t saves = 0;
  for (size_t at = log.find("Saving options success."); at != std::string::npos;
       at = log.find("Saving options success.", at + 1)) {
    ++saves;
  }
  EXPECT_EQ(saves, 1u);
}

TEST_F(StationProcess, ElevationProbeExitsWith777EvenBesideOtherSwitches) {
  for (auto extra : {std::vector<std::string>{"-ELEVATORRIGHTS"},
                     std::vector<std::string>{"-decoderK7-Neo", "-ELEVATORRIGHTS", "-p"}}) {
    ChildProcess p(BuiltProgram("ZaldekMeteo"), Args(extra));
    auto r = p.Wait(kStopTimeout);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->exited);
    EXPECT_EQ(r->code, kProbeStatus);
  }
  EXPECT_FALSE(std::filesystem::exists(LockFile()));  // the probe never touches the lock
}

TEST_F(StationProcess, OptionsSurviveAStartStopCycle) {
  {
    TOptions before("meteo");
    before.setstr("station.descript", "Тестовая станция");
    before.setflo("station.ecef_x", 2850123.25);
    before.setstr("EolExportPath", (root.path() / "eol").string() + "/");
    ASSERT_TRUE(before.Resaveoptions());
  }
  ChildProcess p(BuiltProgram("ZaldekMeteo"), Args());
  ASSERT_TRUE(WaitFor([&] { return FileIsLocked(LockFile()); }, kStartTimeout));
  p.Signal(SIGTERM);
  ASSERT_TRUE(p.Wait(kStopTimeout).has_value());
  TOptions after("meteo");
  EXPECT_EQ(after.getstr("station.descript"), "Тестовая станция");
  EXPECT_EQ(after.getflo("station.ecef_x"), 2850123.25);
  EXPECT_EQ(after.getstr("EolExportPath"), (root.path() / "eol").string() + "/");
}

TEST_F(StationProcess, DamagedOptionsFileStartsWithDefaultsAndIsKeptAsEvidence) {
  const std::string garbage = "\x01\x02garbage that is no options file\xFF";
  WriteFileBytes(root.sysdata("config.dat"), garbage);
  ChildProcess p(BuiltProgram("ZaldekMeteo"), Args());
  ASSERT_TRUE(WaitFor([&] { return FileIsLocked(LockFile()); }, kStartTimeout));
  p.Signal(SIGTERM);
  auto r = p.Wait(kStopTimeout);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->code, 0);
  EXPECT_EQ(ReadFileBytes(root.sysdata("config.bak")), garbage);
  EXPECT_NE(WorkLog().find("Shutdown done."), std::string::npos);
}
