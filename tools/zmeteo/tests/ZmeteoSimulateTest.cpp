// SPDX-License-Identifier: GPL-3.0-or-later
// zmeteo simulate: the same options give the same files on every run, the
// date moves only the recording's system-information record, and a date
// that does not exist is a usage error.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>

#include "core/tests/TestSupport.h"
#include "recording/WorkLogRecords.h"
#include "tests/ProcessRunner.h"

namespace {
using namespace std::chrono_literals;

class ZmeteoSimulate : public ::testing::Test {
 protected:
  // Returns the exit code, or -1 when zmeteo did not finish within 300 seconds or did not exit
  // normally.
  int Run(const std::vector<std::string>& args) {
    ChildProcess p(BuiltProgram("zmeteo"), args, root.path() / "zmeteo.out");
    auto r = p.Wait(300s);
    if (!r || !r->exited) return -1;
    return r->code;
  }
  std::string Output() { return ReadFileBytes(root.path() / "zmeteo.out"); }
  // Fixed options (type 2, 5 seconds, Eb/N0 15) and three outputs sharing one stem: recording,
  // truth CSV and raw samples. Two calls differ only in file names, so their contents can be
  // compared byte for byte.
  std::vector<std::string> Simulate(const std::string& stem) {
    const std::string base = (root.path() / stem).string();
    return {"simulate", "--type",       "2",       "--seconds",   "5",     "--ebn0",    "15",
            "-o",       base + ".zmsl", "--truth", base + ".csv", "--raw", base + ".s8"};
  }
  // The system-information record with its header.
  static std::string FirstRecord(const std::string& recording) {
    // Parses the header from the first kWorkLogHeaderSize bytes, or from fewer if the recording is
    // shorter. It returns an empty string when no header can be read.
    TWorkerLogRecordHeader h;
    if (!ReadRecordHeader(std::span(reinterpret_cast<const std::uint8_t*>(recording.data()),
                                    std::min(recording.size(), kWorkLogHeaderSize)),
                          h)) {
      return {};
    }
    // The record is the header plus zipLen bytes of payload. With zipLen 100, it spans
    // kWorkLogHeaderSize + 100 bytes from the start.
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
    // EXPECT_TRUE keeps a failure from printing the whole binary contents.
    EXPECT_TRUE(a == ReadFileBytes(root.path() / (std::string("b") + ext))) << ext;
  }

  auto dated = Simulate("c");
  dated.insert(dated.end(), {"--date", "2026-01-16"});
  ASSERT_EQ(Run(dated), 0) << Output();
  const std::string a = ReadFileBytes(root.path() / "a.zmsl");
  const std::string c = ReadFileBytes(root.path() / "c.zmsl");
  // The date must change the system-information record. Each recording is then cut after its own
  // first record, since the two records' lengths may differ, and the rest must match exactly.
  EXPECT_NE(FirstRecord(a), FirstRecord(c));
  EXPECT_TRUE(a.substr(FirstRecord(a).size()) == c.substr(FirstRecord(c).size()));
}

// The two programs read one table of simulation options: with none given
// (the defaults, a 600-second transmission) they send the same signal and
// the same truth, and both say so in --help.
TEST_F(ZmeteoSimulate, SondesimSendsTheSameSignalWithTheSameDefaults) {
  const auto file = [this](const char* name) { return (root.path() / name).string(); };
  // No simulation options are given, so both programs run on the defaults.
  ASSERT_EQ(Run({"simulate", "--raw", file("z.s8"), "--truth", file("z.csv")}), 0) << Output();
  ChildProcess sondesim(BuiltProgram("sondesim"), {"--raw", file("s.s8"), "--truth", file("s.csv")},
                        root.path() / "sondesim.out");
  const auto r = sondesim.Wait(300s);
  ASSERT_TRUE(r && r->exited && r->code == 0) << ReadFileBytes(root.path() / "sondesim.out");
  const std::string raw = ReadFileBytes(root.path() / "z.s8");
  // 48000 bytes per second over 601 seconds.
  EXPECT_EQ(raw.size(), 48000u * 601);  // 600 s and half a second either side
  EXPECT_TRUE(raw == ReadFileBytes(root.path() / "s.s8"));
  EXPECT_EQ(ReadFileBytes(root.path() / "z.csv"), ReadFileBytes(root.path() / "s.csv"));

  ASSERT_EQ(Run({"--help"}), 0);
  const std::string zmeteoHelp = Output();
  ChildProcess help(BuiltProgram("sondesim"), {"--help"}, root.path() / "sondesim.out");
  // Only that sondesim finished is required here; its help text is compared below.
  ASSERT_TRUE(help.Wait(300s).has_value());
  const std::string sondesimHelp = ReadFileBytes(root.path() / "sondesim.out");
  // Whole lines with their padding and newlines must appear in both help texts. This shows that
  // both print the same option table.
  for (const char* line :
       {"  --seconds S             transmission time in seconds: above 0, at most 21600\n"
        "                          (default 600)\n",
        "  --ascent M/S            ascent rate: above 0, at most 50 m/s (default 5)\n"}) {
    EXPECT_NE(zmeteoHelp.find(line), std::string::npos) << line;
    EXPECT_NE(sondesimHelp.find(line), std::string::npos) << line;
  }
}

TEST_F(ZmeteoSimulate, ADateThatDoesNotExistIsAUsageError) {
  // A day February lacks, another order and separator, an unpadded month, and an empty value. Each
  // must be refused.
  for (const char* date : {"2026-02-30", "15.01.2026", "2026-1-5", ""}) {
    auto args = Simulate("x");
    args.insert(args.end(), {"--date", date});
    EXPECT_EQ(Run(args), 2) << date;
    EXPECT_NE(Output().find("--date"), std::string::npos) << Output();
    // The refusal comes before the recording is written.
    EXPECT_FALSE(std::filesystem::exists(root.path() / "x.zmsl")) << date;
  }
}

}  // namespace
