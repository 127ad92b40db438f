// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The working log zmetsysdata/zm_work.log and the error log
// zmetsysdata/Error.log, and the thread-local texts that name the running
// thread and its current step. Callable from any thread; never throws.

#include <string>
#include <string_view>

enum PutToFileLogType { ptflNone = 0, ptflError = 1, ptflLog = 2 };

// Appends "hh:nn:ss.zzz >> " + msg + CR LF (UTF-16LE, no BOM) to the working
// log. ptflNone writes nothing. A log that cannot be opened is skipped.
void LogMsg(std::string_view msg, PutToFileLogType putToErrorLog = ptflLog);

// The one route by which every subsystem reports a failure. Logs the report
// and returns; the program goes on. Messages containing "Work::" are
// operational notices: working log only.
void AssertHandlerMSG(std::string_view message, const char* fileName, int lineNumber,
                      const void* errorAddr);

// Reports a failure with the caller's file, line and code address.
#define ZM_ASSERT_MSG(message) \
  AssertHandlerMSG((message), __FILE__, __LINE__, __builtin_return_address(0))
// Reports message when cond is false; evaluates cond once.
#define ZM_ASSERT(cond, message)        \
  do {                                  \
    if (!(cond)) ZM_ASSERT_MSG(message); \
  } while (0)

// Thread-local step and thread names quoted by error lines.
void SetCurrentDebugString(std::string_view step);
std::string GetCurrentDebugString();
void SetCurrentThreadName(std::string_view name);  // kept to 1024 UTF-16 units
std::string GetCurrentThreadName();

// Sets the thread's debug string for one scope and clears it afterwards.
class TDebugStep {
 public:
  explicit TDebugStep(std::string_view step) { SetCurrentDebugString(step); }
  ~TDebugStep() { SetCurrentDebugString({}); }
  TDebugStep(const TDebugStep&) = delete;
  TDebugStep& operator=(const TDebugStep&) = delete;
};
