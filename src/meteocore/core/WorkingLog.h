// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The working log zmetsysdata/zm_work.log and the error log
// zmetsysdata/Error.log, and the thread-local texts that name the running
// thread and its current step. Callable from any thread; never throws.

#include <functional>
#include <string>
#include <string_view>

enum PutToFileLogType { ptflNone = 0, ptflError = 1, ptflLog = 2 };

// Appends "hh:nn:ss.zzz >> " + msg + CR LF (UTF-16LE, no BOM) to the working
// log. ptflNone writes nothing. A log that cannot be opened is skipped.
void LogMsg(std::string_view msg, PutToFileLogType putToErrorLog = ptflLog) noexcept;

// The one route by which every subsystem reports a failure. Logs the report
// and returns; the program goes on. Messages containing "Work::" are
// operational notices: working log only.
void AssertHandlerMSG(std::string_view message, const char* fileName, int lineNumber,
                      const void* errorAddr) noexcept;

// The report text of a failed assertion, as written to both logs:
// "[Met <version>, DEBUG] Error "<message>" at address 0x<8 hex> in file
// <name>, line <n>. Debug string: <step>". Uses the calling thread's step.
std::string FormatAssertionReport(std::string_view message, const char* fileName, int lineNumber,
                                  const void* errorAddr);

// Called with the error line (without CR LF) when Error.log cannot be
// written. The windowed program installs a message box captioned "Error";
// by default the line goes to stderr. Pass an empty function to restore the
// default. The handler runs on the failing thread, which may be a worker:
// it must hand the text to its own thread rather than wait there.
void SetErrorLogFallback(std::function<void(const std::string& line)> handler);

// Reports a failure with the caller's file, line and code address.
#define ZM_ASSERT_MSG(message) \
  AssertHandlerMSG((message), __FILE__, __LINE__, __builtin_return_address(0))
// Reports message when cond is false; evaluates cond once.
#define ZM_ASSERT(cond, message)         \
  do {                                   \
    if (!(cond)) ZM_ASSERT_MSG(message); \
  } while (0)

// Thread-local step and thread names quoted by error lines.
void SetCurrentDebugString(std::string_view step);
std::string GetCurrentDebugString();
void SetCurrentThreadName(std::string_view name);  // kept to 1024 UTF-16 units
std::string GetCurrentThreadName();

// Longest thread name kept, in UTF-16 code units.
inline constexpr std::size_t kMaxThreadNameUnits = 1024;

// Sets the thread's debug string for one scope and clears it afterwards.
class TDebugStep {
 public:
  explicit TDebugStep(std::string_view step) { SetCurrentDebugString(step); }
  ~TDebugStep() { SetCurrentDebugString({}); }
  TDebugStep(const TDebugStep&) = delete;
  TDebugStep& operator=(const TDebugStep&) = delete;
};
