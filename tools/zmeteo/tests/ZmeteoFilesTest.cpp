// SPDX-License-Identifier: GPL-3.0-or-later
// zmeteo and the files it reads and writes, run as a program: an output
// that names an input is refused before any work, the names printed are
// the names written, only regular files are read (a named pipe does not
// hang it), a file-size limit is a reported failure, a flight with values
// that are not numbers exports without "nan", and no temporary station
// folder outlives its run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "core/tests/TestSupport.h"
#include "files/FlightFile.h"
#include "flight/MeteoDataRecords.h"
#include "tests/ProcessRunner.h"

namespace fs = std::filesystem;

namespace {
using namespace std::chrono_literals;

// Counts newline characters only, so an output of "a\n" counts 1, while a last line without its
// newline is not counted.
std::size_t LineCount(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}
// Upper bound for one zmeteo run; the tests treat a run that has not ended by then as hung.
constexpr auto kRunTimeout = 300s;
// Time to wait for a run's temporary folder to appear; only a machine that
// is stuck takes that long.
constexpr auto kFolderTimeout = 120s;

struct TRunOptions {
  std::optional<rlim_t> fileSizeLimit;  // RLIMIT_FSIZE of the run, bytes
};

// The files of a folder with their bytes (folders as "<dir>").
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    // The run's own output file is rewritten by every run, so it is left out or no two snapshots
    // would match.
    if (name == "zmeteo.out") continue;
    // symlink_status does not follow the link, so a link to /dev/null or to a pipe is never opened
    // here.
    const auto st = fs::symlink_status(e.path());
    if (fs::is_symlink(st)) {
      files[name] = "<link " + fs::read_symlink(e.path()).string() + ">";
    } else if (fs::is_regular_file(st)) {
      files[name] = ReadFileBytes(e.path());
    } else {
      // Folders, pipes and devices are never read; opening a named pipe for reading would block
      // the test.
      files[name] = "<other>";
    }
  }
  return files;
}

// Prefix test: rfind at position 0 matches only names starting with "zmeteo-". Plain files with
// that prefix are included too, not only folders.
std::vector<fs::path> TempFolders(const fs::path& tmpdir) {
  std::vector<fs::path> found;
  for (const auto& e : fs::directory_iterator(tmpdir)) {
    if (e.path().filename().string().rfind("zmeteo-", 0) == 0) found.push_back(e.path());
  }
  return found;
}

