// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Folder checks used by the recorder, the collector's telegram export and the
// flight archive before they write into a folder. Folder texts end in "/";
// the text after the last "/" names a file and is never looked at.
// Thread-safe (they touch only the file system).

#include <string>

// val with "/" appended when it is not empty and does not end in "/"; an
// empty text stays empty.
std::string CheckSlash(const std::string& val);

// Makes sure that every folder along dir exists, creating the missing ones,
// and reports whether the deepest one exists. Each prefix of dir up to and
// including a "/" is one level: "/data/a/b/" checks "/", "/data/", "/data/a/"
// and "/data/a/b/"; "/data/a/file.txt" stops at "/data/a/", so a file path
// validates the folder that would hold the file and a folder path without a
// trailing "/" only its parent. Once a level could not be had, the deeper
// levels are still attempted but none is taken as existing, so the result
// stays false unless the last level is created afresh. A failure inside is
// reported through the assertion hook and gives false.
bool ValidateDir(const std::string& dir);

// Appends "/" to dir as CheckSlash does (changing the caller's text), runs
// ValidateDir and returns whether the folder dir exists afterwards.
bool ValidateDirWithSlash(std::string& dir);
