// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/SafeLocks.h"

#include <signal.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <thread>

#include "core/WorkingLog.h"

// A plain tally that orders no other memory, hence the relaxed increments; being unsigned it wraps
// to 0 after 4294967295 acquisitions.
std::atomic<std::uint32_t> DEBUG_GLOBAL_LOCK_COUNT{0};

namespace {
// Guards debugcs. Held only for the bookkeeping, never while waiting for an
// engine lock. Plain mutex with a constant initialiser: usable at any time.
std::mutex debugsc;
// One entry per critical section ever seen, found by the mutex's address; entries are never
// removed, so a section whose records all left stays listed with count 0.
TThreadCSLockings debugcs;
// Consumed with exchange in UpdateTable, so several requests before the next wrapper call give a
// single dump.
std::atomic<bool> dumpRequested{false};

// The Ex loop also sleeps after the last failed try, so a try that never succeeds sleeps at least
// 6001 ms.
constexpr int kTryEnterAttempts = 6001;
constexpr std::size_t kTableGrowth = 10;
constexpr const char* kDumpFileName = "cslog.log";

// Hours are not wrapped at 24. Example: 3723456 ms gives 01:02:03.456 (/ 3600000 = 1, / 60000 % 60
// = 2, / 1000 % 60 = 3, % 1000 = 456).
std::string ElapsedText(std::chrono::steady_clock::duration elapsed) {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(elapsed).count();
  if (ms < 0) ms = 0;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%03lld",
                static_cast<long long>(ms / 3600000), static_cast<long long>(ms / 60000 % 60),
                static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
  return buf;
}

// A relative name, so the file lands in the current directory and replaces an earlier dump; true
// only when all bytes were written and the close succeeded.
bool WriteDumpFile(const std::string& text) {
  std::FILE* f = std::fopen(kDumpFileName, "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

// A new section starts with no records. The returned reference lasts only until debugcs grows
// again, so it is used while debugsc is still held.
TThreadCSLockingRecords& SectionOf(const void* cs) {
  for (auto& section : debugcs) {
    if (section.CSect == cs) return section;
  }
  if (debugcs.size() == debugcs.capacity()) debugcs.reserve(debugcs.size() + kTableGrowth);
  debugcs.push_back(TThreadCSLockingRecords{cs, 0, {}});
  return debugcs.back();
}

// Matching both thread and identifier means one thread taking cs under two identifiers gets two
// records.
TThreadCSLockingRecord* FindRecord(TThreadCSLockingRecords& section, pid_t thread, int lockId) {
  for (int i = 0; i < section.Count; ++i) {
    auto& rec = section.Recs[static_cast<std::size_t>(i)];
    if (rec.Thread == thread && rec.ControlPointIndex == lockId) return &rec;
  }
  return nullptr;
}

bool HoldsUnderAnyId(const TThreadCSLockingRecords& section, pid_t thread) {
  for (int i = 0; i < section.Count; ++i) {
    if (section.Recs[static_cast<std::size_t>(i)].Thread == thread) return true;
  }
  return false;
}

void OnDumpSignal(int) {
  RequestCSLockingDump();
}
}  // namespace

// Initialised on the thread's first call, so gettid runs once per thread.
pid_t CurrentSystemThreadId() noexcept {
  thread_local pid_t tid = ::gettid();
  return tid;
}

// Steps 1 to 4 of the bookkeeping under debugsc. Returns false for a leave
// without a matching record; holdsAny then tells whether the thread holds cs
// under some other identifier.
static bool UpdateTable(const void* cs, pid_t Thread, bool isEnter, int LockID, bool& holdsAny) {
  // A requested dump is written here with debugsc held, so the table cannot change during the
  // write.
  if (dumpRequested.exchange(false)) {
    WriteDumpFile(FormatCSLockingTable(debugcs, std::chrono::steady_clock::now()));
  }
  auto& section = SectionOf(cs);
  TThreadCSLockingRecord* rec = FindRecord(section, Thread, LockID);
  if (isEnter) {
    // A re-entry under the same identifier only deepens the count; the start time stays that of
    // the first entry.
    if (rec) {
      ++rec->LockCount;
      return true;
    }
    if (section.Recs.size() == section.Recs.capacity()) {
      section.Recs.reserve(section.Recs.size() + kTableGrowth);
    }
    section.Recs.push_back(TThreadCSLockingRecord{std::chrono::steady_clock::now(), 1, Thread,
                                                  GetCurrentThreadName(), LockID});
    // Kept equal to Recs.size() after every change, since FindRecord and the formatter loop to
    // Count.
    section.Count = static_cast<int>(section.Recs.size());
    return true;
  }
  if (!rec) {
    holdsAny = HoldsUnderAnyId(section, Thread);
    return false;
  }
  if (--rec->LockCount <= 0) {
    // Order does not matter: move the last record into the freed place.
    if (rec != &section.Recs.back()) *rec = std::move(section.Recs.back());
    section.Recs.pop_back();
    section.Count = static_cast<int>(section.Recs.size());
  }
  return true;
}

bool ProcessDebuggingOfCs(const void* cs, pid_t Thread, bool isEnter, int LockID) {
  bool holdsAny = true;
  {
    std::lock_guard guard(debugsc);
    if (UpdateTable(cs, Thread, isEnter, LockID, holdsAny)) return true;
  }
  // Reported after the table is released: the report writes files (and,
  // when the error log cannot be written, calls the program's fallback),
  // which must not stall every other lock of the program meanwhile.
  ZM_ASSERT_MSG("CS Unlock without locking: LockID=" + std::to_string(LockID));
  return holdsAny;
}

void EnterSafeCriticalSection(std::recursive_mutex& cs, int LockID) {
  // Listed before blocking, so a waiter shows up in the table with the time
  // it started to wait.
  ProcessDebuggingOfCs(&cs, CurrentSystemThreadId(), true, LockID);
  cs.lock();
  // Counted after lock() returns, so waits are not counted.
  DEBUG_GLOBAL_LOCK_COUNT.fetch_add(1, std::memory_order_relaxed);
}

bool TryEnterSafeCriticalSectionEx(std::recursive_mutex& cs, int LockID, int tries,
                                   std::chrono::milliseconds pause) {
  // Zero or fewer tries returns false without touching cs. The thread is listed only after
  // try_lock succeeds, so a try-waiter never shows in the table and its start time is the moment
  // of success.
  for (int attempt = 0; attempt < tries; ++attempt) {
    if (cs.try_lock()) {
      ProcessDebuggingOfCs(&cs, CurrentSystemThreadId(), true, LockID);
      DEBUG_GLOBAL_LOCK_COUNT.fetch_add(1, std::memory_order_relaxed);
      return true;
    }
    std::this_thread::sleep_for(pause);
  }
  return false;
}

bool TryEnterSafeCriticalSection(std::recursive_mutex& cs, int LockID) {
  return TryEnterSafeCriticalSectionEx(cs, LockID, kTryEnterAttempts, std::chrono::milliseconds(1));
}

void LeaveSafeCriticalSection(std::recursive_mutex& cs, int LockID) {
  if (ProcessDebuggingOfCs(&cs, CurrentSystemThreadId(), false, LockID)) cs.unlock();
}

TThreadCSLockings GetCSLockingSnapshot() {
  std::lock_guard guard(debugsc);
  // Copied under debugsc, so the caller gets one consistent state.
  return debugcs;
}

std::string FormatCSLockingTable(const TThreadCSLockings& table,
                                 std::chrono::steady_clock::time_point now) {
  std::string out;
  char buf[64];
  for (const auto& section : table) {
    std::snprintf(buf, sizeof buf, "%08" PRIXPTR, reinterpret_cast<std::uintptr_t>(section.CSect));
    out += "Critical section 0x" + std::string(buf) + ", count " + std::to_string(section.Count) +
           "\r\n";
    for (int i = 0; i < section.Count; ++i) {
      const auto& rec = section.Recs[static_cast<std::size_t>(i)];
      out += "----->Lock time: " + ElapsedText(now - rec.TimeToStartLock) +
             ", ThreadID: " + std::to_string(rec.Thread) + " (" + rec.Name +
             ") , LockID: " + std::to_string(rec.ControlPointIndex) +
             "  Count: " + std::to_string(rec.LockCount) + "\r\n";
    }
    if (section.Count > 0) out += "\r\n";
  }
  return out;
}

bool DumpCSLockingTable() {
  // Every wrapper call in any thread waits until the file is closed.
  std::lock_guard guard(debugsc);
  return WriteDumpFile(FormatCSLockingTable(debugcs, std::chrono::steady_clock::now()));
}

void RequestCSLockingDump() noexcept {
  dumpRequested.store(true);
}

bool InstallCSLockingDumpSignal() {
  // The handler only sets the atomic flag; SA_RESTART makes system calls it interrupts resume
  // instead of failing with EINTR. The dump happens at the next wrapper call of any thread.
  struct sigaction sa {};
  sa.sa_handler = OnDumpSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  return ::sigaction(SIGUSR1, &sa, nullptr) == 0;
}
