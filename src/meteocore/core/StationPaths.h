// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The station folder: the folder every relative path of the station program
// starts from (zmetsysdata/, systemlogs/, archivefly/, mapdata/ ...).
// By default it is the folder of the running executable; "-root DIR" or the
// environment variable ZMETROOT move it (tests give each case its own).
//
// Beside it, the program data folder holds the read-only data that comes
// with the programs (the geoid grid): <executable folder>/../share/zaldekmeteo,
// i.e. build/share/zaldekmeteo in a build tree. A data file is looked for in
// the station folder's zmetsysdata/ first, so that a station can bring its
// own, and then in the program data folder, so that any station folder works.

#include <array>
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

// The program data folder: <executable folder>/../share/zaldekmeteo unless
// replaced. Thread-safe.
std::filesystem::path ProgramDataDir();

// Replaces the program data folder (tests); an empty path restores the
// default.
void SetProgramDataDir(const std::filesystem::path& dir);

// Where a data file is looked for, in order: <station>/zmetsysdata/<name>,
// then <program data>/<name>.
std::array<std::filesystem::path, 2> DataFileCandidates(std::string_view name);

// The first candidate that exists (whatever it is: a damaged or unreadable
// file is the caller's to report); empty when there is none.
std::filesystem::path FindDataFile(std::string_view name);
