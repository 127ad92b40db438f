// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The station folder: the folder every relative path of the station program
// starts from (zmetsysdata/, systemlogs/, archivefly/, mapdata/ ...).
// "-root DIR" or the environment variable ZMETROOT name it (tests give each
// case its own); else it is the folder of the running executable when this
// process may write there, as in a build tree or a station kept in one
// folder. Installed programs (under /usr, /usr/local ...) keep it in the
// user's data folder instead: $XDG_DATA_HOME/ZaldekMeteo, by default
// ~/.local/share/ZaldekMeteo.
//
// Beside it, the program data folder holds the read-only data that comes
// with the programs (the geoid grid): <executable folder>/../share/zaldekmeteo,
// i.e. build/share/zaldekmeteo in a build tree. A data file is looked for in
// the station folder's zmetsysdata/ first, so that a station can bring its
// own, and then in the program data folder, so that any station folder works.
//
// The libraries the programs load at run time (ZMetMathLib.so, later the
// plug-ins) sit in the program library folder: <prefix>/<libdir>/zaldekmeteo
// in an installed tree (found from the executable's folder by the relative
// path the build was configured with), the executable's own folder otherwise.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

// Folder of the running executable (from /proc/self/exe). Thread-safe.
std::filesystem::path ExecutableDir();

// Current station folder. Thread-safe.
std::filesystem::path GetStationRoot();

// Sets the station folder. Called once at start-up, or by tests.
void SetStationRoot(const std::filesystem::path& root);

// Where a station folder was taken from.
enum class TStationRootSource { RootSwitch, Environment, ProgramFolder, UserDataFolder };

// A station folder picked at start-up, with the reason when it is neither
// the one the operator named nor the program's own: one line for the
// working log ("Station folder ..."); empty otherwise.
struct TStationRootChoice {
  std::filesystem::path root;
  TStationRootSource source = TStationRootSource::ProgramFolder;
  std::string note;
};

// What the choice depends on besides the command line.
struct TStationRootInputs {
  std::string zmetroot;              // $ZMETROOT; empty when unset
  std::filesystem::path programDir;  // the executable's folder
  bool programDirWritable = false;   // this process may create files there
  bool programDirInstalled = false;  // IsInstalledProgramDir(programDir)
  std::string xdgDataHome;           // $XDG_DATA_HOME; a relative value counts as unset
  std::string home;                  // $HOME, else the password database's home
};

// The inputs of this process. Thread-safe.
TStationRootInputs StationRootInputsFromProcess();

// Picks the station folder: the value after the last "-root" in args, else
// $ZMETROOT, else the program's folder when it is writable and not part of
// an installed tree, else <XDG data home>/ZaldekMeteo (XDG_DATA_HOME, else
// HOME/.local/share). Without any home the program's folder stays (and the
// start reports it when it cannot be used). Does not set it.
TStationRootChoice ChooseStationRoot(int argc, const char* const* argv,
                                     const TStationRootInputs& inputs);
// The same with the inputs of this process.
TStationRootChoice ChooseStationRoot(int argc, const char* const* argv);

// ChooseStationRoot(argc, argv).root.
std::filesystem::path ResolveStationRoot(int argc, const char* const* argv);

// Name of the station folder in the user's data folder.
inline constexpr std::string_view kUserStationFolderName = "ZaldekMeteo";

// The program library folder of programs in programDir: the installed one
// (programDir/../lib/zaldekmeteo with the default layout) when that folder
// exists, else programDir.
std::filesystem::path ProgramLibraryDirOf(const std::filesystem::path& programDir);

// True when programDir is the programs' folder of an installed tree: its
// program library folder is not programDir itself.
bool IsInstalledProgramDir(const std::filesystem::path& programDir);

// The program library folder of the running executable. Thread-safe.
std::filesystem::path ProgramLibraryDir();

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
