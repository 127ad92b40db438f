// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "core/CommandLine.h"
#include "core/StationPaths.h"

// Parameter 0 is the program and is never matched; the last exact, case-sensitive match wins, so
// "-channel" gives index 4 and its value is the next parameter, "2".
TEST(CommandLine, FindsLastExactOccurrenceAndItsValue) {
  SetCommandLine({"/opt/zm/ZaldekMeteo", "-channel", "1", "-nogui", "-channel", "2", "-NOGUI"});
  EXPECT_EQ(GetParamStrIndex("-channel"), 4);
  EXPECT_EQ(GetParamValue("-channel"), "2");
  EXPECT_EQ(GetParamStrIndex("-nogui"), 3);  // case-sensitive: "-NOGUI" does not count
  EXPECT_EQ(GetParamStrIndex("-p"), -1);
  EXPECT_EQ(GetParamStrIndex("/opt/zm/ZaldekMeteo"), -1);  // parameter 0 is never compared
}

// ParamCount leaves out parameter 0, so three strings count as 2; a switch with nothing after it
// has an empty value, and ParamStr past the end gives an empty string.
TEST(CommandLine, SwitchAsLastParameterHasEmptyValue) {
  SetCommandLine({"prog", "-nogui", "-channel"});
  EXPECT_EQ(GetParamStrIndex("-channel"), 2);
  EXPECT_EQ(GetParamValue("-channel"), "");
  EXPECT_EQ(ParamStr(7), "");
  EXPECT_EQ(ParamCount(), 2);
}

// The argc given limits which "-root" switches are seen: 6 reaches "/tmp/b", 4 only "/tmp/a", and
// 1 none, so ZMETROOT is used, then the executable's folder once it is unset.
TEST(StationPaths, RootSwitchWinsOverEnvironment) {
  const char* argv[] = {"prog", "-root", "/tmp/a", "-nogui", "-root", "/tmp/b"};
  setenv("ZMETROOT", "/tmp/env", 1);
  EXPECT_EQ(ResolveStationRoot(6, argv), std::filesystem::path("/tmp/b"));
  EXPECT_EQ(ResolveStationRoot(4, argv), std::filesystem::path("/tmp/a"));
  EXPECT_EQ(ResolveStationRoot(1, argv), std::filesystem::path("/tmp/env"));
  unsetenv("ZMETROOT");
  EXPECT_EQ(ResolveStationRoot(1, argv), ExecutableDir());
}
