// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/ArchiveScan.h"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

struct TFolderEntries {
  std::vector<std::string> Folders;  // names
  std::vector<std::string> Files;    // names of regular files
};

// The entries of one folder, sorted by name. False with the reason when the
// folder cannot be read; a missing folder reads as empty.
bool ReadFolder(const std::string& dir, TFolderEntries& out, std::string& why) {
  std::error_code ec;
  // Without the trailing "/": a plain file in the folder's place must not
  // pass for a missing folder.
  fs::path path(dir);
  if (!path.has_filename() && path.has_parent_path()) path = path.parent_path();
  if (!fs::exists(path, ec)) {
    if (!ec) return true;
    why = ec.message();
    return false;
  }
  fs::directory_iterator it(path, ec);
  if (ec) {
    why = ec.message();
    return false;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code typeEc;
    const std::string name = it->path().filename().string();
    // Links are followed: a month folder or a flight file may be a link.
    if (it->is_directory(typeEc))
      out.Folders.push_back(name);
    else if (it->is_regular_file(typeEc))
      out.Files.push_back(name);
  }
  if (ec) {
    why = ec.message();
    return false;
  }
  std::sort(out.Folders.begin(), out.Folders.end());
  std::sort(out.Files.begin(), out.Files.end());
  return true;
}

void ScanSubfolder(const std::string& dir, const std::string& mask,
                   std::vector<std::string>& strings, int maxlevel,
                   const TScanSkipReport& onSkipped);

// Both levels share this: subfolders first, then the folder's own files.
void AppendEntries(const std::string& dir, const TFolderEntries& entries, const std::string& mask,
                   std::vector<std::string>& strings, int maxlevel,
                   const TScanSkipReport& onSkipped) {
  for (const std::string& folder : entries.Folders)
    ScanSubfolder(dir + folder + "/", mask, strings, maxlevel - 1, onSkipped);
  for (const std::string& file : entries.Files)
    if (fnmatch(mask.c_str(), file.c_str(), FNM_CASEFOLD) == 0) strings.push_back(dir + file);
}

void ScanSubfolder(const std::string& dir, const std::string& mask,
                   std::vector<std::string>& strings, int maxlevel,
                   const TScanSkipReport& onSkipped) {
  if (maxlevel <= 0) return;
  TFolderEntries entries;
  std::string why;
  if (!ReadFolder(dir, entries, why)) {
    if (onSkipped) onSkipped(dir, why);
    return;
  }
  AppendEntries(dir, entries, mask, strings, maxlevel, onSkipped);
}

}  // namespace

bool ScanFilesInDirectory(const std::string& Dir, const std::string& Mask,
                          std::vector<std::string>& Strings, int maxlevel, std::string* error,
                          const TScanSkipReport& onSkipped) {
  if (maxlevel <= 0) return true;
  const std::string dir = Dir.empty() || Dir.back() == '/' ? Dir : Dir + "/";
  TFolderEntries entries;
  std::string why;
  if (!ReadFolder(dir, entries, why)) {
    if (error != nullptr) *error = why;
    return false;
  }
  AppendEntries(dir, entries, Mask, Strings, maxlevel, onSkipped);
  return true;
}
