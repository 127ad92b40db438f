// SPDX-License-Identifier: GPL-3.0-or-later
// zmeteo simulate: the same options give the same files on every run, the
// date moves only the recording's system-information record, and a date
// that does not exist is a usage error.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>

#include "ProcessRunner.h"
#include "TestSupport.h"
#include "WorkLogRecords.h"

namespace {
using namespace std::chrono_literals;

class ZmeteoSimulate : public ::testing::Test {
 protected:
  int Run(const std::vector<std::string>& args) {
    ChildProcess p(BuiltProgram("zmeteo"), args, root.path() / "zmeteo.out");
    auto r = p.Wait(300s);
    if (!r || !r->exited) return -1;
    return r->code;
  }
  std::string Output() { return ReadFileBytes(root.path() / "zmeteo.out"); }
  std::vector<std::string> Simulate(const std::string& stem) {
    const std::string base = (root.path() / stem).string();
    return {"simulate", "--type",       "2",       "--seconds",   "5",     "--ebn0",    "15",
            "-o",       base + ".zmsl", "--truth", base + ".csv", "--raw", base + ".s8"};
  }
  // The system-information record with its header.
  static std::string FirstRecord(const std::string& recording) {
    TWorkerLogRecordHeader h;
    if (!ReadRecordHeader(std::span(reinterpret_cast<const std::uint8_t*>(recording.data()),
                                    std::min(recording.size(), kWorkLogHeaderSize)),
                          h)) {
      return {};
    }
    return recording.substr(0, kWorkLogHeaderSize + static_cast<std::size_t>(h.zipLen));
  }
  TempStationRoot root;
};

TEST_F(ZmeteoSimulate, RunsGiveTheSameBytes) {
  ASSERT_EQ(Run(Simulate("a")), 0) << Output();
  ASSERT_EQ(Run(Simulate("b")), 0) << Output();
  for (const char* ext : {".zmsl", ".csv", ".s8"}) {
    const std::string a = ReadFileBytes(root.path() / (std::string("a") + ext));
    EXPECT_FALSE(a.empty()) << ext;
    EXPECT_TRUE(a == ReadFileBytes(root.path() / (std::string("b") + ext))) << ext;
  }

  auto dated = Simulate("c");
  dated.insert(dated.end(), {"--date", "2026-01-16"});
  ASSERT_EQ(Run(dated), 0) << Output();
  const std::string a = ReadFileBytes(root.path() / "a.zmsl");
  const std::string c = ReadFileBytes(root.path() / "c.zmsl");
  EXPECT_NE(FirstRecord(a), FirstRecord(c));
  EXPECT_TRUE(a.substr(FirstRecord(a).size()) == c.substr(FirstRecord(c).size()));
}

TEST_F(ZmeteoSimulate, ADateThatDoesNotExistIsAUsageError) {
  for (const char* date : {"2026-02-30", "15.01.2026", "2026-1-5", ""}) {
    auto args = Simulate("x");
    args.insert(args.end(), {"--date", date});
    EXPECT_EQ(Run(args), 2) << date;
    EXPECT_NE(Output().find("--date"), std::string::npos) << Output();
    EXPECT_FALSE(std::filesystem::exists(root.path() / "x.zmsl")) << date;
  }
}

}  // namespace
