// SPDX-License-Identifier: GPL-3.0-or-later
#include "StationPaths.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

TEST(StationPaths, SysDataFolderIsCreatedUnderTheRoot) {
  TempStationRoot root;
  std::filesystem::remove_all(root.sysdata());
  EXPECT_TRUE(EnsureSysDataDir());
  EXPECT_TRUE(std::filesystem::is_directory(root.path() / "zmetsysdata"));
  EXPECT_EQ(SysDataPath("config.dat"), root.path() / "zmetsysdata" / "config.dat");
}
