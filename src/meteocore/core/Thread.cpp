// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Thread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <exception>
#include <iterator>

namespace {
// Set only while Execute() runs on this thread; WaitFor uses it to tell a thread waiting on
// itself.
thread_local TThread* currentThread = nullptr;
}  // namespace

bool SetCurrentThreadPriority(TThreadPriority priority) {
  // Indexed by TThreadPriority in declaration order; an out-of-range value is refused rather than
  // indexed.
  static constexpr int kNiceness[] = {19, 10, 5, 0, -5, -10, -15};
  int index = static_cast<int>(priority);
  if (index < 0 || index >= static_cast<int>(std::size(kNiceness))) return false;
  // On Linux a thread's niceness is set through its system thread id.
  return ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kNiceness[index]) == 0;
}

// Terminate comes first so a thread sleeping in Suspend() wakes and can return from Execute()
// before the join.
TThread::~TThread() {
  Terminate();
  WaitFor();
}

void TThread::Start() {
  std::lock_guard lock(mutex_);
  // The exchange lets only the first caller past; later calls return without starting a second
  // thread.
  if (started_.exchange(true)) return;
  thread_ = std::thread([this] { Run(); });
  handle_ = thread_.native_handle();
}

void TThread::Run() {
  {
    // Start() holds the mutex until handle_ is stored; passing it here
    // makes handle_ visible to Execute().
    std::lock_guard lock(mutex_);
  }
  // currentThread is thread-local, so this affects only the new thread.
  currentThread = this;
  tid_.store(::gettid());
  try {
    Execute();
  } catch (const std::exception& e) {
    std::lock_guard lock(mutex_);
    fatal_ = e.what();
  } catch (...) {
    std::lock_guard lock(mutex_);
    fatal_ = "unknown exception";
  }
  currentThread = nullptr;
  {
    std::lock_guard lock(mutex_);
    // finished_ is set under the mutex so a waiter that has checked its predicate but is not yet
    // waiting cannot miss the notify below.
    finished_.store(true);
  }
  cv_.notify_all();
}

void TThread::Terminate() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex for the same reason: Suspend's predicate check and its wait cannot
    // straddle the flag change.
    terminated_.store(true);
  }
  cv_.notify_all();
}

void TThread::Resume() {
  {
    std::lock_guard lock(mutex_);
    wakePending_ = true;
  }
  cv_.notify_all();
}

bool TThread::Suspend(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  auto woken = [this] { return wakePending_ || terminated_.load(); };
  bool result = true;
  // The maximum timeout means waiting with no limit.
  if (timeout == std::chrono::milliseconds::max()) {
    cv_.wait(lock, woken);
  } else {
    result = cv_.wait_for(lock, timeout, woken);
  }
  // The wake is consumed on every return, including a timeout or a terminate, so one Resume
  // releases one Suspend.
  wakePending_ = false;
  return result;
}

bool TThread::WaitForFinish(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // A thread that was never started counts as finished.
  if (!started_.load()) return true;
  return cv_.wait_for(lock, timeout, [this] { return finished_.load(); });
}

void TThread::WaitFor() {
  std::unique_lock lock(mutex_);
  if (!thread_.joinable()) {
    // Another caller is joining (or has joined): wait for the same end.
    if (started_.load() && currentThread != this) {
      cv_.wait(lock, [this] { return finished_.load(); });
    }
    return;
  }
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
    return;
  }
  // thread_ is moved out under the lock so a concurrent WaitFor sees it non-joinable, and the lock
  // is released before join so Run can take the mutex to finish.
  std::thread joining = std::move(thread_);
  lock.unlock();
  joining.join();
}

std::string TThread::FatalException() const {
  std::lock_guard lock(mutex_);
  return fatal_;
}

TThread* TThread::CurrentThread() {
  return currentThread;
}
