// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Safe critical sections: every lock of the engine's shared structures is a
// std::recursive_mutex taken through these wrappers with a small lock
// identifier naming the call site. The wrappers keep a live table of which
// thread holds or waits for which lock (the lock-debugging table), catch an
// unlock without a lock, and can dump the table to "cslog.log".
// All functions may be called from any thread.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// Successful acquisitions through the wrappers since start; never decremented.
extern std::atomic<std::uint32_t> DEBUG_GLOBAL_LOCK_COUNT;

// Lists this thread as holding (or waiting for) cs under LockID, blocks
// until cs is taken, then counts the acquisition.
void EnterSafeCriticalSection(std::recursive_mutex& cs, int LockID);

// Tries to take cs up to 6001 times with 1 ms between tries (about six
// seconds). Returns true and records the lock on success; returns false and
// records nothing otherwise.
bool TryEnterSafeCriticalSection(std::recursive_mutex& cs, int LockID);

// The same with a chosen number of tries and pause between them.
bool TryEnterSafeCriticalSectionEx(std::recursive_mutex& cs, int LockID, int tries,
                                   std::chrono::milliseconds pause);

// Removes this thread's record for (cs, LockID) and releases cs. Without a
// matching record it reports "CS Unlock without locking: LockID=<id>"; cs is
// still released when this thread holds it under another identifier, and
// left alone when this thread holds it under none (releasing a mutex the
// thread does not own would corrupt it).
void LeaveSafeCriticalSection(std::recursive_mutex& cs, int LockID);

// The bookkeeping step of the wrappers. Returns false only for a leave that
// must not release cs (the thread holds it under no identifier at all).
bool ProcessDebuggingOfCs(const void* cs, pid_t Thread, bool isEnter, int LockID);

// One holder or waiter of a critical section.
struct TThreadCSLockingRecord {
  std::chrono::steady_clock::time_point TimeToStartLock;  // when the lock was asked for
  int LockCount = 0;                                      // recursion depth under this id
  pid_t Thread = 0;                                       // system thread id
  std::string Name;                                       // the thread's CurrentThreadName
  int ControlPointIndex = 0;                              // the lock identifier
};

// All holders and waiters of one critical section.
struct TThreadCSLockingRecords {
  const void* CSect = nullptr;
  int Count = 0;
  std::vector<TThreadCSLockingRecord> Recs;  // Count valid entries
};

using TThreadCSLockings = std::vector<TThreadCSLockingRecords>;

// A copy of the lock-debugging table, for display and tests.
TThreadCSLockings GetCSLockingSnapshot();

// The table as the text of "cslog.log": per section "Critical section 0x<id>,
// count <n>", per record "----->Lock time: hh:nn:ss.zzz, ThreadID: <tid>
// (<name>) , LockID: <id>  Count: <n>", an empty line after a section with
// records. Lines end with CR LF.
std::string FormatCSLockingTable(const TThreadCSLockings& table,
                                 std::chrono::steady_clock::time_point now);

// Writes the table to "cslog.log" in the current directory, replacing it.
// Returns false when the file cannot be written. Called from a menu item.
bool DumpCSLockingTable();

// Asks for a dump at the next lock or unlock through the wrappers (taken
// under the table's own lock, so it shows a consistent state). Only sets an
// atomic flag: safe to call from a signal handler.
void RequestCSLockingDump() noexcept;

// Installs a SIGUSR1 handler that calls RequestCSLockingDump(). Returns
// false when the handler cannot be installed.
bool InstallCSLockingDumpSignal();

// The calling thread's system thread id (cached per thread).
pid_t CurrentSystemThreadId() noexcept;

// A re-entrant engine lock with the identifier that names it in the
// lock-debugging table, for an object whose lock is always taken under one
// identifier. Enter, TryEnter and Leave go through the wrappers above.
class TSafeCriticalSection {
 public:
  explicit TSafeCriticalSection(int lockId) : id_(lockId) {}
  TSafeCriticalSection(const TSafeCriticalSection&) = delete;
  TSafeCriticalSection& operator=(const TSafeCriticalSection&) = delete;

  void Enter() { EnterSafeCriticalSection(cs_, id_); }
  // Tries for about six seconds (TryEnterSafeCriticalSection). True when
  // taken.
  bool TryEnter() { return TryEnterSafeCriticalSection(cs_, id_); }
  void Leave() { LeaveSafeCriticalSection(cs_, id_); }
  int LockID() const { return id_; }
  std::recursive_mutex& Mutex() { return cs_; }

 private:
  std::recursive_mutex cs_;
  int id_;
};

// Holds a safe critical section for one scope: the one lock guard of the
// engine. It takes and releases through the wrappers above, so the
// lock-debugging table and the acquisition count see every form:
//   TSafeLock lock(cs, kLockId);                  // a mutex under an identifier
//   TSafeLock lock(flight.RecordLock());          // a section under its own
//   TSafeLock lock(flight.RecordLock(), uselocks);  // nothing when false
//   TSafeLock lock(cs, kLockId, std::try_to_lock);  // check owns()
// The try forms try for about six seconds (TryEnterSafeCriticalSection).
class TSafeLock {
 public:
  TSafeLock(std::recursive_mutex& cs, int lockId) : TSafeLock(cs, lockId, true) {}
  // With engage false nothing is taken (for callers that already hold it).
  explicit TSafeLock(TSafeCriticalSection& section, bool engage = true)
      : TSafeLock(section.Mutex(), section.LockID(), engage) {}
  TSafeLock(std::recursive_mutex& cs, int lockId, std::try_to_lock_t)
      : cs_(cs), id_(lockId), owns_(TryEnterSafeCriticalSection(cs, lockId)) {}
  TSafeLock(TSafeCriticalSection& section, std::try_to_lock_t)
      : TSafeLock(section.Mutex(), section.LockID(), std::try_to_lock) {}
  ~TSafeLock() {
    if (owns_) LeaveSafeCriticalSection(cs_, id_);
  }
  TSafeLock(const TSafeLock&) = delete;
  TSafeLock& operator=(const TSafeLock&) = delete;

  // Whether the scope holds the lock (false after a failed try or with
  // engage false).
  bool owns() const { return owns_; }

 private:
  TSafeLock(std::recursive_mutex& cs, int lockId, bool engage)
      : cs_(cs), id_(lockId), owns_(engage) {
    if (owns_) EnterSafeCriticalSection(cs_, id_);
  }

  std::recursive_mutex& cs_;
  int id_;
  bool owns_;
};