class ZmeteoFiles : public ::testing::Test {
 protected:
  // A recording and its decoded flight, made once for all tests.
  static void SetUpTestSuite() {
    // Allocated with new so the recording and flight outlive each test's fixture;
    // TearDownTestSuite deletes it.
    shared_ = new TempStationRoot;
    const std::string rec = (shared_->path() / "r.zmsl").string();
    const auto out = shared_->path() / "setup.out";
    // Both setup runs write to setup.out, which is printed if either fails. Decode is given the
    // shared root as its station root.
    ChildProcess sim(BuiltProgram("zmeteo"),
                     {"simulate", "-o", rec, "--seconds", "120", "--ebn0", "20"}, out);
    auto r = sim.Wait(kRunTimeout);
    ASSERT_TRUE(r && r->exited && r->code == 0) << ReadFileBytes(out);
    ChildProcess dec(BuiltProgram("zmeteo"),
                     {"decode", rec, "-o", (shared_->path() / "f.zmdf").string(), "--root",
                      shared_->path().string()},
                     out);
    r = dec.Wait(kRunTimeout);
    ASSERT_TRUE(r && r->exited && r->code == 0) << ReadFileBytes(out);
  }
  static void TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(shared_, nullptr);
    // Each test works on its own copies, so links, replacements or new files made by one test
    // never reach the shared pair.
    fs::copy_file(shared_->path() / "r.zmsl", root.path() / "r.zmsl");
    fs::copy_file(shared_->path() / "f.zmdf", root.path() / "f.zmdf");
    // TMPDIR of every run points here, so temporary station folders can be listed and checked per
    // test.
    tmpdir = root.path() / "tmp";
    fs::create_directory(tmpdir);
  }

  std::optional<ProcessResult> Run(const std::vector<std::string>& args,
                                   const TRunOptions& options = {}) {
    // An empty result means the run did not end within kRunTimeout.
    auto child = Start(args, options);
    return child->Wait(kRunTimeout);
  }
  // Status of a run that ended by exit(); -1 otherwise.
  int Status(const std::vector<std::string>& args, const TRunOptions& options = {}) {
    auto r = Run(args, options);
    // -1 cannot be an exit status, so it stands for a signal or a run that never ended.
    return r && r->exited ? r->code : -1;
  }
  // Starts zmeteo with the test's "tmp" folder as its TMPDIR and, when
  // asked, a file-size limit, both set in this process only
  // while the child is started.
  std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& args,
                                      const TRunOptions& options = {}) {
    const char* oldTmp = std::getenv("TMPDIR");
    // The value is copied before setenv, because setenv may invalidate the pointer getenv
    // returned.
    const std::string saved = oldTmp ? oldTmp : "";
    setenv("TMPDIR", tmpdir.c_str(), 1);
    rlimit old{};
    // The current limit is always read, so the restore at 132 is unconditional and harmless when
    // no limit was set.
    getrlimit(RLIMIT_FSIZE, &old);
    if (options.fileSizeLimit) {
      // Only the soft limit is lowered; the hard limit stays as it was.
      rlimit limited = old;
      limited.rlim_cur = *options.fileSizeLimit;
      setrlimit(RLIMIT_FSIZE, &limited);
    }
    // The child inherits the environment and limits in force at this moment.
    auto child =
        std::make_unique<ChildProcess>(BuiltProgram("zmeteo"), args, root.path() / "zmeteo.out");
    // Restored at once so the test process itself never runs under the size limit. Writing past it
    // would raise SIGXFSZ here.
    setrlimit(RLIMIT_FSIZE, &old);
    if (oldTmp) {
      setenv("TMPDIR", saved.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    return child;
  }
  std::string Output() { return ReadFileBytes(root.path() / "zmeteo.out"); }
  std::string File(const std::string& name) { return (root.path() / name).string(); }

  // Shared by every test of the suite and owned through SetUpTestSuite/TearDownTestSuite; root and
  // tmpdir are fresh per test.
  static TempStationRoot* shared_;
  TempStationRoot root;
  fs::path tmpdir;
};

TempStationRoot* ZmeteoFiles::shared_ = nullptr;

}  // namespace

