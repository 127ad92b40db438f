// SPDX-License-Identifier: GPL-3.0-or-later
// The worker thread wrappers: both forms, their exact log lines, the thread
// watch registration, suspend/resume, ending a worker whose owner goes
// away, and the reduced form without engine hooks.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <future>
#include <regex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/GlobalVars.h"
#include "core/PlainSimpleThread.h"
#include "core/SimpleThread.h"
#include "core/ThreadWatch.h"
#include "core/WorkingLog.h"
#include "core/tests/TestSupport.h"

namespace {
using namespace std::chrono_literals;

// Formats the address as lowercase hex with no "0x" prefix, since the expected log lines add "0x"
// themselves. The 24-byte buffer holds the 16 digits of a 64-bit address plus the terminator.
std::string Hex(const void* p) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%" PRIxPTR, reinterpret_cast<std::uintptr_t>(p));
  return buf;
}

// A plain function pointer cannot capture, so PlainFunction leaves the sender it received in this
// global for the test to read afterwards.
void* seenByPlainFunction = nullptr;
void PlainFunction(void* sender) {
  seenByPlainFunction = sender;
}

// The canonical worker: runs until its flag is cleared, sleeping when idle.
std::uint32_t IdleWorker(std::atomic<bool>& running) {
  // The worker raises its own flag first, then suspends in a loop until the flag is cleared or
  // isStopping is set.
  running = true;
  while (running && !isStopping) TThread::CurrentThread()->Suspend();
  // Every worker built on IdleWorker ends with kWorkerThreadDone.
  return kWorkerThreadDone;
}

// Each test gets a fresh TempStationRoot, so the working log it reads holds only that test's
// lines.
class SimpleThreadTest : public ::testing::Test {
 protected:
  // Working-log lines without their time stamps.
  std::vector<std::string> LogTexts() const {
    std::vector<std::string> texts;
    // The working log is stored as UTF-16LE and is turned into UTF-8 before matching.
    std::string log = ReadUtf16File(root.sysdata("zm_work.log"));
    // A line must be "HH:MM:SS.mmm >> text" ending in CRLF, and group 1 keeps the text. For
    // example, "12:00:01.250 >> Thread 0x1f executed." yields "Thread 0x1f executed.". Lines that
    // do not match are dropped silently.
    std::regex line(R"(\d\d:\d\d:\d\d\.\d{3} >> ([^\r]*)\r\n)");
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) {
      texts.push_back((*it)[1]);
    }
    return texts;
  }
  TempStationRoot root;
};

TEST_F(SimpleThreadTest, NotifyFormPassesItsParamOrItselfAndLogsThreeLines) {
  void* seen = nullptr;
  auto thread = TSimpleThread::Create([&seen](void* sender) { seen = sender; }, nullptr,
                                      "MapRenderer.TilesCacher");
  // The address is saved before the reset, because it is the thread's id in the log lines.
  const void* id = thread.get();
  EXPECT_EQ(thread->sft, kNotifyForm);
  // The callback must already have run by the time reset returns, because the next check reads
  // what it stored.
  thread.reset();
  EXPECT_EQ(seen, id) << "without a parameter the thread object is passed";

  int record = 0;
  auto withParam = TSimpleThread::Create(PlainFunction, &record, "MapRenderer.TilesDownloader");
  const void* id2 = withParam.get();
  withParam.reset();
  EXPECT_EQ(seenByPlainFunction, &record);

  // A lambda's create line shows "entry 0x0", while a plain function's line shows the function's
  // own address.
  std::string entry = Hex(reinterpret_cast<const void*>(&PlainFunction));
  // Both create lines have two spaces after "Thread". The first thread's three lines all come
  // before the second thread's lines because it was freed before the second was created.
  EXPECT_EQ(LogTexts(),
            (std::vector<std::string>{
                "Thread  0x" + Hex(id) + " create [entry 0x0] name: MapRenderer.TilesCacher",
                "Thread 0x" + Hex(id) + " executed. name: MapRenderer.TilesCacher",
                "Thread 0x" + Hex(id) + " terminated. name: MapRenderer.TilesCacher",
                "Thread  0x" + Hex(id2) + " create [entry 0x" + entry +
                    "] name: MapRenderer.TilesDownloader",
                "Thread 0x" + Hex(id2) + " executed. name: MapRenderer.TilesDownloader",
                "Thread 0x" + Hex(id2) + " terminated. name: MapRenderer.TilesDownloader",
            }));
}

