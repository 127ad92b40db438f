// SPDX-License-Identifier: GPL-3.0-or-later
// The atomic writer: a finished file waits under its temporary name until
// it is renamed, a failed one leaves nothing, and a name that is not a
// regular file is never replaced.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/tests/TestSupport.h"
#include "files/SafeFileWriter.h"
#include "files/tests/FileSizeLimit.h"

namespace fs = std::filesystem;

namespace {

int FilesIn(const fs::path& dir) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(dir)) n += e.is_regular_file();
  return n;
}

}  // namespace

TEST(SafeFileWriter, FinishedFileAppearsOnlyWhenRenamed) {
  TempStationRoot root;
  const std::string target = (root.path() / "a.txt").string();
  WriteFileBytes(target, "old");
  TSafeFileWriter w;
  ASSERT_TRUE(w.Open(target));
  ASSERT_TRUE(w.Write("new"));
  ASSERT_TRUE(w.Finish());
  EXPECT_TRUE(w.Finish());  // once finished, it stays so
  EXPECT_EQ(ReadFileBytes(target), "old");
  EXPECT_EQ(FilesIn(root.path()), 2);  // the target and the finished temporary file
  EXPECT_FALSE(w.Write("more"));       // closed
  ASSERT_TRUE(w.Rename());
  EXPECT_EQ(ReadFileBytes(target), "new");
  EXPECT_EQ(FilesIn(root.path()), 1);
  EXPECT_FALSE(w.Rename());  // nothing left to rename
}

TEST(SafeFileWriter, AbandonedOrFailedFileLeavesTheOldOne) {
  TempStationRoot root;
  const std::string target = (root.path() / "a.txt").string();
  WriteFileBytes(target, "old");
  {
    TSafeFileWriter w;  // finished, never renamed: dropped by the destructor
    ASSERT_TRUE(w.Open(target));
    ASSERT_TRUE(w.Write("new"));
    ASSERT_TRUE(w.Finish());
  }
  EXPECT_EQ(FilesIn(root.path()), 1);
  {
    TSafeFileWriter w;
    ASSERT_TRUE(w.Open(target));
    bool limited = false, wrote = true;
    {
      FileSizeLimit full(64);
      limited = full.ok();
      wrote = w.Write(std::string(1000, 'x'));
    }
    ASSERT_TRUE(limited);
    EXPECT_FALSE(wrote);
    EXPECT_FALSE(w.Finish());
    EXPECT_NE(w.Error().find("File too large"), std::string::npos) << w.Error();
    EXPECT_FALSE(w.Rename());
  }
  EXPECT_EQ(ReadFileBytes(target), "old");
  EXPECT_EQ(FilesIn(root.path()), 1);
}

TEST(SafeFileWriter, NameThatIsNotARegularFileIsRefused) {
  TempStationRoot root;
  fs::create_directory(root.path() / "folder");
  ASSERT_EQ(::mkfifo((root.path() / "pipe").c_str(), 0600), 0);
  fs::create_symlink(root.path() / "pipe", root.path() / "pipelink");
  const struct {
    const char* name;
    const char* says;
  } cases[] = {
      {"folder", "it is a folder"},
      {"pipe", "not a regular file"},
      {"pipelink", "not a regular file"},
  };
  for (const auto& c : cases) {
    TSafeFileWriter w;
    EXPECT_FALSE(w.Open((root.path() / c.name).string())) << c.name;
    EXPECT_NE(w.Error().find(c.says), std::string::npos) << w.Error();
    EXPECT_FALSE(w.Write("x"));
    EXPECT_FALSE(w.Commit());
  }
  EXPECT_TRUE(fs::is_directory(root.path() / "folder"));
  EXPECT_TRUE(fs::is_fifo(root.path() / "pipe"));
  EXPECT_TRUE(fs::is_symlink(root.path() / "pipelink"));
  EXPECT_EQ(FilesIn(root.path()), 0);
}
