// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The station folder as the station program takes it at start: it must be
// a folder the program can write, with its zmetsysdata/ folder inside; a
// folder that does not exist yet is a new station and is created. And the
// leftovers of a save that was cut short (power loss, a kill) that the next
// start removes: only the temporary files the programs themselves write,
// by their exact names.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Checks the station folder root and creates what is missing. A root that
// does not exist is announced through announce(root) before it is created.
// Returns an empty text when the folder can be used, else the reason (one
// line, naming the path).
std::string PrepareStationFolder(const std::filesystem::path& root,
                                 const std::function<void(const std::filesystem::path&)>& announce);

// Where the temporary files of interrupted saves are looked for.
struct TStationTempFolders {
  std::filesystem::path sysData;     // zmetsysdata/: the options file's temporary
  std::filesystem::path recordings;  // the recording folder: recordings and flights beside them
  std::filesystem::path archive;     // the archive tree (root and month folders)
};

enum class TStationFolderKind { SysData, Recordings, Archive };

// True when name is the temporary file of an interrupted save in a folder
// of that kind. Every file is saved through a temporary
// "<target>.<pid>.<n>.tmp" (core/SafeFileWriter.h); the leftovers are those
// of the options ("config.dat.<pid>.<n>.tmp", in zmetsysdata/), of flight
// files ("<flight>.zmdf.<pid>.<n>.tmp", in the recording folder and the
// archive) and of recordings written whole ("<recording>.zmsl.<pid>.<n>.tmp",
// in the recording folder), and the fixed names earlier versions used:
// "config.dat.tmp" and "<recording>.zmsl.part". The temporary of a process
// that still runs is no leftover.
bool IsInterruptedSaveLeftover(TStationFolderKind kind, const std::string& name);

// Removes the leftovers of interrupted saves from the folders (regular
// files only; the archive's month folders one level down). Returns the files
// removed. Folders that do not exist are skipped.
std::vector<std::filesystem::path> RemoveInterruptedSaves(const TStationTempFolders& folders);
