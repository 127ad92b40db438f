// SPDX-License-Identifier: GPL-3.0-or-later
#include "mapcore/TilesCacher.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/SimpleThread.h"
#include "core/WorkingLog.h"
#include "mapcore/CacheNames.h"

namespace {

// How often the idle thread looks whether the index is due for saving.
constexpr std::chrono::seconds kQuietCheckPeriod{5};

// Loops because pwrite may write fewer bytes than asked. EINTR retries, and a zero-byte write
// counts as failure so the loop cannot spin. Explicit offsets leave the descriptor's file position
// unused and unmoved.
bool WriteAll(int fd, const char* p, std::size_t n, std::int64_t offset) {
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, p, n, offset);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
    offset += w;
  }
  return true;
}

// The same loop for reading; reaching the end of file before n bytes, where pread returns 0,
// counts as failure, so a record cut short is never returned.
bool ReadAll(int fd, char* p, std::size_t n, std::int64_t offset) {
  while (n > 0) {
    const ssize_t r = ::pread(fd, p, n, offset);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
    offset += r;
  }
  return true;
}

// Writes bytes to a new file at path, synced to the disk. False on any failure.
bool WriteFileSynced(const std::string& path, const std::string& bytes) {
  // Truncates any leftover file at path. On a failed write, sync or close, the partial file is
  // removed so no half-written index remains.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes.data(), bytes.size(), 0) && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (!ok) ::unlink(path.c_str());
  return ok;
}

// Syncs the folder so that renames in it survive a crash; an empty parent means the current
// folder. Failures are ignored.
void SyncFolderOf(const std::string& path) {
  const std::string dir = std::filesystem::path(path).parent_path().string();
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

// The worker thread starts inside the constructor, so clock_ must already be set at this point.
TTilesCacher::TTilesCacher(TClock clock) : clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
  LoaderThread =
      TSimpleThread::CreateWT([this](std::atomic<bool>& running) { return ReloadProc(running); },
                              "MapRenderer.TilesCacher");
}

// Saves the index under cs first, then stops the thread so that no reload or quiet save can run,
// and only then closes the data file.
TTilesCacher::~TTilesCacher() {
  SaveData(true);
  LoaderThread.reset();  // terminate wakes it; waits for its end
  std::lock_guard lock(cs);
  CloseLocked();
}

// A trailing slash lets DoReload join root and cache name by plain concatenation; setting either
// the root or the name asks for a reload.
void TTilesCacher::SetCacheRoot(const std::string& root) {
  {
    std::lock_guard lock(namesMutex_);
    FCacheRoot = root;
    if (!FCacheRoot.empty() && FCacheRoot.back() != '/') FCacheRoot += '/';
  }
  ReloadCache();
}

std::string TTilesCacher::CacheRoot() const {
  std::lock_guard lock(namesMutex_);
  return FCacheRoot;
}

void TTilesCacher::SetCacheName(const std::string& name) {
  {
    std::lock_guard lock(namesMutex_);
    FCacheName = name;
  }
  ReloadCache();
}

std::string TTilesCacher::CacheName() const {
  std::lock_guard lock(namesMutex_);
  return FCacheName;
}

// Does nothing until both root and name are set. stateMutex_ is taken inside namesMutex_;
// reloadsAsked_ counts the requests that WaitReloaded waits for.
void TTilesCacher::ReloadCache() {
  {
    std::lock_guard lock(namesMutex_);
    if (FCacheRoot.empty() || FCacheName.empty()) return;
    NeedReload = true;
    std::lock_guard state(stateMutex_);
    ++reloadsAsked_;
  }
  // A wake given while the thread is busy is kept for its next sleep.
  LoaderThread->Resume();
}

// FLoaded is stored under stateMutex_ so a waiter cannot check its predicate and then miss this
// notify.
void TTilesCacher::SetLoaded(bool v) {
  {
    std::lock_guard state(stateMutex_);
    FLoaded.store(v);
  }
  stateCv_.notify_all();
}

