// SPDX-License-Identifier: GPL-3.0-or-later
// The main of the map test programs: the tests run under a QGuiApplication
// (images, fonts and the loaders' event loops need one), on the offscreen
// platform unless another is chosen.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>

#ifdef ZM_MAP_TESTS_NEED_WIDGETS
#include <QApplication>
using TMapTestApp = QApplication;
#else
using TMapTestApp = QGuiApplication;
#endif

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  TMapTestApp app(argc, argv);
  return RUN_ALL_TESTS();
}
