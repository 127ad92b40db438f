// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include "core/ReadOnlyFileStream.h"
#include "core/tests/FileSizeLimit.h"
#include "core/tests/TestSupport.h"
#include "recording/WorkLogFileWriter.h"
#include "recording/WorkLogIndex.h"

// Three records go through the writer and are committed. The index must then find all three with
// no errors, and the second payload must inflate back to the exact samples.
TEST(WorkLogFileWriter, RecordsReadBackThroughTheReplayIndex) {
  TempStationRoot root;
  const auto file = root.path() / "sim.zmsl";
  std::vector<std::uint8_t> samples(4800);
  // Each byte is i*7 taken modulo 256, so the payload changes from byte to byte and a round trip
  // that lost or reordered bytes would not compare equal.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 7);
  {
    TWorkLogFileWriter w;
    ASSERT_TRUE(w.Open(file)) << w.Error();
    ASSERT_TRUE(w.Append(wl_HAL_TELEMETRY, 0, samples));
    ASSERT_TRUE(w.Append(wl_HAL_TELEMETRY, 100, samples));
    ASSERT_TRUE(w.Append(wlStartData, 150, std::vector<std::uint8_t>(320, 1)));
    EXPECT_FALSE(std::filesystem::exists(file));  // only the temporary file so far
    ASSERT_TRUE(w.Commit()) << w.Error();
  }
  TCachedFileStream s(file, 0);
  TWorkLogIndexResult idx = BuildWorkLogIndex(s);
  ASSERT_EQ(idx.Records.size(), 3u);
  EXPECT_EQ(idx.Errors, 0);
  EXPECT_EQ(idx.Records[1].hdr.time, 100u);
  EXPECT_EQ(idx.Records[2].hdr.wlType, wlStartData);
  std::vector<std::uint8_t> out;
  std::string error;
  // 1 << 20 is the caller's bound on the inflated size; the 4800 samples lie well below it.
  ASSERT_TRUE(ReadWorkLogPayload(s, idx.Records[1], 1 << 20, out, error)) << error;
  EXPECT_EQ(out, samples);
}

// A writer dropped without Commit must remove its temporary file as well as never create the
// target. A failed Open must leave a writer that refuses every Append.
TEST(WorkLogFileWriter, UncommittedOrUncreatableFilesLeaveNothingBehind) {
  TempStationRoot root;
  const auto file = root.path() / "cut.zmsl";
  {
    TWorkLogFileWriter w;
    ASSERT_TRUE(w.Open(file));
    ASSERT_TRUE(w.Append(wl_HAL_TELEMETRY, 0, std::vector<std::uint8_t>(10, 2)));
  }  // dropped without Commit
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(TemporaryFilesIn(root.path()), std::vector<std::string>{});
  TWorkLogFileWriter bad;
  EXPECT_FALSE(bad.Open(root.path() / "no-such-folder" / "x.zmsl"));
  EXPECT_NE(bad.Error().find("cannot create"), std::string::npos);
  EXPECT_FALSE(bad.Append(wl_HAL_TELEMETRY, 0, std::vector<std::uint8_t>(1)));
}

// A fifo, a symlink to that fifo and a directory, each under the target name, must all be refused
// with "not a regular file". No temporary file may be left.
TEST(WorkLogFileWriter, ANameThatIsNoRegularFileIsRefusedAndKept) {
  TempStationRoot root;
  const auto pipe = root.path() / "pipe.zmsl";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const auto link = root.path() / "link.zmsl";
  std::filesystem::create_symlink(pipe, link);
  const auto folder = root.path() / "folder.zmsl";
  std::filesystem::create_directory(folder);
  for (const auto& name : {pipe, link, folder}) {
    TWorkLogFileWriter w;
    EXPECT_FALSE(w.Open(name)) << name;
    EXPECT_NE(w.Error().find("not a regular file"), std::string::npos) << w.Error();
    EXPECT_EQ(TemporaryFilesIn(root.path()), std::vector<std::string>{}) << name;
  }
  // Open must have neither replaced nor removed any of the three names.
  EXPECT_TRUE(std::filesystem::is_fifo(pipe));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

// A record the file system refuses (here a file-size limit, as a full disk)
// ends the file: Commit then fails too, so a recording that lost a record
// never appears under its name.
TEST(WorkLogFileWriter, AFailedRecordIsNeverCommitted) {
  TempStationRoot root;
  const auto file = root.path() / "full.zmsl";
  // Random bytes: they do not compress below the limit.
  std::vector<std::uint8_t> noise(64 * 1024);
  // A fixed seed makes the noise, and so the failing write, the same on every run.
  std::mt19937 gen(7);
  for (auto& b : noise) b = static_cast<std::uint8_t>(gen());
  TWorkLogFileWriter w;
  ASSERT_TRUE(w.Open(file));
  ASSERT_TRUE(w.Append(wl_HAL_TELEMETRY, 0, std::vector<std::uint8_t>(10, 1)));
  bool limited = false, appended = true;
  {
    // The limit holds only inside this block. Its 4096 bytes lie far below the 64 KiB of noise,
    // which does not compress. ok() tells whether the limit could be set at all.
    FileSizeLimit full(4096);
    limited = full.ok();
    appended = w.Append(wl_HAL_TELEMETRY, 100, noise);
  }
  ASSERT_TRUE(limited);
  EXPECT_FALSE(appended);
  // The error names the file and the system's text for the refused write.
  EXPECT_NE(w.Error().find("cannot write " + file.string() + ": File too large"), std::string::npos)
      << w.Error();
  // After one failed record, even a small record is refused, so the file cannot go on with a gap
  // in it.
  EXPECT_FALSE(w.Append(wl_HAL_TELEMETRY, 200, std::vector<std::uint8_t>(10, 1)));
  EXPECT_FALSE(w.Commit());
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(TemporaryFilesIn(root.path()), std::vector<std::string>{});
}
