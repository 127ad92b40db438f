// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TSimpleThread: the station program's worker thread wrapper. Like
// TPlainSimpleThread (the two forms, started at construction, ended and
// waited for when freed) and in addition:
//  - logs "Thread 0x<id> executed. name: <name>" when the thread starts and
//    "Thread 0x<id> terminated. name: <name>" when its method has returned;
//    the notify form also logs "Thread  0x<id> create [entry 0x<addr>]
//    name: <name>" when created;
//  - the worker form sets the thread's CurrentThreadName to its name and
//    registers the thread in the installed thread watch (ThreadWatch.h);
//  - an exception escaping the method is reported through the assertion
//    hook as "Unhandled exception in thread <name>: <text>" and the thread
//    ends normally.
// The worker form uses its owner's class name as the thread name, so that
// the thread watch shows its friendly name.

#include <memory>
#include <string>
#include <string_view>

#include "core/PlainSimpleThread.h"

class TSimpleThread final : public TPlainSimpleThread {
 public:
  // Notify form: logs the create line and starts the thread.
  TSimpleThread(TNotifyEvent ExecEvent, void* Param, std::string_view ThreadName);
  // Worker form: starts the thread, then registers it in the thread watch.
  TSimpleThread(TWorkerThreadCB ExecEvent, std::string_view ThreadName);
  // Removes the thread from the thread watch (with the debug step "Delete
  // from threads watching"), then ends the thread and waits for it.
  ~TSimpleThread() override;

  static std::unique_ptr<TSimpleThread> Create(TNotifyEvent ExecEvent, void* Param,
                                               std::string_view ThreadName) {
    return std::make_unique<TSimpleThread>(std::move(ExecEvent), Param, ThreadName);
  }
  static std::unique_ptr<TSimpleThread> CreateWT(TWorkerThreadCB ExecEvent,
                                                 std::string_view ThreadName) {
    return std::make_unique<TSimpleThread>(std::move(ExecEvent), ThreadName);
  }

  const std::string ThreadDescription;

 protected:
  void Execute() override;
};
