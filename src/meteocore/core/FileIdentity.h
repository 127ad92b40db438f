// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a path names on the disk, asked without opening it: opening a named
// pipe to look at it would wait for a writer, so the kind is checked first.
// Thread-safe (they touch only the file system).

#include <filesystem>
#include <string>

// Empty when path names a regular file (symbolic links followed); else what
// it names instead, as words for an error message: "no such file", "a
// folder", "a named pipe", "a character device", "a block device", "a
// socket", "not a regular file", or the reason it cannot be looked at.
std::string NonRegularFileKind(const std::filesystem::path& path);

// True when a and b name the same file: the same device and inode when both
// exist (hard links, symbolic links and other spellings of one file count),
// else the same absolute path once "." and ".." are resolved.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);
