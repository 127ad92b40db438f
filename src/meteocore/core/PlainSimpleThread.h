// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TPlainSimpleThread: the worker thread wrapper without logging, naming or
// thread-watch registration. The tray agent uses both forms, the plug-ins
// the notify form; neither links the engine. The station program uses
// TSimpleThread (SimpleThread.h), which adds those hooks.
//
// An owner hands the wrapper one of its methods and the wrapper runs it once
// on a new thread, started at construction:
//  - notify form: FOnExec(Param), where Param is the given object or, when
//    none was given, the thread object itself;
//  - worker form: FOnExec2(running). By convention the method sets running
//    to true on entry, loops while it is true and isStopping is false,
//    suspends itself (TThread::CurrentThread()->Suspend()) when idle, and
//    returns kWorkerThreadDone.
// The owner frees the object; freeing it ends the thread and waits for it
// (the worker form's running flag is cleared, so a worker loop also ends
// when its owner goes away before the program stops).

#include <atomic>
#include <cstdint>
#include <functional>

#include "core/Thread.h"

// Notify-form method: takes the object it was created with.
using TNotifyEvent = std::function<void(void* Sender)>;
// Worker-form method: takes its running flag, returns a result nobody reads.
using TWorkerThreadCB = std::function<std::uint32_t(std::atomic<bool>& running)>;

// What worker-form methods return by convention.
inline constexpr std::uint32_t kWorkerThreadDone = 100500;

// Which form a thread runs (sft).
inline constexpr int kNotifyForm = 1;
inline constexpr int kWorkerForm = 2;

class TPlainSimpleThread : public TThread {
 public:
  // Notify form; Param may be null (the thread object is passed instead).
  TPlainSimpleThread(TNotifyEvent ExecEvent, void* Param);
  // Worker form.
  explicit TPlainSimpleThread(TWorkerThreadCB ExecEvent);
  // Ends the thread (terminate flag, running flag cleared, wake) and waits.
  ~TPlainSimpleThread() override;

  // What the notify-form method receives. When defaulted it points to this
  // object as a TPlainSimpleThread: cast it to that type first.
  void* const Param;
  const int sft;  // kNotifyForm or kWorkerForm
  // The worker form's running flag while its method runs, null otherwise.
  std::atomic<std::atomic<bool>*> bp{nullptr};

 protected:
  // For wrappers that add hooks: the thread is not started; the most
  // derived constructor calls Start() when it is complete.
  struct TDeferredStart {};
  TPlainSimpleThread(TDeferredStart, TNotifyEvent ExecEvent, void* Param);
  TPlainSimpleThread(TDeferredStart, TWorkerThreadCB ExecEvent);

  void Execute() override;
  // Runs the method of this thread's form once.
  void RunMethod();
  // Ends the thread and waits for it; idempotent. Derived destructors call
  // it before their members go away.
  void StopAndWait();

  TNotifyEvent FOnExec;
  TWorkerThreadCB FOnExec2;

 private:
  std::atomic<bool> running_{false};
};