// Wakes early on cancel only when someone notifies, which WakeWaiters does. The result is FLoaded,
// not whether the wait timed out.
bool TTilesCacher::WaitLoaded(std::chrono::milliseconds timeout,
                              const std::atomic<bool>* cancel) const {
  std::unique_lock state(stateMutex_);
  stateCv_.wait_for(state, timeout,
                    [&] { return FLoaded.load() || (cancel != nullptr && cancel->load()); });
  return FLoaded.load();
}

// The empty lock and unlock orders the notify after any waiter that is between checking its
// predicate and sleeping, so a cancel set before this call is seen.
void TTilesCacher::WakeWaiters() {
  { std::lock_guard state(stateMutex_); }
  stateCv_.notify_all();
}

// True once reloads have finished for every request made so far; reloadsDone_ jumps to the count
// captured when DoReload started.
bool TTilesCacher::WaitReloaded(std::chrono::milliseconds timeout) const {
  std::unique_lock state(stateMutex_);
  return stateCv_.wait_for(state, timeout, [this] { return reloadsDone_ >= reloadsAsked_; });
}

// A pending reload is served before sleeping and the loop runs again at once, so requests made
// during a reload do not wait for the period. Otherwise the thread sleeps up to kQuietCheckPeriod
// and then tries a quiet save.
std::uint32_t TTilesCacher::ReloadProc(std::atomic<bool>& running) {
  running = true;
  TThread* self = TThread::CurrentThread();
  while (running && !self->Terminated()) {
    bool reload;
    {
      std::lock_guard lock(namesMutex_);
      reload = NeedReload;
    }
    if (reload) {
      DoReload();
      continue;
    }
    self->Suspend(kQuietCheckPeriod);
    if (running && !self->Terminated()) SaveIfQuiet();
  }
  return kWorkerThreadDone;
}

// The caller holds cs. FLoaded turns false first, so CacheRead and CacheWriteNew turn away before
// locking; the data is synced before the file is closed.
void TTilesCacher::CloseLocked() {
  SetLoaded(false);
  Tree.Clear();
  if (dataFd_ >= 0) {
    ::fdatasync(dataFd_);
    ::close(dataFd_);  // releases the flock
  }
  dataFd_ = -1;
  dataEnd_ = 0;
  FTreeFromBackup = false;
  keepIndexFile_ = false;
  FOpenedCN.clear();
  FOpenedName.clear();
}

// damaged is true only when the file opened but its content failed to load; a missing file returns
// false with damaged false.
bool TTilesCacher::LoadIndexFile(const std::string& path, bool& damaged) {
  damaged = false;
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return false;
  if (Tree.LoadFromStream(&in)) return true;
  damaged = true;
  return false;
}