TEST_F(SimpleThreadTest, WorkerFormIsNamedWatchedAndUnlistedBeforeTheWait) {
  // Watch registrations now go to this local array.
  TThreadWatchArray watch;
  SetThreadWatchTarget(&watch);
  std::string nameInside;
  // The value starts at 99, so -1 proves the worker wrote it.
  int indexAtEnd = 99;
  // The test waits on this promise so that the thread name and the watch entry exist before they
  // are checked.
  std::promise<void> started;
  auto thread = TSimpleThread::CreateWT(
      [&](std::atomic<bool>& running) {
        nameInside = GetCurrentThreadName();
        started.set_value();
        std::uint32_t result = IdleWorker(running);
        // This runs inside the thread after its loop ends, and -1 means the watch entry was
        // already gone at that point.
        indexAtEnd = watch.IndexOfThreadHandle(::pthread_self());
        return result;
      },
      "TDataDecoderLinein");
  started.get_future().wait();
  EXPECT_EQ(thread->sft, kWorkerForm);
  // In the worker form, Param is the thread object itself.
  EXPECT_EQ(thread->Param, thread.get());
  // The worker's handle is the first and only watch entry.
  ASSERT_EQ(watch.IndexOfThreadHandle(thread->Handle()), 0);
  // The watch stores a friendly name that differs from the name the thread was given.
  EXPECT_EQ(watch.Elements[0].FriendlyName, "Декодер ТМ");
  const void* id = thread.get();

  thread.reset();  // isStopping is not set: freeing the object must still end the loop
  SetThreadWatchTarget(nullptr);
  EXPECT_EQ(nameInside, "TDataDecoderLinein");
  EXPECT_EQ(indexAtEnd, -1);
  EXPECT_EQ(watch.Count(), 0);
  // The worker form writes no create line, only the executed and terminated lines.
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{
                            "Thread 0x" + Hex(id) + " executed. name: TDataDecoderLinein",
                            "Thread 0x" + Hex(id) + " terminated. name: TDataDecoderLinein",
                        }));
}

// Three notify-form and three worker-form threads are created; odd values of i pick CreateWT. Each
// id must have exactly one executed line and one terminated line.
TEST_F(SimpleThreadTest, EveryThreadLogsOneStartAndOneEnd) {
  std::vector<std::unique_ptr<TSimpleThread>> threads;
  std::vector<const void*> ids;
  for (int i = 0; i < 6; ++i) {
    threads.push_back(i % 2 ? TSimpleThread::CreateWT(IdleWorker, "TTunerControl")
                            : TSimpleThread::Create([](void*) {}, nullptr, "ZSVCClient"));
    ids.push_back(threads.back().get());
  }
  // Destroying every object ends all six threads before the log is read.
  threads.clear();
  auto texts = LogTexts();
  for (const void* id : ids) {
    for (const char* word : {" executed. name: ", " terminated. name: "}) {
      std::string prefix = "Thread 0x" + Hex(id) + word;
      // A rfind at position 0 works as a starts-with test.
      auto n = std::count_if(texts.begin(), texts.end(),
                             [&](const std::string& t) { return t.rfind(prefix, 0) == 0; });
      EXPECT_EQ(n, 1) << prefix;
    }
  }
}

TEST_F(SimpleThreadTest, EscapingExceptionIsReportedAndTheThreadEndsNormally) {
  auto thread = TSimpleThread::Create([](void*) { throw std::runtime_error("boom"); }, nullptr,
                                      "HWQL2TCPDCConnection.TimeredEventsThread");
  const void* id = thread.get();
  thread.reset();
  // The exception's text reaches Error.log together with the thread name.
  EXPECT_NE(ReadUtf16File(root.sysdata("Error.log"))
                .find("Error \"Unhandled exception in thread "
                      "HWQL2TCPDCConnection.TimeredEventsThread: boom\""),
            std::string::npos);
  // The thrown exception still leaves the terminated line as the last log line.
  EXPECT_EQ(LogTexts().back(),
            "Thread 0x" + Hex(id) + " terminated. name: HWQL2TCPDCConnection.TimeredEventsThread");
}

