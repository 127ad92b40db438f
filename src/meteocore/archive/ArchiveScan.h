// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The folder scan of the archive listing: the files of a folder and of its
// subfolders down to a given depth whose names match a mask.

#include <functional>
#include <string>
#include <vector>

// Called for a subfolder that could not be read, with the reason.
using TScanSkipReport = std::function<void(const std::string& dir, const std::string& why)>;

// Appends to Strings the files of the folder Dir ("/" added when missing) whose
// names match Mask ("*" and "?" wildcards, letters of either case), as Dir
// + name. Nothing is done when maxlevel <= 0. Each subfolder is scanned
// first, with maxlevel - 1, so its files come before the folder's own;
// within a folder names go in byte order. Only regular files count (a pipe
// or device named like a flight file would block the reader).
//
// A Dir that does not exist gives no files and true. A Dir that exists but
// cannot be read gives false with the reason in error. A subfolder that
// cannot be read is left out and reported through onSkipped (when given):
// one damaged month never hides the rest of the archive.
bool ScanFilesInDirectory(const std::string& Dir, const std::string& Mask,
                          std::vector<std::string>& Strings, int maxlevel, std::string* error,
                          const TScanSkipReport& onSkipped = {});