// reloadsAsked_ is captured before the names are read, so requests arriving later stay pending for
// the next pass. The old set is saved and closed before the new one is opened.
void TTilesCacher::DoReload() {
  std::uint64_t serving;
  {
    std::lock_guard state(stateMutex_);
    serving = reloadsAsked_;
  }
  {
    TDebugStep step("MapRenderer.TilesCacher: reload");
    std::string root, name;
    {
      std::lock_guard names(namesMutex_);
      NeedReload = false;
      root = FCacheRoot;
      name = FCacheName;
    }
    std::lock_guard lock(cs);
    SaveData(false);
    CloseLocked();
    if (!root.empty() && !name.empty()) {
      const std::string base = root + SafeCacheName(name);
      std::error_code ec;
      std::filesystem::create_directories(root, ec);

      bool indDamaged = false, inbDamaged = false;
      // Falls back from .ind to the .inb backup. A missing .ind is not logged, a damaged one is,
      // and the backup counts only if it loads.
      if (!LoadIndexFile(base + ".ind", indDamaged)) {
        Tree.Clear();
        if (LoadIndexFile(base + ".inb", inbDamaged)) {
          FTreeFromBackup = true;
        } else {
          Tree.Clear();
        }
        if (indDamaged)
          LogMsg("Work::Map tile cache: index " + base + ".ind is damaged; " +
                 (FTreeFromBackup ? "its backup is used" : "starting with an empty index"));
        if (inbDamaged) LogMsg("Work::Map tile cache: backup index " + base + ".inb is damaged");
      }
      // A damaged current index is not rotated into the backup by the next save.
      keepIndexFile_ = indDamaged;

      const std::string dat = base + ".dat";
      int fd = ::open(dat.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      // LOCK_NB makes a second program fail at once instead of blocking the worker, and the set
      // then stays unloaded.
      if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        LogMsg("Work::Map tile cache: " + dat + " is in use by another program; no disk cache");
        ::close(fd);
        fd = -1;
      }
      if (fd >= 0) {
        // The end offset is where the next record goes; CacheWriteNew appends there and CacheRead
        // refuses anything past it.
        const off_t end = ::lseek(fd, 0, SEEK_END);
        if (end < 0) {
          ::close(fd);
          fd = -1;
        } else {
          dataFd_ = fd;
          dataEnd_ = end;
        }
      }
      if (dataFd_ >= 0) {
        FOpenedCN = base;
        FOpenedName = name;
        SetLoaded(true);
      } else {
        // Without a data file the loaded index is dropped, so no entries point into a file that is
        // not open.
        Tree.Clear();
        FTreeFromBackup = false;
        keepIndexFile_ = false;
      }
    }
  }
  {
    std::lock_guard state(stateMutex_);
    // The count only moves forward, so a pass that captured an older count cannot lower a value
    // another pass has raised.
    if (reloadsDone_ < serving) reloadsDone_ = serving;
  }
  stateCv_.notify_all();
}

// FLoaded is checked before and after taking cs, because a reload may close the set in between.
// The tile is appended to Out rather than replacing it, and a failed read restores Out's old size.
bool TTilesCacher::CacheRead(std::int64_t Key, std::string& Out) {
  if (!FLoaded.load()) return false;
  std::lock_guard lock(cs);
  if (!FLoaded.load() || dataFd_ < 0) return false;
  std::int64_t offset = 0;
  if (!Tree.Find(Key, offset)) return false;
  // Every step is bounded by dataEnd_: an offset whose header would run past it, a DataSize above
  // kMaxCachedTileBytes, or data reaching past the end are all refused.
  if (offset < 0 || offset + std::int64_t{sizeof(TTilesCachePrehdrRecord)} > dataEnd_) return false;
  TTilesCachePrehdrRecord pre{};
  if (!ReadAll(dataFd_, reinterpret_cast<char*>(&pre), sizeof pre, offset)) return false;
  if (pre.KeyID != kTileRecordKeyID) return false;
  if (pre.DataSize > kMaxCachedTileBytes) return false;
  const std::int64_t start = offset + std::int64_t{sizeof pre};
  if (start + std::int64_t{pre.DataSize} > dataEnd_) return false;
  const std::size_t old = Out.size();
  Out.resize(old + pre.DataSize);
  if (!ReadAll(dataFd_, Out.data() + old, pre.DataSize, start)) {
    Out.resize(old);
    return false;
  }
  return true;
}

