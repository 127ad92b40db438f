// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/FolderHelpers.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "core/WorkingLog.h"

namespace {

bool DirectoryExists(const std::string& dir) {
  if (dir.empty()) return false;
  std::error_code ec;
  return std::filesystem::is_directory(std::filesystem::path(dir), ec);
}

// Creates one folder whose parent is expected to exist; true when it was
// made now (an existing folder or any other obstacle gives false).
bool CreateOneDir(const std::string& dir) {
  std::error_code ec;
  return std::filesystem::create_directory(std::filesystem::path(dir), ec) && !ec;
}

}  // namespace

std::string CheckSlash(const std::string& val) {
  if (val.empty() || val.back() == '/') return val;
  return val + '/';
}

bool ValidateDir(const std::string& dir) {
  bool result = true;
  std::string prefix;
  try {
    for (size_t i = 0; i < dir.size(); ++i) {
      if (dir[i] != '/') continue;
      prefix.assign(dir, 0, i + 1);
      // After a level has failed its existence is not tested again: it
      // counts as missing and only a fresh creation brings result back.
      const bool exists = result && DirectoryExists(prefix);
      if (result) result = exists;
      if (!exists) result = CreateOneDir(prefix);
    }
  } catch (const std::exception&) {
    ZM_ASSERT_MSG("Validating path exception: " + dir + " Debug info: s = " + prefix);
    return false;
  }
  return result;
}

bool ValidateDirWithSlash(std::string& dir) {
  dir = CheckSlash(dir);
  ValidateDir(dir);
  return DirectoryExists(dir);
}