TEST_F(ZmeteoFiles, AnOutputThatNamesAnInputIsRefusedBeforeAnyWork) {
  fs::copy_file(File("f.zmdf"), File("out.txt"));  // a flight file named like a table
  fs::copy_file(File("f.zmdf"), File("t.info"));   // ... and like a telegram's header
  // A hard link has a different name but the same inode, so comparing paths alone would miss it.
  fs::create_hard_link(File("f.zmdf"), File("hard.kml"));
  fs::create_symlink(File("f.zmdf"), File("soft.TAE03"));
  // decode adds ".zmdf" to "-o rec", giving rec.zmdf. That name is a hard link to the recording
  // being decoded.
  fs::create_hard_link(File("r.zmsl"), File("rec.zmdf"));
  // Each case names an output that resolves to an input, either directly, after the format's
  // extension is added (-o out with txt gives out.txt), by default naming, through a link, or
  // through "tmp/..".
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {"export over its input",
       {"export", File("f.zmdf"), "--format", "txt", "-o", File("f.zmdf")},
       "would replace the input"},
      {"the extension added names the input",
       {"export", File("out.txt"), "--format", "txt", "-o", File("out")},
       "would replace the input"},
      {"the default name is the input",
       {"export", File("out.txt"), "--format", "txt"},
       "would replace the input"},
      {"a hard link of the input",
       {"export", File("f.zmdf"), "--format", "kml", "-o", File("hard")},
       "would replace the input"},
      {"a symbolic link to the input",
       {"export", File("f.zmdf"), "--format", "tae3", "-o", File("soft")},
       "would replace the input"},
      {"a telegram file is the input",
       {"export", File("t.info"), "--format", "eol", "-o", File("t")},
       "would replace the input"},
      {"decode over its recording",
       {"decode", File("r.zmsl"), "-o", File("r.zmsl")},
       "would replace the input"},
      {"decode over a link of its recording",
       {"decode", File("r.zmsl"), "-o", File("rec")},
       "would replace the input"},
      {"decode over its recording by another spelling",
       {"decode", File("r.zmsl"), "-o", (root.path() / "tmp" / ".." / "r.zmsl").string()},
       "would replace the input"},
      {"simulate: one file for two outputs",
       {"simulate", "-o", File("s.zmsl"), "--raw", File("./s.zmsl")},
       "is given for both -o and --raw"},
      {"simulate: a link of another output",
       {"simulate", "--raw", File("f.zmdf"), "--truth", File("hard.kml")},
       "is given for both --raw and --truth"},
  };
  for (const auto& c : cases) {
    // Taken per case so a failure shows which case wrote something.
    const auto before = Snapshot(root.path());
    // Status 2 is the refusal code; the single output line and the unchanged folder show nothing
    // was decoded or written first.
    EXPECT_EQ(Status(c.args), 2) << c.name << "\n" << Output();
    EXPECT_NE(Output().find(c.says), std::string::npos) << c.name << "\n" << Output();
    EXPECT_EQ(LineCount(Output()), 1u) << c.name << "\n" << Output();
    EXPECT_EQ(Snapshot(root.path()), before) << c.name;
  }
}

TEST_F(ZmeteoFiles, AnOutputThatIsNotAFileIsRefusedBeforeAnyWork) {
  fs::create_directory(File("folder.txt"));
  fs::create_directory(File("flight.zmdf"));
  // -o null with kml resolves to null.kml, and the link leads to a character device.
  fs::create_symlink("/dev/null", File("null.kml"));
  // Mode 0600 keeps the pipe private to the test user.
  ASSERT_EQ(::mkfifo(File("pipe.bpla").c_str(), 0600), 0);
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"export", File("f.zmdf"), "--format", "txt", "-o", File("folder")},
       "folder.txt is a folder, not a file that can be written"},
      {{"export", File("f.zmdf"), "--format", "kml", "-o", File("null")},
       "null.kml is a character device, not a file that can be written"},
      {{"export", File("f.zmdf"), "--format", "bpla", "-o", File("pipe")},
       "pipe.bpla is a named pipe, not a file that can be written"},
      {{"decode", File("r.zmsl"), "-o", File("flight")},
       "flight.zmdf is a folder, not a file that can be written"},
  };
  for (const auto& c : cases) {
    const auto before = Snapshot(root.path());
    EXPECT_EQ(Status(c.args), 2) << c.args[0] << "\n" << Output();
    EXPECT_NE(Output().find(c.says), std::string::npos) << Output();
    EXPECT_EQ(LineCount(Output()), 1u) << Output();
    EXPECT_EQ(Snapshot(root.path()), before) << c.says;
  }
  // Confirms /dev/null is a character device here, which the expected message about null.kml
  // relies on.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(ZmeteoFiles, ExportPrintsTheNamesItWrote) {
  const struct {
    const char* format;
    std::vector<std::string> names;
  } cases[] = {
      {"txt", {"out.txt"}},
      {"kml", {"out.kml"}},
      {"bpla", {"out.bpla"}},
      {"tae3", {"out.TAE03"}},
      {"eol", {"out.info", "out.tu", "out.crd"}},
  };
  for (const auto& c : cases) {
    const auto before = Snapshot(root.path());
    ASSERT_EQ(Status({"export", File("f.zmdf"), "--format", c.format, "-o", File("out")}), 0)
        << Output();
    // Built in the order the format writes its files; eol writes three: .info, .tu and .crd.
    std::string expected;
    for (const std::string& n : c.names) {
      expected += "exported " + File(n) + "\n";
      EXPECT_TRUE(fs::is_regular_file(File(n))) << n;
    }
    // The report lines, without the geoid grid's warning.
    std::string printed;
    std::istringstream in(Output());
    for (std::string line; std::getline(in, line);) {
      // Only "exported " lines are kept, so other lines such as warnings do not affect the
      // comparison.
      if (line.rfind("exported ", 0) == 0) printed += line + "\n";
    }
    EXPECT_EQ(printed, expected) << c.format;
    // The folder grows by exactly the named files, so no extra or leftover temporary file is
    // written. Every case uses a new extension, so none overwrites an earlier case's file.
    EXPECT_EQ(Snapshot(root.path()).size(), before.size() + c.names.size()) << c.format;
  }
}

