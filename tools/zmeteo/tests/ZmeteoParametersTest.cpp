// SPDX-License-Identifier: GPL-3.0-or-later
// zmeteo refuses values that make no physical sense with exit status 2 and
// one line naming the allowed range, before any work: nothing is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/tests/TestSupport.h"
#include "tests/ProcessRunner.h"

namespace fs = std::filesystem;

namespace {
using namespace std::chrono_literals;

// Counts newline characters, so one message ending in "\n" counts 1, and text without a final
// newline counts one less.
std::size_t LineCount(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}
constexpr auto kRunTimeout = 300s;

class ZmeteoParameters : public ::testing::Test {
 protected:
  // Same runner as in the options tests, with the longer kRunTimeout; -1 stands for a timeout or
  // abnormal end.
  int Run(const std::vector<std::string>& args) {
    ChildProcess p(BuiltProgram("zmeteo"), args, root.path() / "zmeteo.out");
    auto r = p.Wait(kRunTimeout);
    if (!r || !r->exited) return -1;
    return r->code;
  }
  std::string Output() { return ReadFileBytes(root.path() / "zmeteo.out"); }
  // Puts every file the tests name directly under the temporary root.
  std::string File(const std::string& name) { return (root.path() / name).string(); }
  TempStationRoot root;
};

}  // namespace

TEST_F(ZmeteoParameters, NonsenseIsRefusedNamingTheRange) {
  // A recording that decodes: on a value that were taken, the run would
  // write the flight file.
  ASSERT_EQ(Run({"simulate", "-o", File("r.zmsl"), "--seconds", "20"}), 0) << Output();
  // Base decode command: it reads the recording made just above and would write f.zmdf. Every case
  // appends flags to it, so a refusal must come from the flag and not from the input.
  const std::vector<std::string> decode = {"decode",       File("r.zmsl"), "-o",
                                           File("f.zmdf"), "--root",       root.path().string()};
  // Base simulate command, which would write s.zmsl if the flag were accepted.
  const std::vector<std::string> simulate = {"simulate", "-o", File("s.zmsl"), "--seconds", "5"};
  // command refers to decode or simulate, which outlive the array. args holds the flag and its
  // value, and says is a piece of the expected message. Out-of-range values are echoed in exponent
  // form, so "1e308" must appear as "1e+308". "1100.5" lies half a unit above the top of the
  // pressure range.
  const struct {
    const std::vector<std::string>& command;
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {decode,
       {"--ground-pressure", "-5"},
       "--ground-pressure must be from 300 to 1100 hPa, not -5"},
      {decode, {"--ground-pressure", "0"}, "--ground-pressure must be from 300 to 1100 hPa, not 0"},
      {decode, {"--ground-pressure", "1e308"}, "from 300 to 1100 hPa, not 1e+308"},
      {decode, {"--ground-pressure", "1100.5"}, "from 300 to 1100 hPa"},
      {decode, {"--probe", "-1,-1,-1"}, "--probe A,B,C: A must be above 0 and at most 1000"},
      {decode, {"--probe", "1e300,3450,0.5"}, "A must be above 0 and at most 1000, not 1e+300"},
      {decode, {"--probe", "0.0775,1e300,0.5"}, "B must be above 0 and at most 20000"},
      {decode, {"--probe", "0.0775,-3450,0.5"}, "B must be above 0 and at most 20000"},
      {decode, {"--probe", "0.0775,3450,1e300"}, "C must be from -100 to 100"},
      {decode, {"--probe", "0.0775,3450,0"}, "C must not be 0"},
      {decode, {"--station", "0,0,0"}, "6350000 to 6390000 m from its centre, not 0 m"},
      {decode, {"--station", "1e308,1e308,1e308"}, "6350000 to 6390000 m from its centre"},
      {simulate, {"--station", "91,0,0"}, "latitude must be from -90 to 90 degrees"},
      {simulate, {"--station", "0,-180.5,0"}, "longitude must be from -180 to 180 degrees"},
      {simulate, {"--station", "0,0,1e9"}, "height must be from -500 to 9000 m"},
      {simulate, {"--burst", "-1"}, "burst height must be above the station height and at most"},
      {simulate, {"--burst", "1e308"}, "at most 60000 m"},
      {simulate, {"--ascent", "1e9"}, "ascent rate must be above 0 and at most 50 m/s"},
      {simulate, {"--seed", "-1"}, "--seed must be a whole number from 0 to 18446744073709551615"},
      {simulate, {"--seed", "1e3"}, "--seed must be a whole number"},
      {simulate, {"--seed", "18446744073709551616"}, "--seed must be a whole number"},
      {simulate, {"--probe", "-1,3450,0.5"}, "--probe A,B,C: A must be above 0"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.command;
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Every case has exactly a flag and one value, so the first two args name it, e.g. "--probe
    // 0.0775,3450,0".
    const std::string label = c.args[0] + " " + c.args[1];
    // Every refused value must end the process with status 2.
    EXPECT_EQ(Run(args), 2) << label << "\n" << Output();
    EXPECT_NE(Output().find(c.says), std::string::npos) << label << "\n" << Output();
    // The refusal is exactly one line.
    EXPECT_EQ(LineCount(Output()), 1u) << label << "\n" << Output();
    // Checked after each case, so a refused run that still wrote a file is reported at that case.
    EXPECT_FALSE(fs::exists(File("f.zmdf"))) << label;
    EXPECT_FALSE(fs::exists(File("s.zmsl"))) << label;
  }

  // The ends of the ranges are taken.
  std::vector<std::string> edges = decode;
  // 1100 is the top of the ground-pressure range. Accepting it shows the bound is inclusive, and
  // f.zmdf must now exist.
  edges.insert(edges.end(), {"--ground-pressure", "1100", "--probe", "0.0775,3450,0.5"});
  EXPECT_EQ(Run(edges), 0) << Output();
  EXPECT_TRUE(fs::exists(File("f.zmdf")));
  // Every simulate bound at its limit: latitude -90, longitude 180, height 9000 m, burst 60000 m,
  // ascent 50 m/s, and the largest 64-bit seed. All of these must be accepted.
  EXPECT_EQ(Run({"simulate", "-o", File("s.zmsl"), "--seconds", "2", "--station", "-90,180,9000",
                 "--burst", "60000", "--ascent", "50", "--seed", "18446744073709551615"}),
            0)
      << Output();
}

TEST_F(ZmeteoParameters, HelpNamesTheRanges) {
  // Help must state each range the refusals above name, in the shorter "a .. b" form.
  ASSERT_EQ(Run({"--help"}), 0);
  for (const char* range :
       {"300 .. 1100 hPa", "6350000 .. 6390000 m", "latitude -90 .. 90", "-500 .. 9000 m",
        "at most 50 m/s", "at most 60000 m", "0 .. 18446744073709551615", "C -100 .. 100"}) {
    EXPECT_NE(Output().find(range), std::string::npos) << range;
  }
}
