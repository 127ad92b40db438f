// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "StationPaths.h"
#include "TestSupport.h"

TEST(StationPaths, SysDataFolderIsCreatedUnderTheRoot) {
  TempStationRoot root;
  std::filesystem::remove_all(root.sysdata());
  EXPECT_TRUE(EnsureSysDataDir());
  EXPECT_TRUE(std::filesystem::is_directory(root.path() / "zmetsysdata"));
  EXPECT_EQ(SysDataPath("config.dat"), root.path() / "zmetsysdata" / "config.dat");
}

TEST(StationPaths, ProgramDataFolderSitsBesideTheExecutablesFolder) {
  SetProgramDataDir({});
  EXPECT_EQ(ProgramDataDir(), ExecutableDir().parent_path() / "share" / "zaldekmeteo");
  SetProgramDataDir("/opt/zm-data");
  EXPECT_EQ(ProgramDataDir(), std::filesystem::path("/opt/zm-data"));
  SetProgramDataDir({});
}

TEST(StationPaths, DataFileFoundInStationFolderFirstThenProgramData) {
  TempStationRoot root;
  const auto station = root.sysdata("grid.dat");
  const auto program = root.programdata("grid.dat");
  ASSERT_EQ(DataFileCandidates("grid.dat"), (std::array{station, program}));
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
  for (const auto& c : cases) {
    std::filesystem::remove(station);
    std::filesystem::remove(program);
    if (c.inStation) WriteFileBytes(station, "s");
    if (c.inProgram) WriteFileBytes(program, "p");
    EXPECT_EQ(FindDataFile("grid.dat"), c.expected) << c.label;
  }
}
