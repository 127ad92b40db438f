// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TFlyArchiveClass: the flight archive (global `Archive`). Every completed
// flight is stored as a flight data file in a folder tree by month under the
// archive root (default "archivefly/" in the station folder), optionally
// with a TAE-3 report in a folder of its own. The archive keeps a list of the
// archived flights with their descriptive data only (no packets) for the
// window's archive table, rebuilt on a worker thread, and loads a chosen
// flight back into the data collector.
//
// Threads and locks. The list is guarded by its own lock (identifier 2),
// held only for short steps: never while a file is read or written and
// never while another lock is taken, so the collector may file a flight
// while it holds its state and record locks. The listing runs on the
// archive's worker thread; filing runs on the collector's thread; everything
// else may be called from any thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "archive/ArchiveNames.h"
#include "core/SafeLocks.h"
#include "flight/MultiMeteoData.h"  // TArchiveRecord

class TMeteoDataCollector;
class TSimpleThread;

// Lock identifier of the archive list.
inline constexpr int kLockIdArchiveList = 2;

enum TArchiveLoadState : std::uint8_t {
  alsNotLoaded = 0,
  alsLoaded = 1,
  alsLoading = 2,
  alsError = 3,
};

// The archived flights, sorted by collection start time, newest first, after
// every listing; flights filed since then follow at the end.
class TArchiveRecords {
 public:
  TArchiveRecords() = default;
  TArchiveRecords(const TArchiveRecords&) = delete;
  TArchiveRecords& operator=(const TArchiveRecords&) = delete;

  // Caller holds the lock for Records and Count.
  std::vector<std::unique_ptr<TArchiveRecord>> Records;
  int Count() const { return static_cast<int>(Records.size()); }

  void Lock() { Archivecs.Enter(); }
  void Unlock() { Archivecs.Leave(); }
  // The engine's timed try (about six seconds); true when taken. The
  // window's table drawing skips a round when it fails.
  bool LockTry() { return Archivecs.TryEnter(); }
  // The list lock, for a TSafeLock over one scope.
  TSafeCriticalSection& ListLock() { return Archivecs; }

  // Appends rec; returns its index. A file already listed is not listed
  // twice: its entry is replaced by rec and its index returned. Takes the
  // lock.
  int Add(std::unique_ptr<TArchiveRecord> rec);
  // Frees every entry. Takes the lock.
  void Clear();
  // Sorts by collection start time, newest first (equal times keep their
  // order). Takes the lock.
  void SortNewestFirst();

 private:
  TSafeCriticalSection Archivecs{kLockIdArchiveList};
  std::unordered_set<std::string> names_;  // file names of Records
};

class TFlyArchiveClass {
 public:
  // Reads "Archive.tae3aep", "Archive.tae3ae" and "Archive.RootDir" from
  // the global `Options` (defaults when it is null) and starts the worker.
  // The archive is not listed until ReloadArchive or SetArchiveDirectory.
  TFlyArchiveClass();
  // Ends the worker (a running listing stops at its next file) and frees
  // the list.
  ~TFlyArchiveClass();
  TFlyArchiveClass(const TFlyArchiveClass&) = delete;
  TFlyArchiveClass& operator=(const TFlyArchiveClass&) = delete;

  // ------------------------------------------------------------ settings
  TArchiveLoadState LoadState() const { return FLoaded.load(); }
  // The archive root, ending in "/".
  std::string ArchiveDir() const;
  // Sets the archive root: "/" appended, a relative folder taken inside the
  // station folder; an empty folder or one that cannot be created is
  // replaced by "archivefly/" in the station folder. When the folder exists
  // it is stored, written to "Archive.RootDir" and the archive is listed
  // again; otherwise "Can't validate archive dir: " + folder is reported.
  // True when a folder was stored.
  bool SetArchiveDirectory(const std::string& dir);

  bool AutoExportTae3() const { return FAutoExportTae3.load(); }
  // Stores and writes "Archive.tae3ae".
  void SetAutoExportTae3(bool value);
  // The folder of the automatic TAE-3 reports, ending in "/"; empty while
  // no usable folder was set (no report is then written).
  std::string AutoExportTae3Path() const;
  // Takes p ("/" appended) when that folder exists or can be created, and
  // writes the resulting folder to "Archive.tae3aep". True when p was taken.
  bool SetAutoExportTae3Path(const std::string& p);

