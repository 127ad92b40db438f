// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PlainSimpleThread.h"

namespace {
// How often a stopping owner re-clears the worker flag and wakes the thread
// while it waits: a worker that sets its flag to true on entry just after the
// owner cleared it still sees the flag cleared again.
constexpr std::chrono::milliseconds kStopRecheck{10};
}  // namespace

TPlainSimpleThread::TPlainSimpleThread(TDeferredStart, TNotifyEvent ExecEvent, void* param)
    : Param(param ? param : this), sft(kNotifyForm), FOnExec(std::move(ExecEvent)) {}

TPlainSimpleThread::TPlainSimpleThread(TDeferredStart, TWorkerThreadCB ExecEvent)
    : Param(this), sft(kWorkerForm), FOnExec2(std::move(ExecEvent)) {}

TPlainSimpleThread::TPlainSimpleThread(TNotifyEvent ExecEvent, void* param)
    : TPlainSimpleThread(TDeferredStart{}, std::move(ExecEvent), param) {
  Start();
}

TPlainSimpleThread::TPlainSimpleThread(TWorkerThreadCB ExecEvent)
    : TPlainSimpleThread(TDeferredStart{}, std::move(ExecEvent)) {
  Start();
}

TPlainSimpleThread::~TPlainSimpleThread() {
  StopAndWait();
}

void TPlainSimpleThread::Execute() {
  RunMethod();
}

void TPlainSimpleThread::RunMethod() {
  if (sft == kNotifyForm) {
    if (FOnExec) FOnExec(Param);
    return;
  }
  if (!FOnExec2) return;
  bp.store(&running_);
  FOnExec2(running_);
  bp.store(nullptr);
}

void TPlainSimpleThread::StopAndWait() {
  if (!Started()) return;
  Terminate();
  if (TThread::CurrentThread() == this) {
    WaitFor();  // detaches: a thread cannot wait for itself
    return;
  }
  running_.store(false);
  Resume();
  while (!WaitForFinish(kStopRecheck)) {
    running_.store(false);
    Resume();
  }
  WaitFor();
}
