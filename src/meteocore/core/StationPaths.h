// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The station folder: the folder every relative path of the station program
// starts from (zmetsysdata/, systemlogs/, archivefly/, mapdata/ ...).
// By default it is the folder of the running executable; "-root DIR" or the
// environment variable ZMETROOT move it (tests give each case its own).

#include <filesystem>
#include <string_view>

// Folder of the running executable (from /proc/self/exe). Thread-safe.
std::filesystem::path ExecutableDir();

// Current station folder. Thread-safe.
std::filesystem::path GetStationRoot();

// Sets the station folder. Called once at start-up, or by tests.
void SetStationRoot(const std::filesystem::path& root);

// Picks the station folder the way the programs do: the value after "-root"
// in args, else $ZMETROOT, else the executable's folder. Does not set it.
std::filesystem::path ResolveStationRoot(int argc, const char* const* argv);

// <station>/zmetsysdata/<name>; name may be empty for the folder itself.
std::filesystem::path SysDataPath(std::string_view name = {});

// Creates <station>/zmetsysdata when missing. Returns false on failure.
bool EnsureSysDataDir();
