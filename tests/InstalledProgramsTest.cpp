// SPDX-License-Identifier: GPL-3.0-or-later
// The installed programs work from a user's home: `cmake --install` of this
// build into a DESTDIR under /usr, as the Debian package lays it out, then
// the installed zmeteo simulates and decodes a short sounding and the
// installed station program replays it headless, with HOME pointing to a
// fresh folder and neither -root nor ZMETROOT. The geoid grid and the math
// library come from the installed folders, and the station folder goes to
// the user's data folder, never into the installed programs' folder (not
// even when the tests run as root, who could write there).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/StationPaths.h"
#include "core/tests/TestSupport.h"
#include "files/FlightFile.h"
#include "flight/GeoidCorrector.h"
#include "flight/MeteoDataRecords.h"
#include "tests/ProcessRunner.h"

namespace fs = std::filesystem;

namespace {
using namespace std::chrono_literals;
constexpr auto kInstallTimeout = 120s;
constexpr auto kRunTimeout = 120s;
constexpr int kFlightSeconds = 120;  // enough for a launch and a completed flight
constexpr const char* kPrefix = "/usr";
const std::string kNoGridWarning = "Warning: no geoid grid";

// Sets or unsets an environment variable for one scope; the old value comes
// back whatever the test did.
class TScopedEnv {
 public:
  TScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    Set(value);
  }
  ~TScopedEnv() { Set(saved_); }
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

 private:
  void Set(const std::optional<std::string>& value) {
    if (value)
      ::setenv(name_.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  std::string name_;
  std::optional<std::string> saved_;
};

// Holds an exclusive flock() on a file for one scope, waiting for it.
class TInstallLock {
 public:
  explicit TInstallLock(const fs::path& file)
      : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~TInstallLock() {
    if (fd_ >= 0) ::close(fd_);  // releases the lock
  }
  TInstallLock(const TInstallLock&) = delete;
  TInstallLock& operator=(const TInstallLock&) = delete;

 private:
  int fd_;
};

int Occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class InstalledPrograms : public ::testing::Test {
 protected:
  // One installation and one recording for the whole suite.
  static void SetUpTestSuite() {
    dir = new TempStationRoot;
    // Each test runs in a process of its own, and installing writes the
    // build's install manifest: one installation at a time.
    TInstallLock lock(fs::path(ZM_TEST_BUILD_DIR) / "zm_install_tests.lock");
    TScopedEnv destdir("DESTDIR", (dir->path() / "dest").string());
    ChildProcess install(ZM_TEST_CMAKE_COMMAND,
                         {"--install", ZM_TEST_BUILD_DIR, "--prefix", kPrefix},
                         dir->path() / "install.out");
    const auto r = install.Wait(kInstallTimeout);
    installed = r && r->exited && r->code == 0;
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(installed) << ReadFileBytes(dir->path() / "install.out");
    fs::create_directories(home);
  }

  // <DESTDIR><prefix>/<relative>
  static fs::path Installed(const std::string& relative) {
    return dir->path() / "dest" / (std::string(kPrefix).substr(1)) / relative;
  }
  static fs::path Program(const std::string& name) {
    return Installed(ZM_TEST_INSTALL_BINDIR) / name;
  }

  // Runs an installed program as a user would: from the home folder, HOME
  // set to it, nothing naming a station folder.
  int Run(const std::string& program, const std::vector<std::string>& args,
          const std::optional<std::string>& xdgDataHome = std::nullopt) {
    TScopedEnv h("HOME", home.string()), x("XDG_DATA_HOME", xdgDataHome),
        r("ZMETROOT", std::nullopt);
    std::error_code ec;
    const fs::path before = fs::current_path(ec);
    fs::current_path(home, ec);
    ChildProcess p(Program(program), args, root.path() / "run.out");
    const auto res = p.Wait(kRunTimeout);
    fs::current_path(before, ec);
    if (!res || !res->exited) return -1;
    return res->code;
  }
  std::string Output() { return ReadFileBytes(root.path() / "run.out"); }

  // A short sounding simulated by the installed zmeteo.
  fs::path Recording() {
    const fs::path rec = home / "sounding.zmsl";
    EXPECT_EQ(Run("zmeteo",
                  {"simulate", "-o", rec.string(), "--seconds", std::to_string(kFlightSeconds)}),
              0)
        << Output();
    return rec;
  }

  // The grid this build made (none without the source grid); the
  // installation carries it.
  static fs::path BuiltGrid() { return fs::path(ZM_TEST_PROGRAM_DATA_DIR) / kGeoidFileName; }

  // The flight decoded from the sounding: launched, completed, its heights
  // above sea level corrected by the installed grid.
  void ExpectACompletedFlightWithGeoidHeights(const fs::path& file) {
    TMeteoDataRecords flight;
    ASSERT_TRUE(FileImportMDRfromZMDF(flight, file.string(), false)) << file;
    EXPECT_GT(flight.FCollectStartTime, 0) << "no launch";
    ASSERT_GT(flight.Data.size(), 100u);
    const zpUniPacket& last = flight.Data.back();
    EXPECT_GT(last.HeightWgs84, 500);
    if (fs::is_regular_file(BuiltGrid())) {
      TWGS84EGMCorrector geoid(BuiltGrid());
      EXPECT_NEAR(
          last.HeightGeoid,
          last.HeightWgs84 - geoid.GetHeightCorrection(last.Latitude, last.Longitude, -1, true),
          0.5);
    }
  }

  // Nothing was ever written into the installed programs' folder.
  void ExpectProgramsFolderUntouched() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Program("").parent_path()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ZaldekMeteo", "sondesim", "zmeteo"}));
  }

  static TempStationRoot* dir;
  static bool installed;
  TempStationRoot root;
  const fs::path home = root.path() / "home";
};

TempStationRoot* InstalledPrograms::dir = nullptr;
bool InstalledPrograms::installed = false;

}  // namespace

