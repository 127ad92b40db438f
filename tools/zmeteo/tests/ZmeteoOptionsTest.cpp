// SPDX-License-Identifier: GPL-3.0-or-later
// zmeteo options get|set: values stored with the type the station reads
// them as, read back by the options store itself and by get.
#include <gtest/gtest.h>

#include "core/Options.h"
#include "core/StationPaths.h"
#include "core/tests/TestSupport.h"
#include "tests/ProcessRunner.h"

namespace {
using namespace std::chrono_literals;

class ZmeteoOptions : public ::testing::Test {
 protected:
  // Starts the built zmeteo with these arguments and sends its output to zmeteo.out under the
  // temporary root. It returns the exit code, or -1 when the child did not finish within 60
  // seconds or did not exit normally, so a hang or a crash fails the status comparison.
  int Run(const std::vector<std::string>& args) {
    ChildProcess p(BuiltProgram("zmeteo"), args, root.path() / "zmeteo.out");
    auto r = p.Wait(60s);
    return r && r->exited ? r->code : -1;
  }
  // Reads zmeteo.out, so each check calls it right after the Run whose output it means to inspect.
  std::string Output() { return ReadFileBytes(root.path() / "zmeteo.out"); }
  // The station directory is handed to zmeteo as --root and later to SetStationRoot, so the tool
  // and the in-process store look at the same files.
  std::string Root() { return (root.path() / "station").string(); }
  TempStationRoot root;
};

TEST_F(ZmeteoOptions, ValuesKeepTheirTypes) {
  // Each case sets key to value, then get must print `printed` plus a newline. A null type sends
  // no --type at all, as for linein.device. The printed text may differ from what was given:
  // boolean "on" comes back as "true".
  const struct {
    const char* key;
    const char* value;
    const char* type;
    const char* printed;
  } cases[] = {
      {"$psu.com", "/tmp/zm psu", "text", "/tmp/zm psu"},
      {"linein.device", "zmlinein", nullptr, "zmlinein"},
      {"linein.pace", "2.5", "number", "2.5"},
      {"linein channel", "-1", "integer", "-1"},
      {"psu.shutdown.dryrun", "on", "boolean", "true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    std::vector<std::string> args = {"options", "set", c.key, c.value, "--root", Root()};
    // --type is added only when the case names one.
    if (c.type) args.insert(args.end(), {"--type", c.type});
    ASSERT_EQ(Run(args), 0) << Output();
    ASSERT_EQ(Run({"options", "get", c.key, "--root", Root()}), 0) << Output();
    EXPECT_EQ(Output(), std::string(c.printed) + "\n");
  }
  // The station's own store reads them as it would at start-up.
  SetStationRoot(Root());
  // SetStationRoot comes first so initializeOptions loads the files zmeteo just wrote.
  // finalizeOptions at the end closes the store again.
  initializeOptions();
  EXPECT_EQ(Options->getstr("$psu.com"), "/tmp/zm psu");
  EXPECT_EQ(Options->getflo("linein.pace"), 2.5);
  EXPECT_EQ(Options->getint("linein channel"), -1);
  EXPECT_TRUE(Options->getBoolean("psu.shutdown.dryrun"));
  finalizeOptions();
}

// Each case gives the expected exit status and a piece of the message. A key that was never set
// gives 1; bad values, an unknown type, a missing --root and an unknown subcommand give 2.
TEST_F(ZmeteoOptions, MistakesAreRefused) {
  const struct {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{"options", "get", "nothing.here", "--root", Root()}, 1, "holds no value"},
      {{"options", "set", "a", "maybe", "--type", "boolean", "--root", Root()}, 2, "not \"maybe\""},
      {{"options", "set", "a", "1.5", "--type", "integer", "--root", Root()}, 2, "not \"1.5\""},
      {{"options", "set", "a", "1", "--type", "colour", "--root", Root()}, 2, "--type takes"},
      {{"options", "set", "a", "1"}, 2, "--root"},
      {{"options", "list", "--root", Root()}, 2, "get or set"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    EXPECT_EQ(Run(c.args), c.status) << Output();
    EXPECT_NE(Output().find(c.says), std::string::npos) << Output();
  }
}

}  // namespace
