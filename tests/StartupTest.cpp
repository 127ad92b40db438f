// SPDX-License-Identifier: GPL-3.0-or-later
// The station program as a process: single instance, probe exit codes,
// shutdown on a stop signal, options kept across a start/stop cycle, the
// command line checked before anything starts, a station folder that
// cannot be used, a new one, the options' good copy and the leftovers of
// interrupted saves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "core/Options.h"
#include "core/tests/TestSupport.h"
#include "tests/ProcessRunner.h"

namespace fs = std::filesystem;

namespace {
using namespace std::chrono_literals;
// Each WaitFor below polls every 10 ms up to this limit; StartAndStop uses it twice in a row, once
// for the lock and once for the work log line.
constexpr auto kStartTimeout = 30s;  // generous: sanitizer builds start slowly
constexpr auto kStopTimeout = 30s;
// ProcessResult keeps only the low 8 bits of the exit status: 777 is 0x309, so the tests expect
// 0x09, that is 9.
constexpr int kProbeStatus = 777 & 0xFF;  // what the system keeps of exit code 777

// Each test gets its own TempStationRoot, so lock file, work log, options and output never carry
// over between tests.
class StationProcess : public ::testing::Test {
 protected:
  TempStationRoot root;
  // The fixed switches come first and extra after, so a test passing its own "-root" puts it last;
  // the tests that name another station expect that later folder to be used.
  std::vector<std::string> Args(std::vector<std::string> extra = {}) {
    std::vector<std::string> a{"-root", root.path().string(), "-nogui", "-nosplash"};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
  std::filesystem::path LockFile() { return root.sysdata("LockFile.zlf"); }
  // The log is read again on every call, so a polling condition sees lines the running program has
  // just added.
  std::string WorkLog() { return ReadUtf16File(root.sysdata("zm_work.log")); }
  fs::path Out() const { return root.path() / "out.txt"; }
  std::string Output() const { return ReadFileBytes(Out()); }
  // Runs the program to its end with the fixture's switches and extra.
  std::optional<ProcessResult> Run(std::vector<std::string> extra) {
    ChildProcess p(BuiltProgram("ZaldekMeteo"), Args(std::move(extra)), Out());
    return p.Wait(kStopTimeout);
  }
  // Starts the program, waits until it holds its lock and stops it.
  void StartAndStop(std::vector<std::string> extra = {}) {
    ChildProcess p(BuiltProgram("ZaldekMeteo"), Args(std::move(extra)), Out());
    // Its ASSERTs only leave this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
    // the test too.
    ASSERT_TRUE(WaitFor([&] { return FileIsLocked(LockFile()); }, kStartTimeout)) << Output();
    // The start is over once the engine exists (the lock comes before it).
    ASSERT_TRUE(
        WaitFor([&] { return WorkLog().find("DataDecoder.Create done") != std::string::npos; },
                kStartTimeout));
    // Sent only once the engine exists, so the stop always runs through a completed start.
    p.Signal(SIGTERM);
    auto r = p.Wait(kStopTimeout);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->exited);
    EXPECT_EQ(r->code, 0) << Output();
  }
};

// The lines a run wrote (stdout and stderr together), without Qt's notes.
std::vector<std::string> Lines(const std::string& text) {
  // Splits on '\n' and keeps any '\r'. A trailing newline adds no empty line: "a\nb\n" gives at=0
  // → "a", at=2 → "b", then at=4 equals the size and the loop ends. An empty line in the middle is
  // kept.
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // rfind with position 0 only tests the prefix, dropping the lines Qt prints on its own.
    if (line.rfind("QStandardPaths:", 0) != 0) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}
}  // namespace

