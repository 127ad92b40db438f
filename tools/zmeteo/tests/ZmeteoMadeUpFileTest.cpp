// SPDX-License-Identifier: GPL-3.0-or-later
// zmeteo given a flight file of a few bytes that declares a million packets:
// info and export refuse it with exit status 1 and one line naming the
// reason (besides warnings), and write nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>

#include "core/tests/TestSupport.h"
#include "files/FlightFile.h"
#include "flight/MeteoDataRecords.h"
#include "tests/ProcessRunner.h"

namespace fs = std::filesystem;

namespace {
using namespace std::chrono_literals;

constexpr auto kRunTimeout = 300s;

std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Lines of a run's output other than warnings (a station without a geoid
// grid is warned of).
int LinesBesideWarnings(const std::string& text) {
  int lines = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    if (text.compare(at, 17, "zmeteo: Warning: ") != 0) ++lines;
    at = end + 1;
  }
  return lines;
}

TEST(ZmeteoMadeUpFile, AMillionPacketsInAFewBytesAreRefusedWithTheReason) {
  TempStationRoot root;
  // A real flight file of three packets whose header claims a million.
  TMeteoDataRecords flight;
  flight.SetCountZeroed(3);
  for (int i = 0; i < 3; ++i) {
    flight.Data[static_cast<std::size_t>(i)].SRC.SpecTime = 36000 + i;
    flight.Data[static_cast<std::size_t>(i)].HeightGeoid = 150 + 5.0 * i;
  }
  const fs::path file = root.path() / "claims.zmdf";
  ASSERT_TRUE(FileExportMDRtoZMDF(flight, file.string()));
  std::string bytes = ReadFileBytes(file);
  ASSERT_LT(bytes.size(), 20000u);
  const auto million = static_cast<std::int32_t>(kZmdfMaxPackets);
  std::memcpy(bytes.data() + 13, &million, 4);
  fs::remove(file);
  WriteFileBytes(file, bytes);

  const std::string out = (root.path() / "zmeteo.out").string();
  const std::string rootArg = root.path().string();
  const std::vector<std::vector<std::string>> runs = {
      {"info", file.string(), "--root", rootArg},
      {"info", "--json", file.string(), "--root", rootArg},
      {"export", file.string(), "--format", "txt", "--root", rootArg},
      {"export", file.string(), "--format", "eol", "--root", rootArg},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(args[0] + " " + args[1] + " " + args[3]);
    fs::remove(out);
    const std::set<std::string> before = Names(root.path());
    ChildProcess run(BuiltProgram("zmeteo"), args, out);
    const auto r = run.Wait(kRunTimeout);
    ASSERT_TRUE(r && r->exited);
    EXPECT_EQ(r->code, 1);
    const std::string said = ReadFileBytes(out);
    EXPECT_NE(said.find("packet count beyond the end of the file"), std::string::npos) << said;
    EXPECT_EQ(LinesBesideWarnings(said), 1) << said;
    std::set<std::string> after = Names(root.path());
    after.erase("zmeteo.out");
    EXPECT_EQ(after, before);
  }
}

}  // namespace