  // The text of the last listing error or skipped file (at most 512 UTF-16
  // units); empty when the last listing read everything.
  std::string ErrorMessage() const;

  // ------------------------------------------------------------- listing
  // Asks the worker for a new listing (state alsLoading).
  void ReloadArchive();
  // Waits until no listing is asked for or running (or the timeout) and
  // returns the state then. For tools and tests.
  TArchiveLoadState WaitForListing(std::chrono::milliseconds timeout);
  // Waits until the state is `wanted`; false on timeout.
  bool WaitForLoadState(TArchiveLoadState wanted, std::chrono::milliseconds timeout);
  // How long a failed listing waits before it is tried again (3000 ms).
  void SetRetryPause(std::chrono::milliseconds pause);

  // One listing on the calling thread: the list is emptied, the files
  // "*.zmdf" of the root and of its direct subfolders are read (descriptive
  // data only) and listed, newest first. A file or subfolder that cannot be
  // read is left out, logged with "Ошибка чтения файла: " + file + ": " +
  // reason and kept in ErrorMessage; it never hides the rest. False (the
  // reason in ErrorMessage and error) only when the root itself cannot be
  // read, or when the program stops or stopRequested answers true. The
  // worker runs it; benchmarks and tests may call it directly.
  bool DoLoadArchiveThreaded(const std::function<bool()>& stopRequested = {},
                             std::string* error = nullptr);

  // Reads a flight file's descriptive data and appends it to the list.
  // False when the file cannot be read (reason in error when given).
  bool AddFileToArchive(const std::string& fileName, std::string* error = nullptr);

  // ------------------------------------------------------------- flights
  // Files the completed flight of collector: the flight data file under the
  // month folder of its start time (another flight of the same second gets
  // " (2)" ... instead of replacing it; the same flight decoded again from
  // its recording, same start time, probe and station, replaces its earlier
  // file) and, when set, the TAE-3 report of its height grid. Runs on the collector's thread, with
  // or without the collector's locks held. True when the flight file was written and listed.
  bool DoCompleteArchive(TMeteoDataCollector& collector);
  // The same for the global `DataCollector`; false when there is none.
  bool DoCompleteArchive();

  // Loads the file of entry Index completely into collector's current
  // flight, which then shows it as completed. False, with the current
  // flight unchanged, for an invalid index, a missing or unreadable file,
  // or while the collector is flying or falling (a live flight is never
  // replaced). Call without holding the list lock.
  bool LoadActiveDataFromArchiveByIndex(int Index, TMeteoDataCollector& collector);
  // The same for the global `DataCollector`; false when there is none.
  bool LoadActiveDataFromArchiveByIndex(int Index);

  // The file of entry Index; "" for an invalid index.
  std::string GetFileName(int Index);
  // The descriptive data of entry Index, or nullptr. The pointer stays valid
  // while the caller holds Data's lock and no listing empties the list:
  // take Data.Lock() (or LockTry) around the call and every use.
  TMeteoDataRecords* GetPMDR(int Index);

  TArchiveRecords Data;

 private:
  std::uint32_t WorkerLoop(std::atomic<bool>& running);
  void SetErrorMessage(const std::string& text);
  // Ends a listing that began at request number `request`: the new state,
  // unless another listing was asked for meanwhile.
  void FinishListing(std::uint64_t request, TArchiveLoadState result);

  mutable std::mutex settingscs_;  // FDir, FAutoExportTae3Path, FErrorMessage
  std::string FDir;
  std::string FAutoExportTae3Path;
  std::string FErrorMessage;
  std::atomic<bool> FAutoExportTae3{false};
  const TArchiveDateNames& FDateNames;

  // The listing state and its requests, guarded by statecs_.
  mutable std::mutex statecs_;
  std::condition_variable stateChanged_;
  std::atomic<TArchiveLoadState> FLoaded{alsLoaded};
  std::uint64_t FRequests = 0;  // ReloadArchive calls so far
  std::chrono::milliseconds FRetryPause{3000};

  std::unique_ptr<TSimpleThread> Thread;  // last: ends before the rest goes
};
