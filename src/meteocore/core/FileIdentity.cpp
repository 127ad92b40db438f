// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/FileIdentity.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

// Returns empty text for a regular file and otherwise words naming what the path is. stat follows
// symbolic links, so a link to a regular file counts as regular.
std::string NonRegularFileKind(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return "no such file";
    // Any stat failure other than a missing path is described by the system's error text.
    return std::strerror(errno);
  }
  if (S_ISREG(st.st_mode)) return {};
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISFIFO(st.st_mode)) return "a named pipe";
  if (S_ISCHR(st.st_mode)) return "a character device";
  if (S_ISBLK(st.st_mode)) return "a block device";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  return "not a regular file";
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat sa {};
  struct stat sb {};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) {
    // The same device and inode mean one file, so hard links and symbolic links to it compare
    // equal.
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }
  // When either stat fails, the paths are compared lexically after being made absolute and
  // normalised, so "a/../b" and "b" still match.
  std::error_code ec;
  const auto na = std::filesystem::absolute(a, ec).lexically_normal();
  const auto nb = std::filesystem::absolute(b, ec).lexically_normal();
  return na == nb;
}
