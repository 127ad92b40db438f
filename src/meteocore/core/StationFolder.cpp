// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/StationFolder.h"

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include "core/SafeFileWriter.h"

namespace fs = std::filesystem;

namespace {

// Names are matched by exact name or exact ending, case included.
constexpr std::string_view kSysDataFolder = "zmetsysdata";
constexpr std::string_view kOptionsFile = "config.dat";
constexpr std::string_view kFlightExt = ".zmdf";
constexpr std::string_view kRecordingExt = ".zmsl";
// The temporary names of earlier versions, which wrote the options and
// whole recordings under fixed names.
constexpr std::string_view kOldOptionsTemp = "config.dat.tmp";
constexpr std::string_view kOldRecordingPart = ".zmsl.part";

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// A process of this id runs (or cannot be told apart from one that does).
bool ProcessRuns(std::string_view pidText) {
  // Ten or more digits count as no running process, so such a file is treated as a leftover.
  if (pidText.size() > 9) return false;  // more than any pid
  const pid_t pid = static_cast<pid_t>(std::stol(std::string(pidText)));
  // Zero is refused because kill(0, 0) would test the caller's process group.
  if (pid <= 0) return false;
  // Signal 0 sends nothing and only checks; any error other than ESRCH, such as EPERM for another
  // user's process, counts as running, so the file is kept.
  return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// A name with that ending and more before it ("a.zmdf", not ".zmdf").
bool HasExtension(std::string_view name, std::string_view ext) {
  return EndsWith(name, ext) && name.size() > ext.size();
}

// The temporary file ("<target>.<pid>.<n>.tmp", TSafeFileWriter) of a save
// of a target that isTarget accepts; a leftover once its process ended.
template <typename IsTarget>
bool IsWriterLeftover(std::string_view name, IsTarget isTarget) {
  // Example: "config.dat.1234.7.tmp" gives target "config.dat" and pid "1234"; the process check
  // runs last, only for names whose target matched.
  std::string_view target, pid;
  return ParseSafeWriterTempName(name, target, pid) && isTarget(target) && !ProcessRuns(pid);
}

bool IsFlightName(std::string_view name) {
  return HasExtension(name, kFlightExt);
}

std::string Reason(const std::string& what, const std::error_code& ec) {
  return what + ": " + ec.message();
}

void RemoveIn(const fs::path& dir, TStationFolderKind kind, int depth,
              std::vector<fs::path>& removed) {
  if (dir.empty()) return;
  std::error_code ec;
  // An error opening or walking the folder quietly ends that folder's walk, keeping what was
  // removed so far.
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    // symlink_status does not follow links, so a link is neither walked nor removed.
    const auto status = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_directory(status)) {
      // Depth 1 looks at this folder only; 2 also at the folders directly inside it.
      if (depth > 1) RemoveIn(p, kind, depth - 1, removed);
      continue;
    }
    if (!fs::is_regular_file(status)) continue;
    if (!IsInterruptedSaveLeftover(kind, p.filename().string())) continue;
    std::error_code rc;
    // A file that cannot be removed is skipped and not reported.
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
    // Missing parents are created too; false with no error means the folder already exists, and
    // the status read again decides.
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
  // Only zmetsysdata/ is tested: creating files needs write access, entering needs execute.
  if (::access(sysData.c_str(), W_OK | X_OK) != 0)
    return "cannot write in " + sysData.string() + ": " + std::strerror(errno);
  return {};
}

bool IsInterruptedSaveLeftover(TStationFolderKind kind, const std::string& name) {
  switch (kind) {
    case TStationFolderKind::SysData:
      return name == kOldOptionsTemp ||
             IsWriterLeftover(name, [](std::string_view t) { return t == kOptionsFile; });
    case TStationFolderKind::Recordings:
      return HasExtension(name, kOldRecordingPart) ||
             IsWriterLeftover(name, [](std::string_view t) {
               return HasExtension(t, kRecordingExt) || IsFlightName(t);
             });
    case TStationFolderKind::Archive:
      // The archive has no fixed-name leftovers, only writer temporaries of flight files.
      return IsWriterLeftover(name, IsFlightName);
  }
  // Reached only for a value outside the enumerators.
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