// What the package holds, where the programs look for it.
TEST_F(InstalledPrograms, LayoutHasTheProgramsTheLibraryTheDataAndTheFileTypes) {
  for (const char* name : {"ZaldekMeteo", "zmeteo", "sondesim"}) {
    EXPECT_EQ(::access(Program(name).c_str(), X_OK), 0) << Program(name);
  }
  const fs::path bin = Program("").parent_path();
  EXPECT_TRUE(IsInstalledProgramDir(bin));
  const fs::path lib = Installed(ZM_TEST_INSTALL_PKGLIBDIR) / "ZMetMathLib.so";
  EXPECT_EQ(ProgramLibraryDirOf(bin) / "ZMetMathLib.so", lib);
  struct stat st {};
  ASSERT_EQ(::stat(lib.c_str(), &st), 0) << lib;
  // The loader refuses a library that group or others may change.
  EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0u);
  if (fs::is_regular_file(BuiltGrid())) {
    EXPECT_EQ(fs::file_size(Installed(ZM_TEST_INSTALL_DATADIR) / kGeoidFileName),
              fs::file_size(BuiltGrid()));
  }

  const std::string share = ZM_TEST_INSTALL_SHAREDIR;
  const std::string desktop = ReadFileBytes(Installed(share + "/applications/ZaldekMeteo.desktop"));
  EXPECT_NE(desktop.find("\nExec=" + std::string(kPrefix) + "/" + ZM_TEST_INSTALL_BINDIR +
                         "/ZaldekMeteo %f\n"),
            std::string::npos)
      << desktop;
  EXPECT_EQ(desktop.find("-root"), std::string::npos) << desktop;
  for (const char* ext : {"zmdf", "zmsl"}) {
    const std::string mime =
        ReadFileBytes(Installed(share + "/mime/packages/zaldekmeteo-" + std::string(ext) + ".xml"));
    EXPECT_NE(mime.find("application/x-zmeteo-" + std::string(ext)), std::string::npos) << mime;
  }
  EXPECT_TRUE(fs::is_regular_file(Installed(share + "/doc/zaldekmeteo/copyright")));
}

// zmeteo simulate and decode from a home folder: the grid of the installed
// data folder is found (no warning) and the flight is complete.
TEST_F(InstalledPrograms, ZmeteoSimulatesAndDecodesFromAHomeFolder) {
  const fs::path rec = Recording();
  const fs::path flight = home / "decoded.zmdf";
  ASSERT_EQ(Run("zmeteo", {"decode", rec.string(), "-o", flight.string()}), 0) << Output();
  const std::string out = Output();
  EXPECT_EQ(Occurrences(out, "launch:            not detected"), 0) << out;
  if (fs::is_regular_file(BuiltGrid())) {
    EXPECT_EQ(Occurrences(out, kNoGridWarning), 0) << out;
  }
  ExpectACompletedFlightWithGeoidHeights(flight);
  EXPECT_EQ(Run("zmeteo", {"info", flight.string()}), 0) << Output();
  ExpectProgramsFolderUntouched();
}

// The station program replays the sounding headless and saves the flight;
// its station folder is ~/.local/share/ZaldekMeteo, or ZaldekMeteo under
// XDG_DATA_HOME, and the working log says why once per start.
TEST_F(InstalledPrograms, StationProgramReplaysWithItsStationFolderInTheUsersDataFolder) {
  const fs::path rec = Recording();
  const fs::path bin = Program("").parent_path();
  struct Case {
    const char* label;
    std::optional<std::string> xdgDataHome;
    fs::path station;
  };
  const Case cases[] = {
      {"XDG_DATA_HOME unset", std::nullopt, home / ".local" / "share" / "ZaldekMeteo"},
      {"XDG_DATA_HOME set", (root.path() / "xdg").string(), root.path() / "xdg" / "ZaldekMeteo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path flight = home / "sounding.zmdf";
    fs::remove(flight);
    ASSERT_EQ(Run("ZaldekMeteo",
                  {"-nogui", "-nosplash", "-decoderK7-Neo", "-replay", rec.string(), "-replayspeed",
                   "0", "-exitonend"},
                  c.xdgDataHome),
              0)
        << Output();
    EXPECT_NE(Output().find("new station folder " + c.station.string()), std::string::npos)
        << Output();
    ExpectACompletedFlightWithGeoidHeights(flight);

    const std::string log = ReadUtf16File(c.station / "zmetsysdata" / "zm_work.log");
    EXPECT_EQ(Occurrences(log, "Station folder " + c.station.string() +
                                   " (the programs are installed in " + bin.string() + ")"),
              1)
        << log;
    if (fs::is_regular_file(BuiltGrid())) {
      EXPECT_EQ(
          Occurrences(log, "Geoid grid: " + (Installed(ZM_TEST_INSTALL_DATADIR) / kGeoidFileName)
                                                .lexically_normal()
                                                .string()),
          1)
          << log;
      EXPECT_EQ(Occurrences(log, kNoGridWarning), 0) << log;
    }
    // The math library of the installed library folder was bound.
    const std::string errors = ReadUtf16File(c.station / "zmetsysdata" / "Error.log");
    EXPECT_EQ(Occurrences(errors, "Zaldek math dll init error"), 0) << errors;
    // The flight went into the station's archive.
    bool filed = false;
    for (const auto& e : fs::recursive_directory_iterator(c.station / "archivefly"))
      filed = filed || e.path().extension() == ".zmdf";
    EXPECT_TRUE(filed);
  }
  ExpectProgramsFolderUntouched();
}
