// SPDX-License-Identifier: GPL-3.0-or-later
// The simulators' scripts: what is read and what is refused, and a power
// supply script played to a reader of its terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <stdexcept>

#include "core/tests/TestSupport.h"
#include "devsim/DevSimScript.h"
#include "devsim/PsuSimulator.h"

namespace {

TEST(DevSimScript, StepsAreReadWithTheirValues) {
  const auto steps = ParseDevSimScript(
      "# a sounding's hiccups\nwait 500\n\nsplit 3 2  # two then thirteen\nwrongecho 2 -1\n"
      "lna set\nmeasure 2000 1500 2048 1 0\nunplug\nreplug\nrepeat\n",
      TDevSimKind::Tuner);
  ASSERT_EQ(steps.size(), 8u);
  EXPECT_EQ(steps[0].verb, "wait");
  EXPECT_EQ(steps[1].verb, "split");
  EXPECT_EQ(steps[1].args, (std::vector<std::string>{"3", "2"}));
  EXPECT_EQ(steps[1].line, 4);
  EXPECT_EQ(steps[2].args, (std::vector<std::string>{"2", "-1"}));
  EXPECT_EQ(steps[7].verb, "repeat");
}

// Each script must throw std::invalid_argument whose message contains the expected text. A step of
// the other device counts as unknown.
TEST(DevSimScript, WrongStepsAreRefusedWithTheirLine) {
  const struct {
    const char* script;
    TDevSimKind kind;
    const char* says;
  } cases[] = {
      {"wait 10\nfly 3\n", TDevSimKind::Tuner, "line 2: unknown step \"fly\""},
      {"send S1\n", TDevSimKind::Tuner, "unknown step \"send\""},
      {"garbage 3\n", TDevSimKind::Psu, "unknown step \"garbage\""},
      {"wait\n", TDevSimKind::Psu, "wrong number of values"},
      {"wait -5\n", TDevSimKind::Psu, "not a whole number"},
      {"noise many\n", TDevSimKind::Psu, "not a whole number"},
      {"split D123 x 10\n", TDevSimKind::Psu, "not a whole number"},
      {"silence maybe\n", TDevSimKind::Tuner, "on or off"},
      {"lna auto\n", TDevSimKind::Tuner, "on, off or set"},
      {"report mains\n", TDevSimKind::Psu, "nothing or backup"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    try {
      ParseDevSimScript(c.script, c.kind);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

TEST(DevSimScript, PowerSupplyScriptIsPlayedInOrder) {
  TempStationRoot root;
  TPsuSimulator sim(root.path() / "psu");
  // Opened before the script runs, so everything the simulator writes waits in the terminal for
  // the read loop below.
  const int fd = ::open((root.path() / "psu").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  std::atomic<bool> stop{false};
  std::vector<std::string> notes;
  int slept = 0;
  // The sleep callback only adds up the pauses, so the test itself does not wait.
  RunPsuScript(
      sim,
      ParseDevSimScript("send S1\nsplit D123 2 30\nreport backup\nnoise 5\n", TDevSimKind::Psu),
      stop, [&](int ms) { slept += ms; }, [&](const std::string& n) { notes.push_back(n); });
  // 30 is split's PAUSE_MS, the only pause in this script; one note per step gives four.
  EXPECT_EQ(slept, 30);
  EXPECT_EQ(notes.size(), 4u);
  std::string got;
  char buf[256];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // Reading ends once 200 ms pass with nothing more to read.
    if (::poll(&p, 1, 200) <= 0) break;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // S1 (2) + D123 (4) + the backup report (22) + five noise bytes.
  ASSERT_EQ(got.size(), 2u + 4u + 22u + 5u);
  EXPECT_EQ(got.substr(0, 28), "S1D123S0A050B120C150D120E135");
  // None of the noise bytes is a message key.
  for (char c : got.substr(28)) EXPECT_TRUE(c != 'S' && (c < 'A' || c > 'E'));
}

}  // namespace
