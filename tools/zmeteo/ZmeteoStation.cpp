// SPDX-License-Identifier: GPL-3.0-or-later
#include "zmeteo/ZmeteoStation.h"

#include <cstdio>
#include <system_error>

#include "cli/ToolErrors.h"
#include "core/GlobalVars.h"
#include "core/StationPaths.h"
#include "flight/GeoidCorrector.h"
#include "zmeteo/ZmeteoTempFolder.h"

// With a root given, the folder and its zmetsysdata are created when missing. Any creation error
// shows up only through the is_directory test, which gives one message for every cause. Without a
// root, a temporary folder is made and marked for removal.
TZmeteoStation::TZmeteoStation(const std::string& root) {
  std::error_code ec;
  if (!root.empty()) {
    root_ = std::filesystem::absolute(root, ec);
    std::filesystem::create_directories(root_ / "zmetsysdata", ec);
    if (!std::filesystem::is_directory(root_ / "zmetsysdata", ec)) {
      throw TRunError("cannot use the station folder " + root);
    }
  } else {
    root_ = CreateTempStationFolder();
    if (root_.empty()) throw TRunError("cannot create a temporary station folder");
    temporary_ = true;
    std::filesystem::create_directories(root_ / "zmetsysdata", ec);
  }
  // The folder becomes the station root only once it exists.
  SetStationRoot(root_);
}

// Only a temporary folder is removed; a --root folder keeps everything the run wrote.
TZmeteoStation::~TZmeteoStation() {
  if (temporary_) RemoveTempStationFolder(root_);
}

void ReportMissingGeoidGrid(const TWGS84EGMCorrector* geoid) {
  if (geoid != nullptr && !geoid->GridWarning().empty()) {
    std::fprintf(stderr, "zmeteo: %s\n", geoid->GridWarning().c_str());
  }
}

// Saves the current wgscorrector before replacing it, and the destructor restores it. Nested
// TZmeteoGeoid objects must therefore end in the reverse order of their creation.
TZmeteoGeoid::TZmeteoGeoid()
    : geoid_(std::make_unique<TWGS84EGMCorrector>()), previous_(wgscorrector) {
  ReportMissingGeoidGrid(geoid_.get());
  wgscorrector = geoid_.get();
}

TZmeteoGeoid::~TZmeteoGeoid() {
  wgscorrector = previous_;
}
