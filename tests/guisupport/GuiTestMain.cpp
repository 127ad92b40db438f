// SPDX-License-Identifier: GPL-3.0-or-later
// main() of every GUI test program: the QApplication, the pinned-font
// check, then the tests. Listing the tests (test discovery at build time)
// needs no window system.

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>

#include "guisupport/FontCheck.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  QApplication app(argc, argv);
  const std::string problem = guitest::PinnedFontsProblem();
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 2;
  }
  return RUN_ALL_TESTS();
}