TEST_F(StationProcess, StopSignalRunsTheFullShutdown) {
  ChildProcess p(BuiltProgram("ZaldekMeteo"), Args(), root.path() / "out.txt");
  // Only the lock is awaited here, so the stop may come before the engine exists; the full
  // shutdown must still run.
  ASSERT_TRUE(WaitFor([&] { return FileIsLocked(LockFile()); }, kStartTimeout));
  p.Signal(SIGTERM);
  auto r = p.Wait(kStopTimeout);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->exited);
  EXPECT_EQ(r->code, 0);
  std::string log = WorkLog();
  // Each search starts where the previous entry was found, so an entry that is present but earlier
  // than its predecessor fails as out of order.
  std::vector<std::string> order{">>>\r\n",        "ZMeteo starting...", "ZMeteo shutdown...",
                                 "Saving options", "Shutdown done.",     "<<<\r\n\r\n"};
  size_t pos = 0;
  for (const auto& line : order) {
    size_t at = log.find(line, pos);
    ASSERT_NE(at, std::string::npos) << "missing or out of order: " << line << "\n" << log;
    pos = at;
  }
  // The options save during shutdown is what leaves config.dat behind.
  EXPECT_TRUE(std::filesystem::exists(root.sysdata("config.dat")));
  // After the exit the flock is gone, not merely the process.
  EXPECT_FALSE(FileIsLocked(LockFile()));
}

TEST_F(StationProcess, SecondInstanceExitsAtOnceWithZero) {
  // No output file: only the second instance's output is read.
  ChildProcess first(BuiltProgram("ZaldekMeteo"), Args());
  ASSERT_TRUE(WaitFor([&] { return FileIsLocked(LockFile()); }, kStartTimeout));
  ChildProcess second(BuiltProgram("ZaldekMeteo"), Args(), root.path() / "second.txt");
  auto r2 = second.Wait(kStopTimeout);
  ASSERT_TRUE(r2.has_value()) << "second instance kept running";
  EXPECT_TRUE(r2->exited);
  EXPECT_EQ(r2->code, 0);
  EXPECT_TRUE(FileIsLocked(LockFile()));  // the first one still holds the lock
  // SIGINT is a stop signal too and must also end with status 0.
  first.Signal(SIGINT);
  auto r1 = first.Wait(kStopTimeout);
  ASSERT_TRUE(r1.has_value());
  EXPECT_EQ(r1->code, 0);
  // Only the first instance created the engine and saved its options.
  std::string log = WorkLog();
  // Both instances share one root and so one work log; each "Saving options success." counts once,
  // and the search moves one past each match.
  size_t saves = 0;
  for (size_t at = log.find("Saving options success."); at != std::string::npos;
       at = log.find("Saving options success.", at + 1)) {
    ++saves;
  }
  EXPECT_EQ(saves, 1u);
}

TEST_F(StationProcess, ElevationProbeExitsWith777EvenBesideOtherSwitches) {
  // The probe switch must win whether alone or between other switches, before or after them.
  for (auto extra : {std::vector<std::string>{"-ELEVATORRIGHTS"},
                     std::vector<std::string>{"-decoderK7-Neo", "-ELEVATORRIGHTS", "-p"}}) {
    ChildProcess p(BuiltProgram("ZaldekMeteo"), Args(extra));
    auto r = p.Wait(kStopTimeout);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->exited);
    EXPECT_EQ(r->code, kProbeStatus);
  }
  // Checks existence, not the lock: the probe ends before the lock file is ever made.
  EXPECT_FALSE(std::filesystem::exists(LockFile()));  // the probe never touches the lock
}

TEST_F(StationProcess, OptionsSurviveAStartStopCycle) {
  {
    // Scoped so this TOptions is destroyed before the program starts and reads the saved file.
    TOptions before("meteo");
    // A Cyrillic value checks that non-ASCII text survives the load and save.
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
  // 2850123.25 is exact in binary, so exact equality holds as long as the value round-trips
  // unchanged.
  EXPECT_EQ(after.getflo("station.ecef_x"), 2850123.25);
  // The trailing "/" must be kept as written.
  EXPECT_EQ(after.getstr("EolExportPath"), (root.path() / "eol").string() + "/");
}

TEST_F(StationProcess, DamagedOptionsFileStartsWithDefaultsAndIsKeptAsEvidence) {
  // The bytes 0x01, 0x02 and 0xFF make the file unreadable as options.
  const std::string garbage = "\x01\x02garbage that is no options file\xFF";
  WriteFileBytes(root.sysdata("config.dat"), garbage);
  ChildProcess p(BuiltProgram("ZaldekMeteo"), Args());
  ASSERT_TRUE(WaitFor([&] { return FileIsLocked(LockFile()); }, kStartTimeout));
  p.Signal(SIGTERM);
  auto r = p.Wait(kStopTimeout);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->code, 0);
  // The unreadable file is kept byte for byte as config.bak, and the start still reaches a normal
  // shutdown.
  EXPECT_EQ(ReadFileBytes(root.sysdata("config.bak")), garbage);
  EXPECT_NE(WorkLog().find("Shutdown done."), std::string::npos);
}

