// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/StationPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {
// Guarded by rootMutex together with the two fields below; stationRoot is read only after rootSet
// is true, so the first GetStationRoot() call decides the default once.
std::mutex rootMutex;
std::filesystem::path stationRoot;
bool rootSet = false;
// Guarded by rootMutex as well; SetProgramDataDir stores an empty path to bring back the
// executable-relative default.
std::filesystem::path programDataDir;  // empty: beside the executable

// The program data and library folders relative to the executable's folder,
// as the installation lays them out (cmake/ZmInstall.cmake); the build tree
// keeps its data at the same place (CMake: ZM_PROGRAM_DATA_DIR).
#ifndef ZM_DATA_DIR_FROM_PROGRAMS
#define ZM_DATA_DIR_FROM_PROGRAMS "../share/zaldekmeteo"
#endif
#ifndef ZM_LIBRARY_DIR_FROM_PROGRAMS
#define ZM_LIBRARY_DIR_FROM_PROGRAMS "../lib/zaldekmeteo"
#endif
// Both are joined to the executable's folder and then lexically normalised, so "/usr/bin" with the
// default data path becomes "/usr/share/zaldekmeteo".
constexpr const char* kProgramDataFromExe = ZM_DATA_DIR_FROM_PROGRAMS;
constexpr const char* kProgramLibraryFromExe = ZM_LIBRARY_DIR_FROM_PROGRAMS;

// An unset variable and one set to an empty value both give an empty string, so callers cannot
// tell them apart.
std::string EnvironmentValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// The user's home: $HOME, else the password database's entry.
std::string UserHome() {
  // A non-empty $HOME wins even when it is relative; the relative case is rejected later by
  // UserStationFolder.
  if (std::string home = EnvironmentValue("HOME"); !home.empty()) return home;
  // When the buffer is too small or the uid has no entry, getpwuid_r reports failure or a null
  // result, and the function returns an empty home.
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return {};
}

// <XDG data home>/ZaldekMeteo; empty when there is no data home. A relative
// XDG_DATA_HOME is ignored, as the base directory rules ask.
fs::path UserStationFolder(const TStationRootInputs& in) {
  // A relative HOME is ignored too, so with neither value absolute the result is empty and
  // ChooseStationRoot keeps the program's folder.
  if (!in.xdgDataHome.empty() && fs::path(in.xdgDataHome).is_absolute())
    return fs::path(in.xdgDataHome) / kUserStationFolderName;
  if (!in.home.empty() && fs::path(in.home).is_absolute())
    return fs::path(in.home) / ".local" / "share" / kUserStationFolderName;
  return {};
}
}  // namespace

// Reads the /proc/self/exe link. If it cannot be read, the current working directory is returned
// instead; if that also fails, the result is an empty path.
std::filesystem::path ExecutableDir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // current_path overwrites ec, but that value is not reported to the caller.
  if (ec) return std::filesystem::current_path(ec);
  return exe.parent_path();
}

// Lazily defaults to the executable's folder on the first call that finds no root set; a later
// SetStationRoot still replaces it.
std::filesystem::path GetStationRoot() {
  std::lock_guard lock(rootMutex);
  if (!rootSet) {
    stationRoot = ExecutableDir();
    rootSet = true;
  }
  return stationRoot;
}

void SetStationRoot(const std::filesystem::path& root) {
  std::error_code ec;
  // absolute() runs before the lock is taken so filesystem work is not done under rootMutex; if it
  // fails, the path is stored as given.
  auto abs = std::filesystem::absolute(root, ec);
  std::lock_guard lock(rootMutex);
  stationRoot = ec ? root : abs;
  rootSet = true;
}

TStationRootInputs StationRootInputsFromProcess() {
  TStationRootInputs in;
  in.zmetroot = EnvironmentValue("ZMETROOT");
  in.programDir = ExecutableDir();
  // Creating an entry in a directory needs both write and search permission, hence W_OK | X_OK.
  in.programDirWritable = ::access(in.programDir.c_str(), W_OK | X_OK) == 0;
  in.programDirInstalled = IsInstalledProgramDir(in.programDir);
  in.xdgDataHome = EnvironmentValue("XDG_DATA_HOME");
  in.home = UserHome();
  return in;
}

