// SPDX-License-Identifier: GPL-3.0-or-later
// The test support library: the guard over process-wide settings gives the
// previous value back at the end of the scope, also when a failed assertion
// leaves it early; table labels become test names.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/CommandLine.h"
#include "core/tests/TestSupport.h"

namespace {

// Process-wide stand-ins: the failure checks below may only reach
// variables with static storage.
int plainGlobal = 1;
std::atomic<bool> atomicGlobal{false};
int* pointerGlobal = nullptr;
std::string setting = "before";
std::string GetSetting() {
  return setting;
}
void SetSetting(const std::string& value) {
  setting = value;
}

TEST(ScopedGlobal, GivesTheValueForItsScopeAndThePreviousOneBack) {
  int object = 0;
  {
    ScopedGlobal plain(plainGlobal, 2);
    ScopedGlobal atomic(atomicGlobal, true);
    ScopedGlobal pointer(pointerGlobal, &object);
    ScopedGlobal through(GetSetting, SetSetting, "during");
    EXPECT_EQ(plainGlobal, 2);
    EXPECT_TRUE(atomicGlobal.load());
    EXPECT_EQ(pointerGlobal, &object);
    EXPECT_EQ(setting, "during");
  }
  EXPECT_EQ(plainGlobal, 1);
  EXPECT_FALSE(atomicGlobal.load());
  EXPECT_EQ(pointerGlobal, nullptr);
  EXPECT_EQ(setting, "before");
}

TEST(ScopedGlobal, NestedGuardsRestoreStepByStep) {
  {
    ScopedGlobal outer(plainGlobal, 2);
    {
      ScopedGlobal inner(plainGlobal, 3);
      EXPECT_EQ(plainGlobal, 3);
    }
    EXPECT_EQ(plainGlobal, 2);
  }
  EXPECT_EQ(plainGlobal, 1);
}

// What the guard is for: a test that fails half-way leaves nothing behind.
TEST(ScopedGlobal, AFailedAssertionLeavesNoValueBehind) {
  EXPECT_FATAL_FAILURE(
      {
        static int object = 0;
        ScopedGlobal pointer(pointerGlobal, &object);
        ScopedGlobal atomic(atomicGlobal, true);
        ASSERT_EQ(plainGlobal, 5) << "fails on purpose";
        pointerGlobal = nullptr;  // never reached
      },
      "fails on purpose");
  EXPECT_EQ(pointerGlobal, nullptr);
  EXPECT_FALSE(atomicGlobal.load());
}

TEST(ScopedGlobal, CommandLineComesBack) {
  const std::vector<std::string> before = CommandLineParams();
  {
    ScopedGlobal line(CommandLineParams, SetCommandLineParams, {"prog", "-nogui", "-root", "/x"});
    EXPECT_EQ(ParamCount(), 3);
    EXPECT_EQ(GetParamValue("-root"), "/x");
  }
  EXPECT_EQ(CommandLineParams(), before);
}

}  // namespace

namespace {

TEST(ParamName, TableLabelsBecomeTestNames) {
  const struct {
    const char* label;
    const char* name;
  } cases[] = {
      {"gap 0.9 s rejected", "gap_0_9_s_rejected"},
      {"temperature -89 C passes", "temperature_minus_89_C_passes"},
      {"temperature 89 C passes", "temperature_89_C_passes"},
      {"-1 m", "minus_1_m"},
      {"Prepare -> Fly", "Prepare_Fly"},
      {"  ", "unnamed"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParamName(c.label), c.name) << c.label;
}

}  // namespace