TEST_F(StationProcess, ValuesThatCannotBeUsedAreRefusedWithStatus2) {
  const struct {
    const char* label;
    std::vector<std::string> extra;
    const char* reason;  // part of the one line
  } cases[] = {
      {"negative speed", {"-replay", "r.zmsl", "-replayspeed", "-5"}, "from 0.1 to 1000"},
      {"speed not a number", {"-replay", "r.zmsl", "-replayspeed", "abc"}, "not \"abc\""},
      {"vanishing speed", {"-replay", "r.zmsl", "-replayspeed", "1e-300"}, "from 0.1 to 1000"},
      {"speed without value", {"-replay", "r.zmsl", "-replayspeed"}, "the value is missing"},
      {"replay without file", {"-replay"}, "-replay needs the recording"},
      {"root without folder", {"-root"}, "-root needs the station folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto r = Run(c.extra);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->exited);
    EXPECT_EQ(r->code, 2);
    const std::vector<std::string> lines = Lines(Output());
    // Exactly one line once Qt's notes are dropped: the refusal and nothing else.
    ASSERT_EQ(lines.size(), 1u) << Output();
    EXPECT_EQ(lines[0].rfind("ZaldekMeteo: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
    // The lock file does not even exist, so these values are checked before the station folder is
    // used.
    EXPECT_FALSE(fs::exists(LockFile()));  // nothing was started
  }
}

TEST_F(StationProcess, UnknownSwitchIsNamedInOneLine) {
  const struct {
    std::vector<std::string> extra;
    const char* line;
  } cases[] = {
      {{"-frobnicate"}, "ZaldekMeteo: unknown switch -frobnicate ignored (see -help)"},
      {{"-EOLTCPEnable", "5000"},
       "ZaldekMeteo: -EOLTCPEnable is not available in this version; ignored"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> extra = c.extra;
    // The probe makes the run end with status 9 right after the warning, so no station starts.
    extra.push_back("-ELEVATORRIGHTS");  // ends the run at once once the line is out
    auto r = Run(extra);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->code, kProbeStatus);
    // The whole output is compared, so the warning must be the only line.
    EXPECT_EQ(Lines(Output()), std::vector<std::string>{c.line});
  }
}

TEST_F(StationProcess, StationFolderThatCannotBeUsedEndsWithItsReason) {
  // With effective uid 0 the 0555 mode does not stop writes, so the read-only case could not fail
  // and is skipped.
  const bool privileged = ::geteuid() == 0;  // writes in read-only folders too
  const struct {
    const char* label;
    std::function<fs::path(const fs::path& dir)> make;  // gives the "-root"
    const char* reason;
    bool needsUnprivileged;
  } cases[] = {
      {"-root names a file",
       [](const fs::path& d) {
         WriteFileBytes(d / "station", "a file");
         return d / "station";
       },
       "is not a folder", false},
      {"zmetsysdata is a file",
       [](const fs::path& d) {
         fs::create_directories(d / "station");
         WriteFileBytes(d / "station" / "zmetsysdata", "a file");
         return d / "station";
       },
       "zmetsysdata is not a folder", false},
      {"the lock file is a folder",
       [](const fs::path& d) {
         fs::create_directories(d / "station" / "zmetsysdata" / "LockFile.zlf");
         return d / "station";
       },
       "LockFile.zlf", false},
      {"read-only station folder",
       [](const fs::path& d) {
         fs::create_directories(d / "station" / "zmetsysdata");
         ::chmod((d / "station" / "zmetsysdata").c_str(), 0555);
         return d / "station";
       },
       "cannot write in", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.needsUnprivileged && privileged) continue;  // root writes there anyway
    // Each case gets its own folder case1, case2, … so leftovers of one case cannot affect the
    // next.
    const fs::path dir = root.path() / ("case" + std::to_string(++n));
    fs::create_directories(dir);
    const fs::path station = c.make(dir);
    // The directory mode is set back to 0755 next so the temporary root can be removed; in cases
    // where zmetsysdata is missing, chmod's failure is ignored.
    auto r = Run({"-root", station.string()});
    ::chmod((station / "zmetsysdata").c_str(), 0755);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->exited);
    // A folder that cannot be used ends with status 1, unlike the status 2 for refused switches,
    // and the line names the folder given.
    EXPECT_EQ(r->code, 1);
    const std::vector<std::string> lines = Lines(Output());
    ASSERT_EQ(lines.size(), 1u) << Output();
    EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(station.string()), std::string::npos) << lines[0];
  }
}

TEST_F(StationProcess, NewStationFolderIsAnnouncedCreatedAndNoError) {
  // Neither "new" nor "station" exists yet; the program has to create both.
  const fs::path station = root.path() / "new" / "station";
  std::vector<std::string> extra = {"-root", station.string()};
  {
    ChildProcess p(BuiltProgram("ZaldekMeteo"), Args(extra), Out());
    const fs::path lock = station / "zmetsysdata" / "LockFile.zlf";
    ASSERT_TRUE(WaitFor([&] { return FileIsLocked(lock); }, kStartTimeout)) << Output();
    p.Signal(SIGTERM);
    auto r = p.Wait(kStopTimeout);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->code, 0);
  }
  // Read after the first ChildProcess is destroyed, so its output is complete.
  EXPECT_EQ(Lines(Output()),
            std::vector<std::string>{"ZaldekMeteo: new station folder " + station.string()});
  // The first shutdown's options save wrote config.dat.
  ASSERT_TRUE(fs::is_regular_file(station / "zmetsysdata" / "config.dat"));
  // No options yet is no error.
  const std::string log = ReadUtf16File(station / "zmetsysdata" / "zm_work.log");
  EXPECT_EQ(log.find("Options file corupt"), std::string::npos) << log;
  EXPECT_EQ(ReadUtf16File(station / "zmetsysdata" / "Error.log").find("Options file corupt"),
            std::string::npos);
  // The second start finds its station: nothing to announce.
  ChildProcess p(BuiltProgram("ZaldekMeteo"), Args(extra), Out());
  ASSERT_TRUE(WaitFor([&] { return FileIsLocked(station / "zmetsysdata" / "LockFile.zlf"); },
                      kStartTimeout));
  p.Signal(SIGTERM);
  ASSERT_TRUE(p.Wait(kStopTimeout).has_value());
  // Same output file as the first run: this check expects it to hold only the second run's lines.
  EXPECT_TRUE(Lines(Output()).empty()) << Output();
}

