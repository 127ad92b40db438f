// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "app/AppVersion.h"

TEST(AppVersion, LastDottedPartBecomesTheBuildNumber) {
  // The text after the last dot is dropped (a text without a dot stays whole), and each result
  // ends with the same build number.
  EXPECT_EQ(MakeAppVersion("2.1.5.2000"), "2.1.5, сборка 16710");
  EXPECT_EQ(MakeAppVersion("3"), "3, сборка 16710");
  EXPECT_EQ(MakeAppVersion(""), ", сборка 16710");
}