// When ForCacheName is given it must match the open set, so a tile fetched for a set that has
// since been switched is not written into the new one.
bool TTilesCacher::CacheWriteNew(std::int64_t Key, std::string_view Data,
                                 const std::string* ForCacheName) {
  if (!FLoaded.load()) return false;
  if (Data.size() > kMaxCachedTileBytes) return false;
  std::lock_guard lock(cs);
  if (!FLoaded.load() || dataFd_ < 0) return false;
  if (ForCacheName != nullptr && *ForCacheName != FOpenedName) return false;
  const std::int64_t offset = dataEnd_;
  // Header and data are built in one buffer and written by one WriteAll at the old end of the
  // file.
  std::string record(sizeof(TTilesCachePrehdrRecord) + Data.size(), '\0');
  const TTilesCachePrehdrRecord pre{kTileRecordKeyID, static_cast<std::uint32_t>(Data.size())};
  std::memcpy(record.data(), &pre, sizeof pre);
  if (!Data.empty()) std::memcpy(record.data() + sizeof pre, Data.data(), Data.size());
  if (!WriteAll(dataFd_, record.data(), record.size(), offset)) {
    // Nothing of a cut record stays behind; the next record starts clean.
    if (::ftruncate(dataFd_, offset) != 0) {
      const off_t end = ::lseek(dataFd_, 0, SEEK_END);
      if (end >= 0) dataEnd_ = end;
    }
    return false;
  }
  dataEnd_ = offset + static_cast<std::int64_t>(record.size());
  // The index entry is added only after the bytes are written; lastWrite_ postpones the quiet
  // save.
  Tree.Insert(Key, offset);
  lastWrite_ = clock_();
  return true;
}

// Locks tells whether to take cs here; DoReload and SaveIfQuiet call it already holding cs.
// Nothing is saved when the index is empty or unchanged.
void TTilesCacher::SaveData(bool Locks) {
  std::unique_lock lock(cs, std::defer_lock);
  if (Locks) lock.lock();
  if (!FLoaded.load() || dataFd_ < 0 || FOpenedCN.empty()) return;
  if (Tree.NumEntries() == 0 || !Tree.HaveChanges()) return;
  TDebugStep step("MapRenderer.TilesCacher: saving the index");
  // The index must never point at bytes the disk does not hold yet.
  ::fdatasync(dataFd_);
  std::ostringstream bytes;
  // MarkChanged is called on each failure so that a later save tries again.
  if (!Tree.SaveToStream(&bytes)) {
    Tree.MarkChanged();
    return;
  }
  const std::string ind = FOpenedCN + ".ind";
  const std::string inb = FOpenedCN + ".inb";
  const std::string tmp = FOpenedCN + ".ind.tmp";
  // The order is: write .ind.tmp, move .ind to .inb, rename .tmp to .ind. A crash at any step
  // leaves the last good index in either .ind or .inb.
  if (!WriteFileSynced(tmp, bytes.str())) {
    Tree.MarkChanged();
    return;
  }
  // An index loaded from the backup is not moved over .inb, so the backup is not replaced by it.
  if (!FTreeFromBackup && !keepIndexFile_) {
    ::unlink(inb.c_str());
    ::rename(ind.c_str(), inb.c_str());
  }
  if (::rename(tmp.c_str(), ind.c_str()) != 0) {
    ::unlink(tmp.c_str());
    Tree.MarkChanged();
    return;
  }
  // The file now on disk is sound: from here on it rotates as usual.
  keepIndexFile_ = false;
  SyncFolderOf(ind);
}

// Saves only once kIndexQuietSave has passed since the last write; returns true when the save left
// no changes pending.
bool TTilesCacher::SaveIfQuiet() {
  std::lock_guard lock(cs);
  if (!FLoaded.load() || !Tree.HaveChanges()) return false;
  if (clock_() - lastWrite_ < kIndexQuietSave) return false;
  SaveData(false);
  return !Tree.HaveChanges();
}

std::string TTilesCacher::OpenedSet() const {
  std::lock_guard lock(cs);
  return FOpenedCN;
}

bool TTilesCacher::TreeFromBackup() const {
  std::lock_guard lock(cs);
  return FTreeFromBackup;
}

std::uint32_t TTilesCacher::NumEntries() const {
  return Tree.NumEntries();
}

bool TTilesCacher::HaveChanges() const {
  return Tree.HaveChanges();
}