TEST_F(StationProcess, SecondStartWithAFileSaysTheFileWasNotOpened) {
  // Cyrillic names check that the path is repeated intact in the message.
  const fs::path recording = root.path() / "запись.zmsl";
  const fs::path flight = root.path() / "полёт.zmdf";
  // The contents are junk, since the second start must not open either file.
  WriteFileBytes(recording, "not read by the second start");
  WriteFileBytes(flight, "not read by the second start");
  ChildProcess first(BuiltProgram("ZaldekMeteo"), Args(), root.path() / "first.txt");
  ASSERT_TRUE(WaitFor([&] { return FileIsLocked(LockFile()); }, kStartTimeout));
  const struct {
    const char* label;
    std::vector<std::string> args;
    int code;
    std::string file;  // named as not opened
  } cases[] = {
      {"-replay", Args({"-replay", recording.string()}), 1, recording.string()},
      {"a recording first",
       {recording.string(), "-root", root.path().string(), "-nogui"},
       1,
       recording.string()},
      {"a flight first",
       {flight.string(), "-root", root.path().string(), "-nogui"},
       1,
       flight.string()},
      {"no file", Args(), 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ChildProcess second(BuiltProgram("ZaldekMeteo"), c.args, Out());
    auto r = second.Wait(kStopTimeout);
    ASSERT_TRUE(r.has_value()) << "the second start kept running";
    EXPECT_TRUE(r->exited);
    EXPECT_EQ(r->code, c.code);
    if (c.file.empty()) {
      EXPECT_TRUE(Lines(Output()).empty()) << Output();
    } else {
      EXPECT_EQ(Lines(Output()), std::vector<std::string>{"ZaldekMeteo: the running instance was "
                                                          "raised; " +
                                                          c.file + " was not opened"});
    }
  }
  // The first instance is stopped only after all second starts, so each found it holding the lock.
  first.Signal(SIGTERM);
  ASSERT_TRUE(first.Wait(kStopTimeout).has_value());
}

TEST_F(StationProcess, DamagedOptionsNeverReplaceTheGoodBackup) {
  std::string good;
  {
    TOptions before("meteo");
    before.setstr("station.descript", "Хорошая копия");
    ASSERT_TRUE(before.Resaveoptions());
    // The bytes of a good save become the backup that each case restores.
    good = ReadFileBytes(root.sysdata("config.dat"));
  }
  const struct {
    const char* label;
    std::function<void(const fs::path& cfg)> damage;
    bool keptAsDamaged;
  } cases[] = {
      {"garbage", [](const fs::path& cfg) { WriteFileBytes(cfg, "garbage"); }, true},
      {"a folder", [](const fs::path& cfg) { fs::create_directories(cfg / "inside"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // remove_all because the folder case leaves config.dat as a directory.
    fs::remove_all(root.sysdata("config.dat"));
    // Cleared so each case's check sees only its own damaged copy.
    fs::remove(root.sysdata("config.dat.damaged"));
    WriteFileBytes(root.sysdata("config.bak"), good);
    c.damage(root.sysdata("config.dat"));
    ASSERT_NO_FATAL_FAILURE(StartAndStop());
    EXPECT_EQ(ReadFileBytes(root.sysdata("config.bak")), good);
    EXPECT_NE(WorkLog().find("Options file corupt. Loading backup ..."), std::string::npos);
    if (c.keptAsDamaged) {
      EXPECT_EQ(ReadFileBytes(root.sysdata("config.dat.damaged")), "garbage");
      // After loading the backup and saving at shutdown, the good value is back in the options.
      EXPECT_EQ(TOptions("meteo").getstr("station.descript"), "Хорошая копия");
    } else {
      // A folder is not renamed like a damaged file; it stays in place, and the backup is still
      // untouched.
      EXPECT_TRUE(fs::is_directory(root.sysdata("config.dat") / "inside"));
    }
  }
}

TEST_F(StationProcess, LeftoversOfInterruptedSavesAreRemovedAtStart) {
  const fs::path logs = root.path() / "systemlogs";
  const fs::path month = root.path() / "archivefly" / "2024.05 (May)";
  fs::create_directories(logs);
  fs::create_directories(month);
  // A process id beyond any the system hands out: its writer is gone.
  const std::vector<fs::path> leftovers = {root.sysdata("config.dat.tmp"),
                                           logs / "2024.05.17_11-30-00.zmsl.part",
                                           month / "2024.05.17. Fri 11-30-00.zmdf.4194305.0.tmp"};
  // Kept: a .tmp without the save pattern, the finished recording and flight, and a matching name
  // outside the archive folders.
  const std::vector<fs::path> kept = {logs / "notes.tmp", logs / "2024.05.17_11-30-00.zmsl",
                                      month / "2024.05.17. Fri 11-30-00.zmdf",
                                      root.path() / "other.zmdf.4194305.0.tmp"};
  for (const auto& f : leftovers) WriteFileBytes(f, "cut short");
  for (const auto& f : kept) WriteFileBytes(f, "kept");
  ASSERT_NO_FATAL_FAILURE(StartAndStop());
  for (const auto& f : leftovers) {
    EXPECT_FALSE(fs::exists(f)) << f;
    // Each removal is logged with the file's full path.
    EXPECT_NE(WorkLog().find("Removed the temporary file of an interrupted save: " + f.string()),
              std::string::npos);
  }
  for (const auto& f : kept) EXPECT_EQ(ReadFileBytes(f), "kept") << f;
}
