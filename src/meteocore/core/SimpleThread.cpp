// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/SimpleThread.h"

#include <pthread.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <exception>

#include "core/ThreadWatch.h"
#include "core/WorkingLog.h"

namespace {
std::string Hex(std::uintptr_t value) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%" PRIxPTR, value);
  return buf;
}

std::string Identity(const void* thread) {
  return Hex(reinterpret_cast<std::uintptr_t>(thread));
}

// Code address of the method when it is a plain function; a bound method
// or a lambda with captures has none to show, and logs 0.
std::uintptr_t EntryAddress(const TNotifyEvent& method) {
  if (auto fn = method.target<void (*)(void*)>()) return reinterpret_cast<std::uintptr_t>(*fn);
  return 0;
}

// The kernel keeps at most 15 bytes of a thread's name; cut on a UTF-8
// character boundary.
void SetSystemThreadName(const std::string& name) {
  std::string shortName = name.substr(0, 15);
  while (!shortName.empty() &&
         (static_cast<unsigned char>(name[shortName.size()]) & 0xC0) == 0x80) {
    shortName.pop_back();
  }
  ::pthread_setname_np(::pthread_self(), shortName.c_str());
}
}  // namespace

TSimpleThread::TSimpleThread(TNotifyEvent ExecEvent, void* param, std::string_view ThreadName)
    : TPlainSimpleThread(TDeferredStart{}, std::move(ExecEvent), param),
      ThreadDescription(ThreadName) {
  LogMsg("Thread  0x" + Identity(this) + " create [entry 0x" + Hex(EntryAddress(FOnExec)) +
         "] name: " + ThreadDescription);
  Start();
}

TSimpleThread::TSimpleThread(TWorkerThreadCB ExecEvent, std::string_view ThreadName)
    : TPlainSimpleThread(TDeferredStart{}, std::move(ExecEvent)), ThreadDescription(ThreadName) {
  Start();
  RegisterWatchedThread(Handle(), ThreadDescription);
}

TSimpleThread::~TSimpleThread() {
  // Unlisted before the wait, so the watch never samples a joined thread.
  if (HasThreadWatchTarget()) {
    SetCurrentDebugString("Delete from threads watching");
    UnregisterWatchedThread(Handle());
    SetCurrentDebugString({});
  }
  StopAndWait();
}

void TSimpleThread::Execute() {
  LogMsg("Thread 0x" + Identity(this) + " executed. name: " + ThreadDescription);
  SetSystemThreadName(ThreadDescription);
  if (sft == kWorkerForm) SetCurrentThreadName(ThreadDescription);
  try {
    RunMethod();
  } catch (const std::exception& e) {
    ZM_ASSERT_MSG("Unhandled exception in thread " + ThreadDescription + ": " + e.what());
  } catch (...) {
    ZM_ASSERT_MSG("Unhandled exception in thread " + ThreadDescription + ": unknown exception");
  }
  LogMsg("Thread 0x" + Identity(this) + " terminated. name: " + ThreadDescription);
}