TEST_F(SimpleThreadTest, WorkerThatRaisesItsFlagLateStillEndsWhenFreed) {
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  auto thread = TSimpleThread::CreateWT(
      [open](std::atomic<bool>& running) {
        open.wait();  // sets its flag only after the owner began to free it
        return IdleWorker(running);
      },
      "TSoundController");
  // A raw pointer is kept because the unique_ptr is reset on another thread.
  TSimpleThread* raw = thread.get();
  // The destructor runs on this second thread and blocks until the worker ends.
  std::thread freeing([&thread] { thread.reset(); });
  while (!raw->Terminated()) std::this_thread::yield();  // the owner is inside the destructor
  // The worker raises its flag only after Terminated() already reports true. If the destructor
  // could not still end that loop, the join below would never return.
  gate.set_value();
  freeing.join();
  EXPECT_EQ(thread, nullptr);
}

// A Resume that arrives before Suspend stays pending, and Suspend with a timeout reports whether
// it was woken.
TEST(ThreadSuspendTest, WakeBeforeSuspendIsKeptAndTimeoutReturnsFalse) {
  std::promise<void> resumed;
  std::shared_future<void> resumedDone = resumed.get_future().share();
  // secondWoke starts as true, so a false result proves the 1 ms Suspend timed out.
  bool firstWoke = false, secondWoke = true;
  TPlainSimpleThread thread(
      [&](void*) {
        resumedDone.wait();
        firstWoke = TThread::CurrentThread()->Suspend(10s);  // the wake is already pending
        secondWoke = TThread::CurrentThread()->Suspend(1ms);
      },
      nullptr);
  // Resume happens before the thread can reach its first Suspend, because the thread is still
  // waiting on resumedDone.
  thread.Resume();
  resumed.set_value();
  ASSERT_TRUE(thread.WaitForFinish(20s));
  EXPECT_TRUE(firstWoke);
  EXPECT_FALSE(secondWoke);
}

TEST(ThreadPriorityTest, LoweringAThreadChangesOnlyThatThread) {
  // getpriority on a thread id reads that thread's own nice value, so the value is taken on this
  // thread for the comparison below.
  int before = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  int inside = before;
  bool ok = false;
  TPlainSimpleThread thread(
      [&](void*) {
        ok = SetCurrentThreadPriority(tpLowest);
        inside = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
      },
      nullptr);
  thread.WaitFor();
  EXPECT_TRUE(ok);
  // tpLowest is expected to give the nice value 10.
  EXPECT_EQ(inside, 10);
  // The calling thread's priority is unchanged, so only the worker was lowered.
  EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())), before);
  // A priority cast from 42 is refused with false.
  EXPECT_FALSE(SetCurrentThreadPriority(static_cast<TThreadPriority>(42)));
}

TEST(PlainSimpleThreadTest, ReducedFormsRunWithoutTouchingTheLogs) {
  // The root is set so that any log file would land where the test checks for it.
  TempStationRoot root;
  int value = 0;
  void* seen = nullptr;
  {
    TPlainSimpleThread notify([&seen](void* p) { seen = p; }, &value);
    // The worker form of the reduced thread runs IdleWorker, and its destructor must end that
    // loop.
    TPlainSimpleThread worker(IdleWorker);
    // With a null parameter the thread receives itself, and it suspends until it is terminated.
    TPlainSimpleThread selfParam(
        [](void* p) {
          auto* self = static_cast<TPlainSimpleThread*>(p);
          while (!self->Terminated()) self->Suspend();
        },
        nullptr);
    // Only the notify thread can finish by itself, so it is the only one waited for.
    ASSERT_TRUE(notify.WaitForFinish(20s));
    EXPECT_EQ(selfParam.Param, &selfParam);
  }  // each destructor ends its thread
  EXPECT_EQ(seen, &value);
  EXPECT_FALSE(std::filesystem::exists(root.sysdata("zm_work.log")));

  // An escaping exception is kept as FatalException text instead of being written to Error.log.
  TPlainSimpleThread faulty([](void*) { throw std::logic_error("bad state"); }, nullptr);
  faulty.WaitFor();
  EXPECT_EQ(faulty.FatalException(), "bad state");
  EXPECT_FALSE(std::filesystem::exists(root.sysdata("Error.log")));
}

}  // namespace
