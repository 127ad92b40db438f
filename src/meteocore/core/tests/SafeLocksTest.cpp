// SPDX-License-Identifier: GPL-3.0-or-later
// Safe critical sections and the lock-debugging table: re-entry counts,
// waiters listed before they get the lock, unlock without lock, try-lock,
// and the "cslog.log" dump.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <regex>
#include <thread>

#include "core/SafeLocks.h"
#include "core/WorkingLog.h"
#include "core/tests/TestSupport.h"

namespace {
using namespace std::chrono_literals;

// The table's entry for one critical section, if any.
std::optional<TThreadCSLockingRecords> SectionOf(const void* cs) {
  // The matching entry is copied into the optional, so it shows the table as it was at this call.
  for (auto& section : GetCSLockingSnapshot()) {
    if (section.CSect == cs) return section;
  }
  return std::nullopt;
}

// Matches on both system thread id and lock identifier; the pointer points into section, so
// section must outlive it.
const TThreadCSLockingRecord* RecordOf(const TThreadCSLockingRecords& section, pid_t tid,
                                       int lockId) {
  for (const auto& rec : section.Recs) {
    if (rec.Thread == tid && rec.ControlPointIndex == lockId) return &rec;
  }
  return nullptr;
}

// Polls a condition that another thread makes true; fails after 10 s.
template <class Pred>
bool Eventually(Pred pred) {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// True when another thread can take cs right now.
bool FreeForOthers(std::recursive_mutex& cs) {
  // The try runs on another thread because a recursive_mutex always lets its own holder lock
  // again; get waits, so the answer is final when this returns.
  return std::async(std::launch::async,
                    [&cs] {
                      if (!cs.try_lock()) return false;
                      cs.unlock();
                      return true;
                    })
      .get();
}

class SafeLocksTest : public ::testing::Test {
 protected:
  std::string WorkLog() const { return ReadUtf16File(root.sysdata("zm_work.log")); }
  TempStationRoot root;
  std::recursive_mutex cs;
  // The fixture is built on the thread that runs the test body, so me is that thread's id.
  pid_t me = CurrentSystemThreadId();
};

// Three entries under two ids: id 36 twice shares one record with LockCount 2 and id 33 gets its
// own, so the section holds 2 records while the global counter rises by 3.
TEST_F(SafeLocksTest, ReentryKeepsOneRecordPerIdAndCountsAcquisitions) {
  SetCurrentThreadName("Main thread");
  auto before = DEBUG_GLOBAL_LOCK_COUNT.load();
  EnterSafeCriticalSection(cs, 36);
  EnterSafeCriticalSection(cs, 36);
  EnterSafeCriticalSection(cs, 33);
  EXPECT_EQ(DEBUG_GLOBAL_LOCK_COUNT.load() - before, 3u);

  auto section = SectionOf(&cs);
  ASSERT_TRUE(section);
  EXPECT_EQ(section->Count, 2);
  const auto* rec = RecordOf(*section, me, 36);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->LockCount, 2);
  EXPECT_EQ(rec->Name, "Main thread");
  ASSERT_NE(RecordOf(*section, me, 33), nullptr);

  LeaveSafeCriticalSection(cs, 36);
  // Leaving id 36 once lowers its count to 1 and keeps the record; only the last leave removes it.
  EXPECT_EQ(RecordOf(*SectionOf(&cs), me, 36)->LockCount, 1);
  LeaveSafeCriticalSection(cs, 33);
  LeaveSafeCriticalSection(cs, 36);
  EXPECT_EQ(SectionOf(&cs)->Count, 0);
  EXPECT_TRUE(FreeForOthers(cs));
  EXPECT_EQ(DEBUG_GLOBAL_LOCK_COUNT.load() - before, 3u) << "leaving never decrements";
  EXPECT_FALSE(std::filesystem::exists(root.sysdata("Error.log")));
  // The name is cleared so that later tests on this thread are not labelled with it.
  SetCurrentThreadName({});
}

// The waiter's record appears while the main thread still holds id 1, so the section lists 2
// records before the waiter owns the lock.
TEST_F(SafeLocksTest, WaiterIsListedBeforeItGetsTheLock) {
  EnterSafeCriticalSection(cs, 1);
  pid_t waiterTid = 0;
  std::promise<pid_t> waiterId;
  std::thread waiter([&] {
    waiterId.set_value(CurrentSystemThreadId());
    TSafeLock lock(cs, 2);
  });
  // The promise hands over the waiter's id before the waiter blocks, so the poll knows which
  // record to look for.
  waiterTid = waiterId.get_future().get();
  EXPECT_TRUE(Eventually([&] { return RecordOf(*SectionOf(&cs), waiterTid, 2) != nullptr; }));
  EXPECT_EQ(SectionOf(&cs)->Count, 2);
  LeaveSafeCriticalSection(cs, 1);
  waiter.join();
  EXPECT_EQ(SectionOf(&cs)->Count, 0);
}

// Leaving under id 11 a lock taken as id 10 still releases the mutex, but it logs an assertion and
// an error, and the record for 10 stays.
TEST_F(SafeLocksTest, UnlockUnderAnotherIdIsReportedAndStillReleases) {
  EnterSafeCriticalSection(cs, 10);
  LeaveSafeCriticalSection(cs, 11);

  EXPECT_TRUE(FreeForOthers(cs)) << "the critical section is released";
  EXPECT_NE(WorkLog().find("Assertion: [Met "), std::string::npos);
  std::string error = ReadUtf16File(root.sysdata("Error.log"));
  EXPECT_NE(error.find("Error \"CS Unlock without locking: LockID=11\""), std::string::npos)
      << error;
  // The record of the real lock stays: nothing matched it.
  EXPECT_EQ(RecordOf(*SectionOf(&cs), me, 10)->LockCount, 1);
  ProcessDebuggingOfCs(&cs, me, false, 10);  // tidy the table without a second unlock
  EXPECT_EQ(SectionOf(&cs)->Count, 0);
}

TEST_F(SafeLocksTest, UnlockOfASectionNeverTakenIsReportedAndLeavesItIntact) {
  LeaveSafeCriticalSection(cs, 12);  // must not release a mutex this thread does not hold
  EXPECT_NE(ReadUtf16File(root.sysdata("Error.log")).find("CS Unlock without locking: LockID=12"),
            std::string::npos);
  // Still a working lock, for this thread and others.
  {
    TSafeLock lock(cs, 12);
    EXPECT_FALSE(FreeForOthers(cs));
  }
  EXPECT_TRUE(FreeForOthers(cs));
}

// With another thread holding cs, a try with a 1 ms wait fails and adds neither a record nor a
// count. Once cs is free, a try-lock guard succeeds and records id 4.
TEST_F(SafeLocksTest, TryEnterFailsWhileHeldElsewhereAndRecordsNothing) {
  std::promise<void> taken, release;
  std::thread holder([&] {
    TSafeLock lock(cs, 3);
    // taken is set only after the guard holds cs, so the main thread's try always meets a held
    // section.
    taken.set_value();
    release.get_future().wait();
  });
  taken.get_future().wait();
  auto before = DEBUG_GLOBAL_LOCK_COUNT.load();
  EXPECT_FALSE(TryEnterSafeCriticalSectionEx(cs, 4, 3, 1ms));
  EXPECT_EQ(RecordOf(*SectionOf(&cs), me, 4), nullptr);
  EXPECT_EQ(DEBUG_GLOBAL_LOCK_COUNT.load(), before);
  release.set_value();
  holder.join();

  {
    TSafeLock lock(cs, 4, std::try_to_lock);
    ASSERT_TRUE(lock.owns());
    EXPECT_EQ(RecordOf(*SectionOf(&cs), me, 4)->LockCount, 1);
  }
  EXPECT_EQ(SectionOf(&cs)->Count, 0);
}

// Every form of the one guard: what it holds while the scope lasts, under
// which identifier, and that the scope's end gives back exactly that.
TEST_F(SafeLocksTest, GuardFormsHoldUnderTheirIdentifierForTheScope) {
  // The section carries its own identifier, 44, which every guard built from it records.
  TSafeCriticalSection section(44);
  std::recursive_mutex& sectionMutex = section.Mutex();
  struct Case {
    const char* label;
    std::function<std::unique_ptr<TSafeLock>()> make;
    std::recursive_mutex& mutex;
    int lockId;
    // false means the guard takes nothing: no lock, no record and no count.
    bool holds;
  };
  const Case cases[] = {
      {"mutex and identifier", [&] { return std::make_unique<TSafeLock>(cs, 40); }, cs, 40, true},
      {"section", [&] { return std::make_unique<TSafeLock>(section); }, sectionMutex, 44, true},
      {"section, engaged", [&] { return std::make_unique<TSafeLock>(section, true); }, sectionMutex,
       44, true},
      {"section, not engaged", [&] { return std::make_unique<TSafeLock>(section, false); },
       sectionMutex, 44, false},
      {"try on a mutex", [&] { return std::make_unique<TSafeLock>(cs, 41, std::try_to_lock); }, cs,
       41, true},
      {"try on a section", [&] { return std::make_unique<TSafeLock>(section, std::try_to_lock); },
       sectionMutex, 44, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto before = DEBUG_GLOBAL_LOCK_COUNT.load();
    {
      auto lock = c.make();
      EXPECT_EQ(lock->owns(), c.holds);
      // A held mutex must not be free for another thread, and one that is not held must be.
      EXPECT_EQ(FreeForOthers(c.mutex), !c.holds);
      const auto held = SectionOf(&c.mutex);
      const auto* rec = held ? RecordOf(*held, me, c.lockId) : nullptr;
      EXPECT_EQ(rec != nullptr, c.holds);
      if (rec) {
        EXPECT_EQ(rec->LockCount, 1);
      }
      // Each guard that holds adds exactly one to the global count.
      EXPECT_EQ(DEBUG_GLOBAL_LOCK_COUNT.load() - before, c.holds ? 1u : 0u);
    }
    EXPECT_TRUE(FreeForOthers(c.mutex));
    // A mutex that never got a table entry is skipped; one that did must be back to 0 records.
    if (const auto after = SectionOf(&c.mutex)) {
      EXPECT_EQ(after->Count, 0);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(root.sysdata("Error.log")));
}

// A guard of a section inside a guard of the same section (a method that
// takes the lock called by one that holds it) counts one record twice.
TEST_F(SafeLocksTest, NestedGuardsOfOneSectionCountOneRecord) {
  // The inner guard raises the one record to 2; its end lowers it to 1, and the outer guard still
  // holds the section.
  TSafeCriticalSection section(45);
  {
    TSafeLock outer(section);
    {
      TSafeLock inner(section);
      EXPECT_EQ(RecordOf(*SectionOf(&section.Mutex()), me, 45)->LockCount, 2);
    }
    EXPECT_EQ(RecordOf(*SectionOf(&section.Mutex()), me, 45)->LockCount, 1);
    EXPECT_FALSE(FreeForOthers(section.Mutex()));
  }
  EXPECT_TRUE(FreeForOthers(section.Mutex()));
}

// 3723456 ms is 1 h 2 min 3.456 s, printed as 01:02:03.456. Ids are hex padded to at least 8
// digits, sections are separated by an empty line, and a thread with no name prints empty
// parentheses.
TEST(CSLockingDumpTest, FormatIsExact) {
  auto now = std::chrono::steady_clock::now();
  int a = 0, b = 0;
  TThreadCSLockings table = {
      {&a, 2, {{now - 3723456ms, 2, 4242, "TDataDecoderLinein", 39}, {now - 5ms, 1, 77, "", 36}}},
      {&b, 0, {}},
  };
  char idA[32], idB[32];
  std::snprintf(idA, sizeof idA, "%08" PRIXPTR, reinterpret_cast<std::uintptr_t>(&a));
  std::snprintf(idB, sizeof idB, "%08" PRIXPTR, reinterpret_cast<std::uintptr_t>(&b));
  EXPECT_EQ(FormatCSLockingTable(table, now),
            "Critical section 0x" + std::string(idA) +
                ", count 2\r\n"
                "----->Lock time: 01:02:03.456, ThreadID: 4242 (TDataDecoderLinein) , LockID: 39  "
                "Count: 2\r\n"
                "----->Lock time: 00:00:00.005, ThreadID: 77 () , LockID: 36  Count: 1\r\n"
                "\r\n"
                "Critical section 0x" +
                std::string(idB) + ", count 0\r\n");
}

// The dump goes to cslog.log in the current folder, so each test works inside its own root and
// TearDown restores the previous folder.
class CSLockingDumpFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = std::filesystem::current_path();
    std::filesystem::current_path(root.path());
  }
  void TearDown() override { std::filesystem::current_path(saved); }
  TempStationRoot root;
  std::filesystem::path saved;
};

// A requested dump is written at the next entry and shows count 1, the state before that entry;
// later locks do not write it again.
TEST_F(CSLockingDumpFileTest, RequestedDumpIsWrittenAtTheNextLock) {
  std::recursive_mutex cs;
  EnterSafeCriticalSection(cs, 21);
  EXPECT_FALSE(std::filesystem::exists("cslog.log"));
  RequestCSLockingDump();
  EnterSafeCriticalSection(cs, 21);  // the dump shows the state before this step
  std::string dump = ReadFileBytes("cslog.log");
  char id[32];
  std::snprintf(id, sizeof id, "%08" PRIXPTR, reinterpret_cast<std::uintptr_t>(&cs));
  // The time depends on when the lock was taken, so only its shape is matched; thread id, lock id
  // and count are exact.
  std::regex record("----->Lock time: \\d\\d:\\d\\d:\\d\\d\\.\\d{3}, ThreadID: " +
                    std::to_string(CurrentSystemThreadId()) +
                    " \\(.*\\) , LockID: 21  Count: 1\r\n");
  auto at = dump.find("Critical section 0x" + std::string(id) + ", count 1\r\n");
  ASSERT_NE(at, std::string::npos) << dump;
  EXPECT_TRUE(std::regex_search(dump.substr(at), record)) << dump;

  // Once only: the next lock does not rewrite the file.
  std::filesystem::remove("cslog.log");
  LeaveSafeCriticalSection(cs, 21);
  EXPECT_FALSE(std::filesystem::exists("cslog.log"));

  // An explicit dump (menu) shows the current count.
  ASSERT_TRUE(DumpCSLockingTable());
  // After two entries and one leave, the record counts 1.
  EXPECT_NE(ReadFileBytes("cslog.log").find("LockID: 21  Count: 1\r\n"), std::string::npos);
  LeaveSafeCriticalSection(cs, 21);
}

// SIGUSR1 only requests the dump; the file appears once a guard takes a lock.
TEST_F(CSLockingDumpFileTest, SignalRequestsADump) {
  ASSERT_TRUE(InstallCSLockingDumpSignal());
  ASSERT_EQ(::raise(SIGUSR1), 0);
  std::recursive_mutex cs;
  { TSafeLock lock(cs, 5); }
  EXPECT_TRUE(std::filesystem::exists("cslog.log"));
}

}  // namespace
