// SPDX-License-Identifier: GPL-3.0-or-later
#include "WorkLogFileWriter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ReadOnlyFileStream.h"
#include "TestSupport.h"
#include "WorkLogIndex.h"

TEST(WorkLogFileWriter, RecordsReadBackThroughTheReplayIndex) {
  TempStationRoot root;
  const auto file = root.path() / "sim.zmsl";
  std::vector<std::uint8_t> samples(4800);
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
  ASSERT_TRUE(ReadWorkLogPayload(s, idx.Records[1], 1 << 20, out, error)) << error;
  EXPECT_EQ(out, samples);
}

TEST(WorkLogFileWriter, UncommittedOrUncreatableFilesLeaveNothingBehind) {
  TempStationRoot root;
  const auto file = root.path() / "cut.zmsl";
  {
    TWorkLogFileWriter w;
    ASSERT_TRUE(w.Open(file));
    ASSERT_TRUE(w.Append(wl_HAL_TELEMETRY, 0, std::vector<std::uint8_t>(10, 2)));
  }  // dropped without Commit
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(root.path() / "cut.zmsl.part"));
  TWorkLogFileWriter bad;
  EXPECT_FALSE(bad.Open(root.path() / "no-such-folder" / "x.zmsl"));
  EXPECT_NE(bad.Error().find("cannot create"), std::string::npos);
  EXPECT_FALSE(bad.Append(wl_HAL_TELEMETRY, 0, std::vector<std::uint8_t>(1)));
}