TEST_F(ZmeteoFiles, OnlyRegularFilesAreRead) {
  // A named pipe has no writer, so opening it for reading would block forever. The run must reject
  // it by type first.
  ASSERT_EQ(::mkfifo(File("pipe.zmdf").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(File("pipe.zmsl").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(File("pipe.wav").c_str(), 0600), 0);
  fs::create_directory(File("folder.zmdf"));
  fs::create_directory(File("folder.raw"));
  // Reading /dev/zero never ends, so it too must be refused by type.
  fs::create_symlink("/dev/zero", File("zero.s8"));
  fs::create_symlink("/dev/null", File("null.zmdf"));
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"info", File("pipe.zmdf")}, "a named pipe, not a regular file"},
      {{"export", File("pipe.zmdf"), "--format", "kml"}, "a named pipe, not a regular file"},
      {{"decode", File("pipe.zmsl")}, "a named pipe, not a regular file"},
      {{"decode", File("pipe.wav")}, "a named pipe, not a regular file"},
      {{"info", File("folder.zmdf")}, "a folder, not a regular file"},
      {{"export", File("folder.zmdf"), "--format", "txt"}, "a folder, not a regular file"},
      {{"decode", File("folder.raw")}, "a folder, not a regular file"},
      {{"decode", File("zero.s8")}, "a character device, not a regular file"},
      {{"info", File("null.zmdf")}, "a character device, not a regular file"},
      {{"info", File("missing.zmdf")}, "no such file"},
  };
  for (const auto& c : cases) {
    const auto r = Run(c.args);
    // Without a result the run was still running at the timeout.
    ASSERT_TRUE(r.has_value()) << c.args[1] << " hangs";  // the child is killed
    // Exit 1 for an unreadable input, unlike 2 for a refused output.
    EXPECT_TRUE(r->exited && r->code == 1) << c.args[1] << "\n" << Output();
    EXPECT_NE(Output().find("cannot read " + c.args[1] + ": " + c.says), std::string::npos)
        << Output();
  }
}

TEST_F(ZmeteoFiles, AFileSizeLimitIsAReportedFailure) {
  // Far below the flight file and the recording, far above the logs.
  constexpr rlim_t kLimit = 32 * 1024;
  // The decoded flight must exceed the limit, or decode would succeed.
  ASSERT_GT(fs::file_size(File("f.zmdf")), kLimit);
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {"decode",
       {"decode", File("r.zmsl"), "-o", File("new.zmdf")},
       "cannot write " + File("new.zmdf")},
      {"simulate", {"simulate", "-o", File("new.zmsl"), "--seconds", "60"}, "cannot write"},
  };
  for (const auto& c : cases) {
    const auto before = Snapshot(root.path());
    TRunOptions limited;
    limited.fileSizeLimit = kLimit;
    const auto r = Run(c.args, limited);
    ASSERT_TRUE(r.has_value());
    // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which by default kills the process. An exit here
    // means the run turned it into a reported error. When not exited, code holds the signal.
    EXPECT_TRUE(r->exited) << c.name << " ended by signal " << r->code;
    EXPECT_EQ(r->code, 1) << c.name << "\n" << Output();
    // The system's text for EFBIG must reach the message.
    EXPECT_NE(Output().find("File too large"), std::string::npos) << Output();
    EXPECT_NE(Output().find(c.says), std::string::npos) << Output();
    // The partly written output must be removed too.
    EXPECT_EQ(Snapshot(root.path()), before) << c.name;  // no file, no temporary file
  }
  // The failed run must not leave its temporary station folder behind.
  EXPECT_TRUE(TempFolders(tmpdir).empty());
}

