// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/WorkingLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "core/GlobalVars.h"
#include "core/StationPaths.h"
#include "core/TextCodec.h"

namespace {
// Serialises the writes of the working log. A plain mutex with a constant
// initialiser, so logging works during static initialisation and teardown.
std::mutex lcs;
std::mutex fallbackMutex;
std::function<void(const std::string&)> errorLogFallback;

thread_local std::string currentDebugString;
thread_local std::string currentThreadName;

// Local time of `now` through strftime(fmt), with ".zzz" milliseconds appended.
std::string LocalTimeText(std::chrono::system_clock::time_point now, const char* fmt) {
  using namespace std::chrono;
  auto sinceEpoch = duration_cast<milliseconds>(now.time_since_epoch()).count();
  std::time_t t = static_cast<std::time_t>(sinceEpoch / 1000);
  int ms = static_cast<int>(sinceEpoch % 1000);
  if (ms < 0) {  // times before 1970 round towards the earlier second
    ms += 1000;
    --t;
  }
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
  std::snprintf(buf + n, sizeof buf - n, ".%03d", ms);
  return buf;
}

// Appends bytes to a file with one write of O_APPEND, so that lines written
// by different threads (or processes) never interleave. Creates the file.
bool AppendBytes(const std::filesystem::path& file, const std::string& bytes) {
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 && ok;
}

std::string AsLogBytes(const std::string& utf8) {
  return Utf16ToLEBytes(Utf8ToUtf16(utf8));
}

void ShowErrorLogFallback(const std::string& line) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard lock(fallbackMutex);
    handler = errorLogFallback;
  }
  if (handler) {
    handler(line);
  } else {
    std::fprintf(stderr, "Error: %s\n", line.c_str());
  }
}
}  // namespace

void LogMsg(std::string_view msg, PutToFileLogType putToErrorLog) noexcept {
  if (putToErrorLog == ptflNone) return;
  try {
    auto file = SysDataPath("zm_work.log");
    // The time is taken under the lock so that the file stays in time order.
    std::lock_guard lock(lcs);
    std::string line = LocalTimeText(std::chrono::system_clock::now(), "%H:%M:%S") + " >> ";
    line.append(msg);
    line += "\r\n";
    AppendBytes(file, AsLogBytes(line));
  } catch (...) {
    // Logging never raises; a line that cannot be built or written is lost.
  }
}

std::string FormatAssertionReport(std::string_view message, const char* fileName, int lineNumber,
                                  const void* errorAddr) {
  std::string file = fileName ? std::filesystem::path(fileName).filename().string() : "";
  char addr[16];
  std::snprintf(addr, sizeof addr, "%8.8x",
                static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(errorAddr) & 0xFFFFFFFFu));
  return "[Met " + GetAppVersion() + ", DEBUG] Error \"" + std::string(message) +
         "\" at address 0x" + addr + " in file " + file + ", line " + std::to_string(lineNumber) +
         ". Debug string: " + currentDebugString;
}

void AssertHandlerMSG(std::string_view message, const char* fileName, int lineNumber,
                      const void* errorAddr) noexcept {
  try {
    std::string report = FormatAssertionReport(message, fileName, lineNumber, errorAddr);
    LogMsg("Assertion: " + report);
    if (message.find("Work::") != std::string_view::npos) {
      LogMsg(message);
      return;
    }
    // Written outside lcs by the reporting thread; one O_APPEND write keeps
    // the line whole when several threads fail at once.
    std::string line =
        LocalTimeText(std::chrono::system_clock::now(), "%d.%m.%Y %H:%M:%S") + " >> " + report;
    if (!AppendBytes(SysDataPath("Error.log"), AsLogBytes(line + "\r\n"))) {
      ShowErrorLogFallback(line);
    }
  } catch (...) {
    // The hook must return to its caller whatever happens here.
  }
}

void SetErrorLogFallback(std::function<void(const std::string& line)> handler) {
  std::lock_guard lock(fallbackMutex);
  errorLogFallback = std::move(handler);
}

void SetCurrentDebugString(std::string_view step) {
  currentDebugString.assign(step);
}
std::string GetCurrentDebugString() {
  return currentDebugString;
}

void SetCurrentThreadName(std::string_view name) {
  std::u16string units = Utf8ToUtf16(name);
  if (units.size() <= kMaxThreadNameUnits) {
    currentThreadName.assign(name);
    return;
  }
  std::size_t keep = kMaxThreadNameUnits;
  // Never keep half of a surrogate pair.
  if (units[keep - 1] >= 0xD800 && units[keep - 1] <= 0xDBFF) --keep;
  units.resize(keep);
  currentThreadName = Utf16ToUtf8(units);
}

std::string GetCurrentThreadName() {
  return currentThreadName;
}
