// SPDX-License-Identifier: GPL-3.0-or-later
#include "uishots/UiShotScenes.h"

#include <algorithm>

namespace {

std::vector<TUiShotScene>& Registry() {
  // A function-local static is built on first use, so registrars running during other files'
  // static initialization find it ready, whatever order the files initialize in.
  static std::vector<TUiShotScene> scenes;
  return scenes;
}

}  // namespace

TUiShotRegistrar::TUiShotRegistrar(const char* name, std::function<TUiShot()> make) {
  Registry().push_back({name, std::move(make)});
}

std::vector<TUiShotScene> UiShotScenes() {
  // Sorting a copy leaves the registry itself in registration order.
  std::vector<TUiShotScene> scenes = Registry();
  std::sort(scenes.begin(), scenes.end(),
            [](const TUiShotScene& a, const TUiShotScene& b) { return a.name < b.name; });
  return scenes;
}
