// SPDX-License-Identifier: GPL-3.0-or-later
#include "WorkLogWorker.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <exception>

#include "GlobalVars.h"
#include "WorkingLog.h"

TWorkLogWorker::TWorkLogWorker(std::string name, std::function<void(TWorkLogWorker&)> loop,
                               int niceness)
    : name_(std::move(name)), loop_(std::move(loop)), niceness_(niceness) {}

TWorkLogWorker::~TWorkLogWorker() { Stop(); }

void TWorkLogWorker::Start() {
  std::lock_guard l(m_);
  // A thread that is running, or a worker already stopped, is not started again, so Start after
  // Stop does nothing.
  if (thread_.joinable() || stop_) return;
  thread_ = std::thread([this] {
    SetCurrentThreadName(name_);
    // On Linux the nice value of a thread id is the thread's own priority.
    if (niceness_ > 0) setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), niceness_);
    try {
      // An exception that escapes the loop is logged and ends only this thread.
      loop_(*this);
    } catch (const std::exception& e) {
      ZM_ASSERT_MSG("Thread " + name_ + " ended by exception: " + e.what());
    }
  });
}

void TWorkLogWorker::Stop() {
  {
    std::lock_guard l(m_);
    stop_ = true;
    cv_.notify_all();
  }
  // The join is skipped when Stop runs on the worker's own thread, such as from inside the loop,
  // because a thread cannot join itself.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool TWorkLogWorker::Terminated() const {
  std::lock_guard l(m_);
  return stop_ || isStopping.load();
}

void TWorkLogWorker::Wake() {
  std::lock_guard l(m_);
  wake_ = true;
  cv_.notify_all();
}

void TWorkLogWorker::WaitWake(std::chrono::milliseconds timeout) {
  std::unique_lock l(m_);
  auto ready = [&] { return wake_ || stop_; };
  // max() is taken to mean no timeout and is waited on without a deadline.
  if (timeout == std::chrono::milliseconds::max()) {
    cv_.wait(l, ready);
  } else {
    cv_.wait_for(l, timeout, ready);
  }
  // Clearing wake_ uses up the wake, whether it came before the wait or during it. stop_ stays
  // set, so every later wait returns at once.
  wake_ = false;
}
