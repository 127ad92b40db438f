// SPDX-License-Identifier: GPL-3.0-or-later
// The atomic writer: a finished file waits under its temporary name until
// it is renamed, a failed one leaves nothing, a name that is not a regular
// file is never replaced, and the temporary name says whose it is.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/SafeFileWriter.h"
#include "core/tests/FileSizeLimit.h"
#include "core/tests/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Counts regular files only, so a folder or pipe made by a test is left out.
int FilesIn(const fs::path& dir) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(dir)) n += e.is_regular_file();
  return n;
}

// Lists every entry, temporary files included; directory order is unspecified, so callers compare
// sizes or a one-name list.
std::vector<std::string> NamesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

}  // namespace

// Finish closes the temporary file and leaves the target alone; only Rename replaces the target,
// after which the temporary file is gone.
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

// Neither a finished writer that is never renamed nor one whose write fails under a 64-byte size
// limit may disturb the old target or leave a temporary file.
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
      // The limit lasts only for this scope; ok() reports whether it could be set and is checked
      // after the scope ends.
      FileSizeLimit full(64);
      limited = full.ok();
      wrote = w.Write(std::string(1000, 'x'));
    }
    ASSERT_TRUE(limited);
    EXPECT_FALSE(wrote);
    EXPECT_FALSE(w.Finish());
    // The error carries the system message for EFBIG.
    EXPECT_NE(w.Error().find("File too large"), std::string::npos) << w.Error();
    EXPECT_FALSE(w.Rename());
  }
  EXPECT_EQ(ReadFileBytes(target), "old");
  EXPECT_EQ(FilesIn(root.path()), 1);
}

// A folder, a pipe and a symlink to the pipe are each refused at Open, stay as they were, and no
// file is created beside them.
TEST(SafeFileWriter, NameThatIsNotARegularFileIsRefused) {
  TempStationRoot root;
  fs::create_directory(root.path() / "folder");
  ASSERT_EQ(::mkfifo((root.path() / "pipe").c_str(), 0600), 0);
  // The link is refused as "not a regular file", so Open judges what the link leads to, not the
  // link itself.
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

// Two writers of one target get different temporary names, and each name parses back to the
// target's file name and this process id.
TEST(SafeFileWriter, TemporaryNameSaysTargetAndProcess) {
  TempStationRoot root;
  const fs::path folder = root.path() / "flights";
  fs::create_directory(folder);
  const std::string target = (folder / "flight.zmdf").string();
  TSafeFileWriter first, second;
  ASSERT_TRUE(first.Open(target));
  ASSERT_TRUE(second.Open(target));  // two writers of one name never share a file
  EXPECT_NE(first.TemporaryName(), second.TemporaryName());
  const std::vector<std::string> names = NamesIn(folder);
  ASSERT_EQ(names.size(), 2u);
  for (const std::string& name : names) {
    std::string_view parsedTarget, pid;
    ASSERT_TRUE(ParseSafeWriterTempName(name, parsedTarget, pid)) << name;
    EXPECT_EQ(parsedTarget, "flight.zmdf");
    EXPECT_EQ(pid, std::to_string(::getpid()));
  }
  ASSERT_TRUE(second.Write("2") && second.Commit());
  ASSERT_TRUE(first.Write("1") && first.Commit());  // the last rename wins, whole
  EXPECT_EQ(ReadFileBytes(target), "1");
  EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"flight.zmdf"});
}

// The old target is 0644 and umask 022 would allow that too, so the result must be exactly the
// 0600 asked of Open, not the old file's mode.
TEST(SafeFileWriter, TargetGetsTheModeOfItsTemporaryFile) {
  TempStationRoot root;
  const std::string target = (root.path() / "config.dat").string();
  WriteFileBytes(target, "old");
  ::chmod(target.c_str(), 0644);
  // umask is restored right after the write, before any assertion could return early.
  const mode_t mask = ::umask(022);
  TSafeFileWriter w;
  const bool written = w.Open(target, 0600) && w.Write("new") && w.Commit();
  ::umask(mask);
  ASSERT_TRUE(written) << w.Error();
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Names are target.pid.counter.tmp, parsed from the right, so the target may contain dots and
// spaces. The pid and the counter must be all digits, the target must not be empty, and the name
// must end exactly in ".tmp".
TEST(SafeFileWriter, TemporaryNamesAreToldApartFromOtherNames) {
  const struct {
    const char* name;
    bool parsed;
    const char* target;
    const char* pid;
  } cases[] = {
      {"a.zmdf.1234.0.tmp", true, "a.zmdf", "1234"},
      {"config.dat.77.12.tmp", true, "config.dat", "77"},
      {"2024.05.17. Fri 11-30-00.zmdf.5.3.tmp", true, "2024.05.17. Fri 11-30-00.zmdf", "5"},
      {"x.1.2.tmp", true, "x", "1"},
      {".1.2.tmp", false, "", ""},         // no target
      {"a.zmdf.1234.tmp", false, "", ""},  // no counter
      {"a.zmdf.12x.3.tmp", false, "", ""},
      {"a.zmdf.1234.3x.tmp", false, "", ""},
      {"a.zmdf.1234.3.tmpx", false, "", ""},
      {"config.dat.tmp", false, "", ""},
      {"notes.tmp", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    std::string_view target, pid;
    EXPECT_EQ(ParseSafeWriterTempName(c.name, target, pid), c.parsed) << c.name;
    if (c.parsed) {
      EXPECT_EQ(target, c.target) << c.name;
      EXPECT_EQ(pid, c.pid) << c.name;
    }
  }
}
