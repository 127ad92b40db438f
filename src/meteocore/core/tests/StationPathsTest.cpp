// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "core/StationPaths.h"
#include "core/tests/TestSupport.h"

// TempStationRoot points the station root at its folder, and removing zmetsysdata checks that
// EnsureSysDataDir creates it again.
TEST(StationPaths, SysDataFolderIsCreatedUnderTheRoot) {
  TempStationRoot root;
  std::filesystem::remove_all(root.sysdata());
  EXPECT_TRUE(EnsureSysDataDir());
  EXPECT_TRUE(std::filesystem::is_directory(root.path() / "zmetsysdata"));
  EXPECT_EQ(SysDataPath("config.dat"), root.path() / "zmetsysdata" / "config.dat");
}

TEST(StationPaths, ProgramDataFolderSitsBesideTheExecutablesFolder) {
  // An empty path restores the default, which is derived from the executable's folder.
  SetProgramDataDir({});
  EXPECT_EQ(ProgramDataDir(), ExecutableDir().parent_path() / "share" / "zaldekmeteo");
  SetProgramDataDir("/opt/zm-data");
  EXPECT_EQ(ProgramDataDir(), std::filesystem::path("/opt/zm-data"));
  // The default is restored so that later tests do not see "/opt/zm-data".
  SetProgramDataDir({});
}

TEST(StationPaths, DataFileFoundInStationFolderFirstThenProgramData) {
  TempStationRoot root;
  const auto station = root.sysdata("grid.dat");
  const auto program = root.programdata("grid.dat");
  // The station's own copy is searched before the program data copy.
  ASSERT_EQ(DataFileCandidates("grid.dat"), (std::array{station, program}));
  // The program data folder is created so that the file writes in the loop succeed.
  std::filesystem::create_directories(root.programdata());
  struct Case {
    const char* label;
    bool inStation, inProgram;
    std::filesystem::path expected;
  };
  const Case cases[] = {
      {"nowhere", false, false, {}},
      {"program data only", false, true, program},
      {"station folder only", true, false, station},
      {"both: the station's own wins", true, true, station},
  };
  // Both copies are removed first, so each case starts with only its own files.
  for (const auto& c : cases) {
    std::filesystem::remove(station);
    std::filesystem::remove(program);
    if (c.inStation) WriteFileBytes(station, "s");
    if (c.inProgram) WriteFileBytes(program, "p");
    // When the file is in neither place, FindDataFile returns an empty path.
    EXPECT_EQ(FindDataFile("grid.dat"), c.expected) << c.label;
  }
}

// The station folder a program takes without "-root": every rule on both
// sides. The home and data-home values are what the process found.
TEST(StationPaths, StationFolderChoiceFollowsSwitchEnvironmentProgramFolderThenUserData) {
  using Source = TStationRootSource;
  const std::filesystem::path bin = "/opt/zm/bin";
  // Each row gives the inputs and the expected root, its source, and whether a note is produced.
  struct Case {
    const char* label;
    bool rootSwitch;
    std::string zmetroot;
    bool writable, installed;
    std::string xdgDataHome, home;
    std::filesystem::path expected;
    Source source;
    bool noted;  // the working log is told why
  };
  // The precedence is -root, then ZMETROOT, then a writable program folder that is not an
  // installed tree, then the user data folder, and finally the program folder again. For example,
  // with no XDG_DATA_HOME and home "/home/u", the root goes under "/home/u/.local/share".
  const Case cases[] = {
      {"-root wins over everything", true, "/env", false, true, "/xdg", "/home/u", "/switch",
       Source::RootSwitch, false},
      {"ZMETROOT next", false, "/env", false, true, "/xdg", "/home/u", "/env", Source::Environment,
       false},
      {"a writable build folder", false, "", true, false, "/xdg", "/home/u", bin,
       Source::ProgramFolder, false},
      {"an unwritable folder: XDG_DATA_HOME", false, "", false, false, "/xdg", "/home/u",
       "/xdg/ZaldekMeteo", Source::UserDataFolder, true},
      {"installed, writable for root all the same", false, "", true, true, "/xdg", "/home/u",
       "/xdg/ZaldekMeteo", Source::UserDataFolder, true},
      {"no XDG_DATA_HOME: ~/.local/share", false, "", false, true, "", "/home/u",
       "/home/u/.local/share/ZaldekMeteo", Source::UserDataFolder, true},
      {"a relative XDG_DATA_HOME is ignored", false, "", false, true, "rel/data", "/home/u",
       "/home/u/.local/share/ZaldekMeteo", Source::UserDataFolder, true},
      {"no home at all: the program's folder stays", false, "", false, true, "", "", bin,
       Source::ProgramFolder, true},
      {"a relative home counts as none", false, "", false, true, "", "home/u", bin,
       Source::ProgramFolder, true},
  };
  for (const auto& c : cases) {
    TStationRootInputs in;
    in.zmetroot = c.zmetroot;
    in.programDir = bin;
    in.programDirWritable = c.writable;
    in.programDirInstalled = c.installed;
    in.xdgDataHome = c.xdgDataHome;
    in.home = c.home;
    // "-nogui" appears in both command lines, which shows that other switches do not disturb the
    // choice.
    const char* withSwitch[] = {"prog", "-root", "/switch", "-nogui"};
    const char* without[] = {"prog", "-nogui"};
    const TStationRootChoice got =
        c.rootSwitch ? ChooseStationRoot(4, withSwitch, in) : ChooseStationRoot(2, without, in);
    EXPECT_EQ(got.root, c.expected) << c.label;
    EXPECT_EQ(got.source, c.source) << c.label;
    // A note is produced only when the choice moved away from the program folder, or stayed there
    // because no home was found.
    EXPECT_EQ(!got.note.empty(), c.noted) << c.label << ": " << got.note;
    if (c.noted) {
      EXPECT_NE(got.note.find(bin.string()), std::string::npos) << got.note;
      // The note names the program folder and says whether it is installed or not writable.
      EXPECT_NE(got.note.find(c.installed ? "installed" : "not writable"), std::string::npos)
          << got.note;
    }
  }
}

