// SPDX-License-Identifier: GPL-3.0-or-later
#include "StationPaths.h"

#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>

namespace {
std::mutex rootMutex;
std::filesystem::path stationRoot;
bool rootSet = false;
std::filesystem::path programDataDir;  // empty: beside the executable

// The program data folder relative to the executable's folder; the build
// puts its data there (CMake: ZM_PROGRAM_DATA_DIR).
constexpr const char* kProgramDataFromExe = "../share/zaldekmeteo";
}  // namespace

std::filesystem::path ExecutableDir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path(ec);
  return exe.parent_path();
}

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
  auto abs = std::filesystem::absolute(root, ec);
  std::lock_guard lock(rootMutex);
  stationRoot = ec ? root : abs;
  rootSet = true;
}

std::filesystem::path ResolveStationRoot(int argc, const char* const* argv) {
  // The last "-root" wins, like every other switch of the command line.
  for (int i = argc - 2; i >= 1; --i) {
    if (std::string_view(argv[i]) == "-root") return argv[i + 1];
  }
  if (const char* env = std::getenv("ZMETROOT"); env && *env) return env;
  return ExecutableDir();
}

std::filesystem::path SysDataPath(std::string_view name) {
  auto dir = GetStationRoot() / "zmetsysdata";
  if (name.empty()) return dir;
  return dir / std::filesystem::path(std::string(name));
}

bool EnsureSysDataDir() {
  std::error_code ec;
  std::filesystem::create_directories(SysDataPath(), ec);
  return std::filesystem::is_directory(SysDataPath(), ec);
}

std::filesystem::path ProgramDataDir() {
  {
    std::lock_guard lock(rootMutex);
    if (!programDataDir.empty()) return programDataDir;
  }
  return (ExecutableDir() / kProgramDataFromExe).lexically_normal();
}

void SetProgramDataDir(const std::filesystem::path& dir) {
  std::error_code ec;
  auto abs = dir.empty() ? dir : std::filesystem::absolute(dir, ec);
  std::lock_guard lock(rootMutex);
  programDataDir = ec ? dir : abs;
}

std::array<std::filesystem::path, 2> DataFileCandidates(std::string_view name) {
  const std::filesystem::path file{std::string(name)};
  return {SysDataPath(name), ProgramDataDir() / file};
}

std::filesystem::path FindDataFile(std::string_view name) {
  for (const auto& candidate : DataFileCandidates(name)) {
    std::error_code ec;
    if (std::filesystem::exists(candidate, ec)) return candidate;
  }
  return {};
}
