// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/StationFolder.h"

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSysDataFolder = "zmetsysdata";
constexpr std::string_view kOptionsTemp = "config.dat.tmp";
constexpr std::string_view kFlightExt = ".zmdf";
constexpr std::string_view kRecordingPart = ".zmsl.part";
constexpr std::string_view kTempExt = ".tmp";

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A process of this id runs (or cannot be told apart from one that does).
bool ProcessRuns(std::string_view pidText) {
  if (pidText.size() > 9) return false;  // more than any pid
  const pid_t pid = static_cast<pid_t>(std::stol(std::string(pidText)));
  if (pid <= 0) return false;
  return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// "<name>.zmdf.<pid>.<n>.tmp": the temporary name a flight file is written
// under before it is renamed into place; a leftover once its process ended.
bool IsFlightTemp(std::string_view name) {
  if (!EndsWith(name, kTempExt)) return false;
  name.remove_suffix(kTempExt.size());
  const auto counterDot = name.rfind('.');
  if (counterDot == std::string_view::npos || !AllDigits(name.substr(counterDot + 1))) return false;
  name = name.substr(0, counterDot);
  const auto pidDot = name.rfind('.');
  if (pidDot == std::string_view::npos) return false;
  const std::string_view pid = name.substr(pidDot + 1);
  name = name.substr(0, pidDot);
  if (!AllDigits(pid) || !EndsWith(name, kFlightExt) || name.size() == kFlightExt.size())
    return false;
  return !ProcessRuns(pid);
}

std::string Reason(const std::string& what, const std::error_code& ec) {
  return what + ": " + ec.message();
}

void RemoveIn(const fs::path& dir, TStationFolderKind kind, int depth,
              std::vector<fs::path>& removed) {
  if (dir.empty()) return;
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    const auto status = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_directory(status)) {
      if (depth > 1) RemoveIn(p, kind, depth - 1, removed);
      continue;
    }
    if (!fs::is_regular_file(status)) continue;
    if (!IsInterruptedSaveLeftover(kind, p.filename().string())) continue;
    std::error_code rc;
    if (fs::remove(p, rc)) removed.push_back(p);
  }
}

}  // namespace

std::string PrepareStationFolder(const fs::path& root,
                                 const std::function<void(const fs::path&)>& announce) {
  std::error_code ec;
  auto status = fs::status(root, ec);
  if (!fs::exists(status)) {
    if (announce) announce(root);
    if (!fs::create_directories(root, ec) && ec)
      return Reason("cannot create the station folder " + root.string(), ec);
    status = fs::status(root, ec);
  }
  if (!fs::is_directory(status)) return "the station folder " + root.string() + " is not a folder";
  const fs::path sysData = root / kSysDataFolder;
  status = fs::status(sysData, ec);
  if (!fs::exists(status)) {
    if (!fs::create_directory(sysData, ec) && ec)
      return Reason("cannot create " + sysData.string(), ec);
    status = fs::status(sysData, ec);
  }
  if (!fs::is_directory(status)) return sysData.string() + " is not a folder";
  if (::access(sysData.c_str(), W_OK | X_OK) != 0)
    return "cannot write in " + sysData.string() + ": " + std::strerror(errno);
  return {};
}

bool IsInterruptedSaveLeftover(TStationFolderKind kind, const std::string& name) {
  switch (kind) {
    case TStationFolderKind::SysData:
      return name == kOptionsTemp;
    case TStationFolderKind::Recordings:
      return (EndsWith(name, kRecordingPart) && name.size() > kRecordingPart.size()) ||
             IsFlightTemp(name);
    case TStationFolderKind::Archive:
      return IsFlightTemp(name);
  }
  return false;
}

std::vector<fs::path> RemoveInterruptedSaves(const TStationTempFolders& folders) {
  std::vector<fs::path> removed;
  RemoveIn(folders.sysData, TStationFolderKind::SysData, 1, removed);
  RemoveIn(folders.recordings, TStationFolderKind::Recordings, 1, removed);
  // The archive keeps its flights in month folders below its root.
  RemoveIn(folders.archive, TStationFolderKind::Archive, 2, removed);
  return removed;
}