// An installed tree is told by the program library folder beside the
// programs' folder; a build tree has none and keeps its libraries beside
// the programs.
TEST(StationPaths, ProgramLibraryFolderOfAnInstalledTreeAndOfABuildTree) {
  TempStationRoot root;
  const auto bin = root.path() / "usr" / "bin";
  std::filesystem::create_directories(bin);
  // Without a library folder beside it, the programs' folder is its own library folder, and the
  // tree counts as a build tree.
  EXPECT_EQ(ProgramLibraryDirOf(bin), bin);
  EXPECT_FALSE(IsInstalledProgramDir(bin));

  // The path is normalized so that it compares equal to the form ProgramLibraryDirOf returns.
  const auto lib = (bin / ZM_TEST_LIBRARY_DIR_FROM_PROGRAMS).lexically_normal();
  std::filesystem::create_directories(lib);
  EXPECT_EQ(ProgramLibraryDirOf(bin), lib);
  EXPECT_TRUE(IsInstalledProgramDir(bin));

  // A file of that name is no library folder.
  std::filesystem::remove(lib);
  // A plain file with the library folder's name does not mark the tree as installed.
  WriteFileBytes(lib, "x");
  EXPECT_EQ(ProgramLibraryDirOf(bin), bin);

  // The tests run from the build tree.
  EXPECT_EQ(ProgramLibraryDir(), ExecutableDir());
  EXPECT_FALSE(StationRootInputsFromProcess().programDirInstalled);
}

// The inputs of this process come from its environment.
TEST(StationPaths, StationFolderInputsAreReadFromTheEnvironment) {
  // The guard saves an environment variable and, at scope end, restores it or unsets it if it was
  // missing, so the changes below do not leak into other tests.
  struct TEnvGuard {
    std::string name;
    std::optional<std::string> saved;
    explicit TEnvGuard(std::string n) : name(std::move(n)) {
      if (const char* v = std::getenv(name.c_str())) saved = v;
    }
    ~TEnvGuard() {
      if (saved)
        setenv(name.c_str(), saved->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  };
  TEnvGuard home("HOME"), xdg("XDG_DATA_HOME"), zmetroot("ZMETROOT");
  setenv("HOME", "/home/someone", 1);
  setenv("XDG_DATA_HOME", "/data/someone", 1);
  setenv("ZMETROOT", "/station", 1);
  TStationRootInputs in = StationRootInputsFromProcess();
  EXPECT_EQ(in.home, "/home/someone");
  EXPECT_EQ(in.xdgDataHome, "/data/someone");
  EXPECT_EQ(in.zmetroot, "/station");
  EXPECT_EQ(in.programDir, ExecutableDir());
  // The executable's folder in the build tree is writable.
  EXPECT_TRUE(in.programDirWritable);

  // Without HOME the password database names the home.
  unsetenv("HOME");
  unsetenv("XDG_DATA_HOME");
  unsetenv("ZMETROOT");
  in = StationRootInputsFromProcess();
  // HOME is unset here, so the home comes from the password database, and the test only checks
  // that it is not empty.
  EXPECT_FALSE(in.home.empty());
  EXPECT_TRUE(in.xdgDataHome.empty());
  EXPECT_TRUE(in.zmetroot.empty());
}
