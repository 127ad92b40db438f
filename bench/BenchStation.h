// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A private station folder for one benchmark program: its logs, options and
// files go there and are removed at the end.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "core/StationPaths.h"

class BenchStation {
 public:
  BenchStation() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zmbench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) != nullptr) root_ = tmpl;
    std::filesystem::create_directories(root_ / "zmetsysdata");
    SetStationRoot(root_);
  }
  ~BenchStation() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  BenchStation(const BenchStation&) = delete;
  BenchStation& operator=(const BenchStation&) = delete;
  const std::filesystem::path& Root() const { return root_; }

 private:
  std::filesystem::path root_;
};