// Pure function of argv and the inputs, so tests can feed it any environment without touching the
// process.
TStationRootChoice ChooseStationRoot(int argc, const char* const* argv,
                                     const TStationRootInputs& in) {
  // The last "-root" wins, like every other switch of the command line.
  for (int i = argc - 2; i >= 1; --i) {
    if (std::string_view(argv[i]) == "-root")
      return {argv[i + 1], TStationRootSource::RootSwitch, {}};
  }
  if (!in.zmetroot.empty()) return {in.zmetroot, TStationRootSource::Environment, {}};
  // An installed program's folder is shared by every user of the machine and
  // belongs to the package manager: no station keeps its files there, even
  // when this process (root) could write in it.
  if (in.programDirWritable && !in.programDirInstalled)
    return {in.programDir, TStationRootSource::ProgramFolder, {}};
  // The reason text depends on which test failed: an installed tree is named first, even when its
  // folder is also not writable.
  const std::string why =
      in.programDirInstalled
          ? "the programs are installed in " + in.programDir.string()
          : "the program's folder " + in.programDir.string() + " is not writable";
  const fs::path user = UserStationFolder(in);
  // With no usable home, the program's folder is kept even though it was just found unsuitable;
  // the note lets the start-up report that.
  if (user.empty()) {
    return {in.programDir, TStationRootSource::ProgramFolder,
            "Station folder " + in.programDir.string() + ": " + why +
                ", but the user's data folder is unknown (no XDG_DATA_HOME or HOME)"};
  }
  return {user, TStationRootSource::UserDataFolder,
          "Station folder " + user.string() + " (" + why + ")"};
}

TStationRootChoice ChooseStationRoot(int argc, const char* const* argv) {
  return ChooseStationRoot(argc, argv, StationRootInputsFromProcess());
}

std::filesystem::path ResolveStationRoot(int argc, const char* const* argv) {
  return ChooseStationRoot(argc, argv).root;
}

std::filesystem::path ProgramLibraryDirOf(const std::filesystem::path& programDir) {
  // The ".." is resolved lexically, not through symlinks, so "/usr/bin" gives
  // "/usr/lib/zaldekmeteo".
  const fs::path installed = (programDir / kProgramLibraryFromExe).lexically_normal();
  std::error_code ec;
  // A filesystem error counts as the folder being absent.
  return fs::is_directory(installed, ec) ? installed : programDir;
}

bool IsInstalledProgramDir(const std::filesystem::path& programDir) {
  // Holds only when the library folder exists; a build tree without it is therefore never treated
  // as installed.
  return ProgramLibraryDirOf(programDir) != programDir;
}

std::filesystem::path ProgramLibraryDir() {
  return ProgramLibraryDirOf(ExecutableDir());
}

std::filesystem::path SysDataPath(std::string_view name) {
  // Each call reads the current station root, so a later SetStationRoot moves every path derived
  // afterwards.
  auto dir = GetStationRoot() / "zmetsysdata";
  if (name.empty()) return dir;
  return dir / std::filesystem::path(std::string(name));
}

bool EnsureSysDataDir() {
  std::error_code ec;
  // An error from create_directories is ignored on purpose; the is_directory check below decides,
  // which also covers a folder that already existed.
  std::filesystem::create_directories(SysDataPath(), ec);
  return std::filesystem::is_directory(SysDataPath(), ec);
}

std::filesystem::path ProgramDataDir() {
  {
    // The lock covers only the override; ExecutableDir() runs outside it.
    std::lock_guard lock(rootMutex);
    if (!programDataDir.empty()) return programDataDir;
  }
  return (ExecutableDir() / kProgramDataFromExe).lexically_normal();
}

void SetProgramDataDir(const std::filesystem::path& dir) {
  std::error_code ec;
  // For an empty dir, absolute() is skipped and ec stays clear, so the empty path is stored and
  // the default applies again.
  auto abs = dir.empty() ? dir : std::filesystem::absolute(dir, ec);
  std::lock_guard lock(rootMutex);
  programDataDir = ec ? dir : abs;
}

std::array<std::filesystem::path, 2> DataFileCandidates(std::string_view name) {
  const std::filesystem::path file{std::string(name)};
  // The order of the array is the search order FindDataFile uses: the station's copy first, then
  // the program data copy.
  return {SysDataPath(name), ProgramDataDir() / file};
}

std::filesystem::path FindDataFile(std::string_view name) {
  for (const auto& candidate : DataFileCandidates(name)) {
    std::error_code ec;
    // exists() with an error code returns false on failure, so an unreachable candidate is skipped
    // rather than thrown on.
    if (std::filesystem::exists(candidate, ec)) return candidate;
  }
  return {};
}
