// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TThread: the platform thread under the worker thread wrappers. It starts
// Execute() on a new thread, carries a terminate flag, lets the thread
// suspend itself until a producer resumes it (no spinning while idle), and
// waits for the thread's end. Depends on nothing of the engine, so the
// plug-ins and the tray agent can use it.

#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

// Scheduling priority of a thread, from the platform's seven steps. On
// Linux each maps to a niceness of the thread (19, 10, 5, 0, -5, -10, -15).
enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// Sets the calling thread's priority. Lowering always works; raising above
// normal needs the right to (CAP_SYS_NICE) and otherwise returns false and
// changes nothing. Worker methods call it on entry.
bool SetCurrentThreadPriority(TThreadPriority priority);

class TThread {
 public:
  TThread() = default;
  // A derived class must end the thread in its own destructor (StopAndWait
  // or Terminate + WaitFor) while its members still exist; this destructor
  // only waits as a last resort.
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Runs Execute() on a new thread. Only the first call starts it.
  void Start();

  // Sets the terminate flag and wakes a suspended thread. The flag stays set.
  void Terminate();
  bool Terminated() const { return terminated_.load(); }

  // Wakes the thread from Suspend(). A wake given while the thread is not
  // suspended is kept, so its next Suspend() returns at once.
  void Resume();

  // Called by the thread on itself: sleeps until Resume(), Terminate() or
  // the timeout. Returns false on timeout.
  bool Suspend(std::chrono::milliseconds timeout = std::chrono::milliseconds::max());

  // Waits until Execute() has returned; true when it has. Any thread.
  bool WaitForFinish(std::chrono::milliseconds timeout);
  // Waits for the thread's end and joins it. Idempotent. Called on the
  // thread itself it cannot wait: the thread is detached instead. The object
  // must not be destroyed by its own thread.
  void WaitFor();

  bool Started() const { return started_.load(); }
  bool Finished() const { return finished_.load(); }
  // The pthread handle; valid from Start() until the thread is joined.
  pthread_t Handle() const { return handle_; }
  // System thread id of the thread; 0 until it runs.
  pid_t ThreadID() const { return tid_.load(); }
  // Text of an exception that escaped Execute(), empty when none. Read it
  // after the thread has finished.
  std::string FatalException() const;

  // The TThread whose Execute() runs on the calling thread, or nullptr.
  static TThread* CurrentThread();

 protected:
  virtual void Execute() = 0;

 private:
  void Run();

  std::thread thread_;
  pthread_t handle_{};
  std::atomic<pid_t> tid_{0};
  std::atomic<bool> started_{false};
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  mutable std::mutex mutex_;  // guards wakePending_, fatal_, the start gate and joining
  std::condition_variable cv_;
  bool wakePending_ = false;
  std::string fatal_;
};
