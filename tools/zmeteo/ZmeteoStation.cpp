// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZmeteoStation.h"

#include <stdlib.h>

#include <cstdlib>
#include <system_error>

#include "StationPaths.h"
#include "ZmeteoArgs.h"

namespace {
constexpr const char* kGeoidFile = "egm2008wgs84.dat";

std::filesystem::path InstalledGeoidGrid() {
  std::error_code ec;
  if (const char* env = std::getenv("ZMETROOT"); env && *env) {
    auto p = std::filesystem::path(env) / "zmetsysdata" / kGeoidFile;
    if (std::filesystem::is_regular_file(p, ec)) return p;
  }
  auto p = ExecutableDir() / "zmetsysdata" / kGeoidFile;
  if (std::filesystem::is_regular_file(p, ec)) return p;
  return {};
}
}  // namespace

TZmeteoStation::TZmeteoStation(const std::string& root) {
  std::error_code ec;
  if (!root.empty()) {
    root_ = std::filesystem::absolute(root, ec);
    std::filesystem::create_directories(root_ / "zmetsysdata", ec);
    if (!std::filesystem::is_directory(root_ / "zmetsysdata", ec)) {
      throw TRunError("cannot use the station folder " + root);
    }
  } else {
    std::string tmpl = (std::filesystem::temp_directory_path(ec) / "zmeteo-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw TRunError("cannot create a temporary station folder");
    root_ = tmpl;
    temporary_ = true;
    std::filesystem::create_directories(root_ / "zmetsysdata", ec);
    if (auto grid = InstalledGeoidGrid(); !grid.empty()) {
      std::filesystem::create_symlink(grid, root_ / "zmetsysdata" / kGeoidFile, ec);
    }
  }
  SetStationRoot(root_);
}

TZmeteoStation::~TZmeteoStation() {
  if (!temporary_) return;
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

bool TZmeteoStation::HasGeoidGrid() const {
  std::error_code ec;
  return std::filesystem::is_regular_file(root_ / "zmetsysdata" / kGeoidFile, ec);
}