TEST_F(ZmeteoFiles, AFlightWithValuesThatAreNotNumbersExportsWithoutNan) {
  TMeteoDataRecords flight;
  std::string error;
  ASSERT_TRUE(FileImportMDRfromZMDF(flight, File("f.zmdf"), false, &error)) << error;
  // More than 20 packets, so indices 5 to 14 exist.
  ASSERT_GT(flight.Count(), 20);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (std::size_t i = 5; i < 15; ++i) {
    zpUniPacket& p = flight.Data[i];
    // Odd i gives NaN. Even i gives +inf when i%4 is nonzero (6, 10, 14) and -inf when it is zero
    // (8, 12).
    const double bad = i % 2 ? nan : (i % 4 ? inf : -inf);
    // i%5 picks the field pair. Over 5 to 14 each pair is hit twice, e.g. case 0 at i=5 (NaN) and
    // i=10 (+inf).
    switch (i % 5) {
      case 0:
        p.Latitude = bad;
        p.SRC.valTEMPgrad_radc = bad;
        break;
      case 1:
        p.Longitude = bad;
        p.SRC.valHUMpers = bad;
        break;
      case 2:
        p.HeightGeoid = bad;
        p.valPressure = bad;
        break;
      case 3:
        p.SRC.flytime = bad;
        p.SRC.SpecTime = bad;
        break;
      default:
        p.filtECEF_X_m = bad;
        p.Vwind = bad;
        break;
    }
  }
  // The station values are made bad too, so station fields in headers are covered.
  flight.FStation.Longitude = nan;
  flight.FStation.valPressure = inf;
  ASSERT_TRUE(FileExportMDRtoZMDF(flight, File("bad.zmdf"), &error)) << error;

  const struct {
    const char* format;
    std::vector<const char*> files;
  } cases[] = {
      {"txt", {"bad.txt"}},
      {"kml", {"bad.kml"}},
      {"bpla", {"bad.bpla"}},
      {"tae3", {"bad.TAE03"}},
      {"eol", {"e.info", "e.tu", "e.crd"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"export", File("bad.zmdf"), "--format", c.format};
    // eol gets -o e, giving e.info, e.tu and e.crd; the other formats take their default name from
    // bad.zmdf.
    if (std::string(c.format) == "eol") args.insert(args.end(), {"-o", File("e")});
    ASSERT_EQ(Status(args), 0) << c.format << "\n" << Output();
    for (const char* name : c.files) {
      std::string text = ReadFileBytes(File(name));
      ASSERT_FALSE(text.empty()) << name;
      // Lower-cased so "NaN", "NAN", "INF" and "-Inf" are all caught by the two searches.
      std::transform(text.begin(), text.end(), text.begin(),
                     [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
      EXPECT_EQ(text.find("nan"), std::string::npos) << name;
      EXPECT_EQ(text.find("inf"), std::string::npos) << name;
    }
  }
}

TEST_F(ZmeteoFiles, AStopSignalRemovesTheTemporaryStationFolder) {
  // A long input of silence (a sparse file: no disk used) keeps the decoder
  // busy far longer than the test waits.
  const int fd = ::open(File("silence.s8").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // 2 << 30 = 2147483648 bytes. ftruncate makes the file sparse, so it uses no disk but takes the
  // decoder longer than the test waits.
  ASSERT_EQ(::ftruncate(fd, off_t{2} << 30), 0);
  ::close(fd);
  // Each of these signals must lead to the same cleanup.
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    auto child = Start({"decode", File("silence.s8")});
    // The folder is in use once its owner lock is there.
    ASSERT_TRUE(WaitFor(
        [&] {
          for (const auto& f : TempFolders(tmpdir)) {
            // A folder exists before its lock does; the lock marks the run as actually using it.
            if (fs::exists(f / "owner.lock")) return true;
          }
          return false;
        },
        kFolderTimeout))
        << Output();
    child->Signal(sig);
    const auto r = child->Wait(kRunTimeout);
    ASSERT_TRUE(r.has_value());
    // The run must end by the signal itself, not by exit. code then holds the signal number.
    EXPECT_FALSE(r->exited) << "signal " << sig << ": exit status " << r->code;
    EXPECT_EQ(r->code, sig);
    // The folder of the run is gone even though the run was stopped.
    EXPECT_TRUE(TempFolders(tmpdir).empty()) << "signal " << sig;
    EXPECT_NE(Output().find("zmeteo: interrupted"), std::string::npos) << Output();
  }

  // Killed outright, the run cannot clean up: the next run does.
  auto child = Start({"decode", File("silence.s8")});
  // Exactly one folder is expected, because the loop above must have left none.
  ASSERT_TRUE(WaitFor(
      [&] {
        const auto folders = TempFolders(tmpdir);
        return folders.size() == 1 && fs::exists(folders[0] / "owner.lock");
      },
      kFolderTimeout));
  const fs::path killed = TempFolders(tmpdir)[0];
  child->Signal(SIGKILL);
  ASSERT_TRUE(child->Wait(kRunTimeout).has_value());
  // SIGKILL cannot be caught, so the folder remains.
  EXPECT_TRUE(fs::exists(killed));
  // Any later run, here info, clears folders of ended runs at start.
  ASSERT_EQ(Status({"info", File("f.zmdf")}), 0) << Output();
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(TempFolders(tmpdir).empty());
}

TEST_F(ZmeteoFiles, ANewRunRemovesOnlyFoldersOfEndedRuns) {
  // Ended: its lock is free. Running: the lock is held (here by the test).
  // Unknown: no lock file, or not a folder of this kind: left alone.
  for (const char* name : {"zmeteo-ended0", "zmeteo-runing", "zmeteo-nolock"}) {
    // Each folder holds a log file, so removal must take the whole tree.
    fs::create_directories(tmpdir / name / "zmetsysdata");
    WriteFileBytes(tmpdir / name / "zmetsysdata" / "zm_work.log", "log");
  }
  WriteFileBytes(tmpdir / "zmeteo-ended0" / "owner.lock", "");
  WriteFileBytes(tmpdir / "zmeteo-runing" / "owner.lock", "");
  WriteFileBytes(tmpdir / "zmeteo-afile0", "not a folder");
  fs::create_directories(tmpdir / "other-folder");
  WriteFileBytes(tmpdir / "other-folder" / "owner.lock", "");
  // The exclusive flock held by the test makes zmeteo-runing look like a folder in use while the
  // run checks it.
  const int held = ::open((tmpdir / "zmeteo-runing" / "owner.lock").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  ASSERT_EQ(Status({"info", File("f.zmdf")}), 0) << Output();
  ::close(held);
  EXPECT_FALSE(fs::exists(tmpdir / "zmeteo-ended0"));
  EXPECT_TRUE(fs::exists(tmpdir / "zmeteo-runing" / "zmetsysdata" / "zm_work.log"));
  EXPECT_TRUE(fs::exists(tmpdir / "zmeteo-nolock" / "zmetsysdata" / "zm_work.log"));
  EXPECT_TRUE(fs::exists(tmpdir / "zmeteo-afile0"));
  EXPECT_TRUE(fs::exists(tmpdir / "other-folder" / "owner.lock"));
  // The 3 are zmeteo-runing, zmeteo-nolock and the plain file zmeteo-afile0, which TempFolders
  // also matches. zmeteo-ended0 and the run's own folder are gone.
  EXPECT_EQ(TempFolders(tmpdir).size(), 3u);  // the run's own folder is gone
}
