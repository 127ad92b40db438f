// SPDX-License-Identifier: GPL-3.0-or-later
// The station program as a file manager runs it: "-REGEXT" associates the
// file types for the user of a throw-away home and ends with 777; a flight
// file as the first parameter is opened (a damaged one is reported and ends
// the program), a recording as the first parameter is replayed.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <map>

#include "core/tests/TestSupport.h"
#include "files/FileTypeRegistration.h"
#include "files/FlightFile.h"
#include "flight/MeteoDataRecords.h"
#include "tests/ProcessRunner.h"

namespace fs = std::filesystem;

namespace {
using namespace std::chrono_literals;
constexpr auto kTimeout = 60s;  // generous: sanitizer builds start slowly
constexpr int kProbeStatus = 777 & 0xFF;

// Sets environment variables for one scope and puts the old values back.
class ScopedEnv {
 public:
  void Set(const std::string& name, const char* value) {
    if (!saved_.count(name)) {
      const char* v = std::getenv(name.c_str());
      saved_[name] = {v ? v : "", v != nullptr};
    }
    if (value)
      setenv(name.c_str(), value, 1);
    else
      unsetenv(name.c_str());
  }
  ~ScopedEnv() {
    for (const auto& [name, old] : saved_) Set(name, old.second ? old.first.c_str() : nullptr);
  }

 private:
  std::map<std::string, std::pair<std::string, bool>> saved_;
};

class StationFromFileManager : public ::testing::Test {
 protected:
  void SetUp() override {
    home = root.path() / "home";
    fs::create_directories(home);
    env.Set("HOME", home.c_str());
    for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CURRENT_DESKTOP",
                          "XDG_DATA_DIRS", "DISPLAY", "WAYLAND_DISPLAY", "ZMETROOT"}) {
      env.Set(v, nullptr);
    }
  }
  // Runs the program to its end; its output is kept in out.txt.
  std::optional<ProcessResult> Run(const std::vector<std::string>& args) {
    ChildProcess p(BuiltProgram("ZaldekMeteo"), args, Out());
    return p.Wait(kTimeout);
  }
  fs::path Out() const { return root.path() / "out.txt"; }
  std::string WorkLog() const { return ReadUtf16File(root.sysdata("zm_work.log")); }
  bool LogHas(const std::string& text) const { return WorkLog().find(text) != std::string::npos; }
  // Stops a running station and expects a normal end.
  void Stop(ChildProcess& p) {
    p.Signal(SIGTERM);
    auto r = p.Wait(kTimeout);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->exited);
    EXPECT_EQ(r->code, 0);
  }

  TempStationRoot root;
  fs::path home;
  ScopedEnv env;
};

}  // namespace

TEST_F(StationFromFileManager, RegextAssociatesBothTypesAndExitsWith777) {
  auto r = Run({"-REGEXT", "-root", root.path().string()});
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->exited);
  EXPECT_EQ(r->code, kProbeStatus) << ReadFileBytes(Out());

  TFileTypeRegistrationEnv e;
  e.programPath = BuiltProgram("ZaldekMeteo").string();
  e.stationRoot = root.path().string();
  e.dataHome = (home / ".local/share").string();
  e.configHome = (home / ".config").string();
  EXPECT_TRUE(RegisteredFileTypeAll(e, false)) << ReadFileBytes(Out());
  // The probe never takes the single-instance lock.
  EXPECT_FALSE(fs::exists(root.sysdata("LockFile.zlf")));
}

TEST_F(StationFromFileManager, FailedRegistrationIsShownAndStillExitsWith777) {
  WriteFileBytes(home / ".local", "a file where a folder must be");
  auto r = Run({"-REGEXT", "-nogui", "-root", root.path().string()});
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->exited);
  EXPECT_EQ(r->code, kProbeStatus);
  const std::string out = ReadFileBytes(Out());
  EXPECT_NE(out.find("Ошибка регистрации типов файлов\n"), std::string::npos) << out;
  EXPECT_NE(out.find("cannot create"), std::string::npos) << out;
  EXPECT_TRUE(LogHas("Work::Extension register error: zmdf"));
}

TEST_F(StationFromFileManager, FlightFileGivenFirstIsOpened) {
#ifndef ZM_TEST_WITH_GUI
  GTEST_SKIP() << "the main window opens flight files; this build has none";
#endif
  const fs::path dir = root.path() / "полёты 'май' \"№2\"";
  fs::create_directories(dir);
  const fs::path flight = dir / "полёт 1.ZMDF";  // the extension in any letter case
  TMeteoDataRecords empty;
  std::string err;
  ASSERT_TRUE(FileExportMDRtoZMDF(empty, flight.string(), &err)) << err;

  ChildProcess p(BuiltProgram("ZaldekMeteo"),
                 {flight.string(), "-root", root.path().string(), "-nogui", "-nosplash"}, Out());
  ASSERT_TRUE(WaitFor([&] { return LogHas("Data file opened: " + flight.string()); }, kTimeout))
      << WorkLog();
  Stop(p);
}

TEST_F(StationFromFileManager, DamagedFlightFileIsReportedAndEndsTheProgram) {
#ifndef ZM_TEST_WITH_GUI
  GTEST_SKIP() << "the main window opens flight files; this build has none";
#endif
  const fs::path flight = root.path() / "damaged.zmdf";
  WriteFileBytes(flight, "ZMDF but nothing else");
  auto r = Run({flight.string(), "-root", root.path().string(), "-nogui", "-nosplash"});
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->exited);
  EXPECT_EQ(r->code, 1);
  const std::string out = ReadFileBytes(Out());
  EXPECT_NE(out.find("Не удалось открыть файл.\n" + flight.string() + ": "), std::string::npos)
      << out;
  EXPECT_TRUE(LogHas("Open data file failed: " + flight.string()));
  EXPECT_TRUE(LogHas("Shutdown done."));  // an orderly end, options saved
}

TEST_F(StationFromFileManager, RecordingGivenFirstIsReplayed) {
  const fs::path rec = root.path() / "запись 1.zmsl";
  {
    ChildProcess sim(BuiltProgram("zmeteo"), {"simulate", "-o", rec.string(), "--seconds", "5"},
                     root.path() / "sim.txt");
    auto r = sim.Wait(kTimeout);
    ASSERT_TRUE(r && r->exited && r->code == 0) << ReadFileBytes(root.path() / "sim.txt");
  }
  ChildProcess p(BuiltProgram("ZaldekMeteo"),
                 {rec.string(), "-root", root.path().string(), "-nogui", "-nosplash"}, Out());
  ASSERT_TRUE(WaitFor([&] { return LogHas("Replay started: " + rec.string()); }, kTimeout))
      << WorkLog();
  Stop(p);
}
