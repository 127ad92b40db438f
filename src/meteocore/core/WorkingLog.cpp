// SPDX-License-Identifier: GPL-3.0-or-later
#include "WorkingLog.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "GlobalVars.h"
#include "StationPaths.h"
#include "TextCodec.h"

namespace {
std::mutex lcs;
thread_local std::string currentDebugString;
thread_local std::string currentThreadName;

std::string LocalTimeText(const char* fmt, bool withMs) {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, fmt, &tm);
  std::string s(buf);
  if (withMs) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    char msb[8];
    std::snprintf(msb, sizeof msb, ".%03d", static_cast<int>(ms));
    s += msb;
  }
  return s;
}

bool AppendBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::FILE* f = std::fopen(file.c_str(), "ab");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}
}  // namespace

void LogMsg(std::string_view msg, PutToFileLogType putToErrorLog) {
  if (putToErrorLog == ptflNone) return;
  std::string line = LocalTimeText("%H:%M:%S", true) + " >> ";
  line.append(msg);
  line += "\r\n";
  std::lock_guard lock(lcs);
  AppendBytes(SysDataPath("zm_work.log"), Utf16ToLEBytes(Utf8ToUtf16(line)));
}

void AssertHandlerMSG(std::string_view message, const char* fileName, int lineNumber,
                      const void* errorAddr) {
  std::string file = fileName ? std::filesystem::path(fileName).filename().string() : "";
  char addr[32];
  std::snprintf(addr, sizeof addr, "%8.8x",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(errorAddr) & 0xFFFFFFFFu));
  std::string report = "[Met " + GetAppVersion() + ", DEBUG] Error \"" + std::string(message) +
                       "\" at address 0x" + addr + " in file " + file + ", line " +
                       std::to_string(lineNumber) + ". Debug string: " + currentDebugString;
  LogMsg("Assertion: " + report);
  if (message.find("Work::") != std::string_view::npos) {
    LogMsg(message);
    return;
  }
  std::string line = LocalTimeText("%d.%m.%Y %H:%M:%S", true) + " >> " + report + "\r\n";
  if (!AppendBytes(SysDataPath("Error.log"), Utf16ToLEBytes(Utf8ToUtf16(line)))) {
    std::fprintf(stderr, "Error: %s\n", report.c_str());
  }
}

void SetCurrentDebugString(std::string_view step) { currentDebugString.assign(step); }
std::string GetCurrentDebugString() { return currentDebugString; }
void SetCurrentThreadName(std::string_view name) { currentThreadName.assign(name); }
std::string GetCurrentThreadName() { return currentThreadName; }
