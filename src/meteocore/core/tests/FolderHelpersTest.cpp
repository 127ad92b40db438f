// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "core/FolderHelpers.h"
#include "core/ReadOnlyFileStream.h"
#include "core/tests/TestSupport.h"

namespace fs = std::filesystem;

// A slash is added only when the text is not empty and does not already end in one, so "" stays ""
// and "/" stays "/".
TEST(FolderHelpers, CheckSlash) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/data", "/data/"}, {"/data/", "/data/"}, {"", ""}, {"rel", "rel/"}, {"/", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckSlash(c.in), c.out) << "input: " << c.in;
}

// Every missing level down to c is created, and a second call on folders that already exist still
// returns true.
TEST(FolderHelpers, ValidateDirCreatesEveryMissingLevel) {
  TempStationRoot root;
  const std::string a = root.path().string() + "/a/";
  fs::create_directory(a);
  EXPECT_TRUE(ValidateDir(a + "b/c/"));
  EXPECT_TRUE(fs::is_directory(a + "b/c"));
  EXPECT_TRUE(ValidateDir(a + "b/c/"));  // all present: still true
}

// Only the text up to the last slash is treated as folders: "file.txt" and "q" are names and are
// not created.
TEST(FolderHelpers, ValidateDirLooksOnlyUpToTheLastSlash) {
  TempStationRoot root;
  const std::string base = root.path().string();
  EXPECT_TRUE(ValidateDir(base + "/x/y/file.txt"));
  EXPECT_TRUE(fs::is_directory(base + "/x/y"));
  EXPECT_FALSE(fs::exists(base + "/x/y/file.txt"));

  EXPECT_TRUE(ValidateDir(base + "/p/q"));  // no trailing slash: q is a name
  EXPECT_TRUE(fs::is_directory(base + "/p"));
  EXPECT_FALSE(fs::exists(base + "/p/q"));
}

// A regular file in the middle of the path makes the call fail at any depth below it.
TEST(FolderHelpers, ValidateDirFailsWhereAFolderCannotBeMade) {
  TempStationRoot root;
  const std::string blocker = root.path().string() + "/plainfile";
  WriteFileBytes(blocker, "not a folder");
  EXPECT_FALSE(ValidateDir(blocker + "/sub/"));
  EXPECT_FALSE(ValidateDir(blocker + "/sub/deeper/"));
  EXPECT_EQ(ReadFileBytes(blocker), "not a folder");  // the file is left alone

  // The slash is added to the caller's text even when the folder cannot be made.
  std::string dir = blocker + "/sub";
  EXPECT_FALSE(ValidateDirWithSlash(dir));
  EXPECT_EQ(dir, blocker + "/sub/");
}

TEST(FolderHelpers, ValidateDirWithSlashFixesTheCallersText) {
  TempStationRoot root;
  std::string dir = root.path().string() + "/x";
  EXPECT_TRUE(ValidateDirWithSlash(dir));
  EXPECT_EQ(dir, root.path().string() + "/x/");
  EXPECT_TRUE(fs::is_directory(dir));

  // Empty text returns false and gets no slash.
  std::string empty;
  EXPECT_FALSE(ValidateDirWithSlash(empty));
  EXPECT_EQ(empty, "");
}

// A read that returns 0 at the end does not stay at the end: bytes the writer adds later are seen
// by Size (8) and by the next Read.
TEST(CachedFileStream, ReadsAFileThatIsStillBeingWritten) {
  TempStationRoot root;
  const fs::path file = root.path() / "run.zmsl";
  std::ofstream writer(file, std::ios::binary);
  writer << "HEAD" << std::flush;

  TCachedFileStream stream(file, 65536);
  char buf[16] = {};
  EXPECT_EQ(stream.Read(buf, 16), 4);
  EXPECT_EQ(std::string(buf, 4), "HEAD");
  EXPECT_EQ(stream.Read(buf, 16), 0);  // at the end for now

  writer << "more" << std::flush;  // the writer goes on; no read-ahead hides it
  EXPECT_EQ(stream.Size(), 8);
  EXPECT_EQ(stream.Read(buf, 16), 4);
  EXPECT_EQ(std::string(buf, 4), "more");
  EXPECT_EQ(stream.Position(), 8);
}

// Seek returns the new position: -3 from the end of 10 bytes gives 7. A seek before the start
// returns -1 and leaves the position at 7, after "56" was read from 5. A position past the end is
// allowed, and reading there gives 0.
TEST(CachedFileStream, SeeksLikeAFileStream) {
  TempStationRoot root;
  const fs::path file = root.path() / "data.bin";
  WriteFileBytes(file, "0123456789");
  TCachedFileStream stream(file, 0);
  char buf[4] = {};

  EXPECT_EQ(stream.Seek(-3, soEnd), 7);
  EXPECT_EQ(stream.Read(buf, 4), 3);
  EXPECT_EQ(std::string(buf, 3), "789");
  EXPECT_EQ(stream.Seek(2, soBeginning), 2);
  EXPECT_EQ(stream.Seek(3, soCurrent), 5);
  EXPECT_EQ(stream.Read(buf, 2), 2);
  EXPECT_EQ(std::string(buf, 2), "56");
  EXPECT_EQ(stream.Seek(-100, soCurrent), -1);  // before the start: refused
  EXPECT_EQ(stream.Position(), 7);
  stream.SetPosition(20);  // past the end reads nothing
  EXPECT_EQ(stream.Read(buf, 4), 0);
}

// Both a missing path and a folder make the constructor throw std::system_error.
TEST(CachedFileStream, OpeningAMissingFileOrAFolderThrows) {
  TempStationRoot root;
  EXPECT_THROW(TCachedFileStream(root.path() / "missing.zmsl", 1024), std::system_error);
  EXPECT_THROW(TCachedFileStream(root.path(), 1024), std::system_error);
}
