// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TTilesCacher: the persistent tile store of one tile source. Three files
// with cache root R and the source's cache name N (SafeCacheName):
//   R N.dat  append-only data: records of an 8-byte prefix (KeyID
//            0x013300FF, DataSize) and the image bytes as the server sent
//            them; no file header;
//   R N.ind  the index (an AA tree from tile key to record offset);
//   R N.inb  the previous generation of the index.
// A background thread "MapRenderer.TilesCacher" opens and closes the files
// whenever the root or the name changes, and saves the index a quiet minute
// after new tiles.
//
// Thread-safe. CacheRead and CacheWriteNew are called by up to 15 loader
// threads at once; they are serialised by the cacher's lock. The tree's own
// lock is only ever taken inside the cacher's lock.
//
// The data file is held with an exclusive flock for as long as it is open:
// a second program on the same station folder finds it busy and runs
// without a disk cache until its next reload.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "mapcore/AATree.h"

class TSimpleThread;

inline constexpr std::uint32_t kTileRecordKeyID = 0x013300FF;

#pragma pack(push, 1)
struct TTilesCachePrehdrRecord {
  std::uint32_t KeyID;     // kTileRecordKeyID
  std::uint32_t DataSize;  // image bytes that follow
};
#pragma pack(pop)
static_assert(sizeof(TTilesCachePrehdrRecord) == 8);

// Largest image a record may hold; a larger DataSize read back is damage.
inline constexpr std::uint32_t kMaxCachedTileBytes = 8u << 20;
// The index is saved once no tile was added for this long.
inline constexpr std::chrono::seconds kIndexQuietSave{60};

class TTilesCacher {
 public:
  using TClock = std::function<std::chrono::steady_clock::time_point()>;

  // Starts the cacher thread, which sleeps until a reload is asked for.
  // clock: the time the quiet-minute save is measured on (steady clock
  // when empty).
  explicit TTilesCacher(TClock clock = {});
  // Saves the index, ends the thread, closes the files.
  ~TTilesCacher();
  TTilesCacher(const TTilesCacher&) = delete;
  TTilesCacher& operator=(const TTilesCacher&) = delete;

  // A folder path; "/" is appended when missing. Writing asks for a reload.
  void SetCacheRoot(const std::string& root);
  std::string CacheRoot() const;
  // The tile source's name; the files use SafeCacheName of it. Writing asks
  // for a reload.
  void SetCacheName(const std::string& name);
  std::string CacheName() const;
  // When root and name are both set, asks the thread to save the old index
  // and open the file set afresh.
  void ReloadCache();

  // Appends the stored image of Key to Out. False (Out untouched) when the
  // cache is not loaded, the key is absent, or its record is damaged (wrong
  // KeyID, a size over the limit, bytes past the end of the file).
  bool CacheRead(std::int64_t Key, std::string& Out);
  // Appends a record with Data as the image of Key; the key is indexed only
  // once the whole record is written (a failed write leaves the file as it
  // was). When ForCacheName is given, the write happens only while that
  // source's cache is the one open (a loader of a source just replaced must
  // not write into the new source's cache). False when nothing was stored.
  bool CacheWriteNew(std::int64_t Key, std::string_view Data,
                     const std::string* ForCacheName = nullptr);

  // The data file is open and the index valid. No lock: a quick test.
  bool Loaded() const { return FLoaded.load(); }
  // Waits until Loaded, at most timeout; ends early once *cancel is set
  // and WakeWaiters was called. True when loaded.
  bool WaitLoaded(std::chrono::milliseconds timeout,
                  const std::atomic<bool>* cancel = nullptr) const;
  // Wakes every WaitLoaded so that it looks at its cancel flag.
  void WakeWaiters();
  // Waits until every reload asked for so far has been served (loaded or
  // not). True when that happened within timeout.
  bool WaitReloaded(std::chrono::milliseconds timeout) const;

  // Writes the index when the cache is loaded, holds an entry and has
  // changes: to a temporary file, synced, then the current index becomes
  // the backup (unless the index in memory came from the backup or from a
  // damaged file) and the temporary file becomes the current index.
  // Locks: take the cacher's lock (false when the caller holds it).
  void SaveData(bool Locks);
  // Saves when there are changes and no tile was added for the quiet
  // period. True when it saved.
  bool SaveIfQuiet();

  // State for tests and diagnostics.
  std::string OpenedSet() const;  // R N of the open files, empty when none
  bool TreeFromBackup() const;
  std::uint32_t NumEntries() const;
  bool HaveChanges() const;

 private:
  std::uint32_t ReloadProc(std::atomic<bool>& running);
  void DoReload();
  void CloseLocked();
  bool LoadIndexFile(const std::string& path, bool& damaged);
  void SetLoaded(bool v);

  TClock clock_;
  // The names and the reload request have a lock of their own, so that the
  // user interface thread never waits for a reload or a save in progress.
  mutable std::mutex namesMutex_;
  std::string FCacheRoot, FCacheName;
  bool NeedReload = false;
  mutable std::recursive_mutex cs;  // the cacher's lock: files, tree, loaded state
  std::string FOpenedCN;
  std::string FOpenedName;  // the source name whose files are open
  TAATree Tree;
  std::atomic<bool> FLoaded{false};
  bool FTreeFromBackup = false;
  bool keepIndexFile_ = false;  // the .ind on disk was damaged: not rotated into .inb
  int dataFd_ = -1;
  std::int64_t dataEnd_ = 0;
  std::chrono::steady_clock::time_point lastWrite_{};

  mutable std::mutex stateMutex_;  // with stateCv_: loaded state and reload counts
  mutable std::condition_variable stateCv_;
  std::uint64_t reloadsAsked_ = 0;
  std::uint64_t reloadsDone_ = 0;

  std::unique_ptr<TSimpleThread> LoaderThread;
};
