// SPDX-License-Identifier: GPL-3.0-or-later
#include "zmeteo/ZmeteoTempFolder.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace {

constexpr const char* kPrefix = "zmeteo-";
constexpr const char* kLockName = "owner.lock";
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The live folders of this run and the descriptors that hold their locks.
// Never destroyed: the signal thread may still look at them while the
// program exits.
std::mutex& FoldersMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::map<std::filesystem::path, int>& Folders() {
  static auto* folders = new std::map<std::filesystem::path, int>;
  return *folders;
}

void RemoveTree(const std::filesystem::path& folder) {
  // A thread still writing into the folder may add a file between the
  // listing and the removal of the folder: a few rounds take it too.
  for (int round = 0; round < 5; ++round) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (!std::filesystem::exists(std::filesystem::symlink_status(folder, ec))) return;
  }
}

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kStopSignals) sigaddset(&set, sig);
  return set;
}

// Waits for a stop signal, removes the live folders and ends the program
// by the same signal, so that the caller sees how it ended.
void WatchStopSignals() {
  const sigset_t set = StopSignalSet();
  int sig = 0;
  while (sigwait(&set, &sig) != 0) {
  }
  {
    std::lock_guard<std::mutex> lock(FoldersMutex());
    for (const auto& [folder, fd] : Folders()) RemoveTree(folder);
  }
  std::fprintf(stderr, "zmeteo: interrupted\n");
  ::signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(sig);
  _exit(128 + sig);  // only when the signal did not end the program
}

void StartSignalWatcher() {
  static std::once_flag once;
  std::call_once(once, [] {
    const sigset_t set = StopSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(WatchStopSignals).detach();
  });
}

// Creates the lock file locked: under a private name first, so that no
// other run ever sees "owner.lock" unlocked while this one lives.
int CreateOwnerLock(const std::filesystem::path& folder) {
  const std::filesystem::path tmp = folder / (std::string(kLockName) + ".new");
  const int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
      ::rename(tmp.c_str(), (folder / kLockName).c_str()) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int RemoveStaleTempStationFolders(const std::filesystem::path& parent) {
  int removed = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(parent, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::filesystem::path folder = it->path();
    const std::string name = folder.filename().string();
    if (name.size() != std::strlen(kPrefix) + 6 || name.rfind(kPrefix, 0) != 0) continue;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
      continue;
    }
    const int fd = ::open((folder / kLockName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (free) {
      RemoveTree(folder);
      ++removed;
    }
    ::close(fd);
  }
  return removed;
}

std::filesystem::path CreateTempStationFolder() {
  StartSignalWatcher();
  std::error_code ec;
  const std::filesystem::path parent = std::filesystem::temp_directory_path(ec);
  if (ec) return {};
  RemoveStaleTempStationFolders(parent);
  std::string tmpl = (parent / (std::string(kPrefix) + "XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) return {};
  std::filesystem::path folder = tmpl;
  const int fd = CreateOwnerLock(folder);
  if (fd < 0) {
    RemoveTree(folder);
    return {};
  }
  std::lock_guard<std::mutex> lock(FoldersMutex());
  Folders()[folder] = fd;
  return folder;
}

void RemoveTempStationFolder(const std::filesystem::path& folder) {
  std::lock_guard<std::mutex> lock(FoldersMutex());
  auto& folders = Folders();
  auto it = folders.find(folder);
  if (it == folders.end()) return;
  RemoveTree(folder);
  ::close(it->second);
  folders.erase(it);
}
