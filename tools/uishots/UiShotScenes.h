// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The named scenes of the screenshot tool. A scene builds a window of the
// screen's size and says when it is ready to be photographed; scenes
// register themselves by name from their own source file:
//
//   ZM_UISHOT_SCENE(kit_table, "kit-table") { return {widget, ready}; }
//
// and that file is added to the uishots target.

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct TUiShot {
  std::unique_ptr<QWidget> window;
  // True once the scene shows what it should (by default: once shown).
  std::function<bool()> ready;
};

struct TUiShotScene {
  std::string name;
  std::function<TUiShot()> make;
};

// Scenes in the order of their names.
std::vector<TUiShotScene> UiShotScenes();

struct TUiShotRegistrar {
  TUiShotRegistrar(const char* name, std::function<TUiShot()> make);
};

#define ZM_UISHOT_SCENE(id, name)                                             \
  static TUiShot UiShotMake_##id();                                           \
  static const TUiShotRegistrar uiShotRegistrar_##id(name, &UiShotMake_##id); \
  static TUiShot UiShotMake_##id()
