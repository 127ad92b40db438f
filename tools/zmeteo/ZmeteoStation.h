// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The station folder a zmeteo run works in: the one given with --root, or a
// private temporary folder removed at the end. A temporary folder borrows
// the geoid grid of the installed station (the programs' folder or
// $ZMETROOT) so that heights above sea level and launch detection work.

#include <filesystem>
#include <string>

class TZmeteoStation {
 public:
  // root empty: a fresh temporary folder.
  explicit TZmeteoStation(const std::string& root);
  ~TZmeteoStation();
  TZmeteoStation(const TZmeteoStation&) = delete;
  TZmeteoStation& operator=(const TZmeteoStation&) = delete;

  const std::filesystem::path& Root() const { return root_; }
  bool HasGeoidGrid() const;

 private:
  std::filesystem::path root_;
  bool temporary_ = false;
};
