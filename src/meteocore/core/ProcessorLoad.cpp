// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ProcessorLoad.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define ZM_HAVE_CPUID 1
#endif

namespace {
constexpr std::uint64_t kMinSampleIntervalMs = 1000;

std::mutex processLoadMutex;
TProcessorLoadInfo CPULOAD_THISPROCESS;  // guarded by processLoadMutex

// utime + stime of /proc/<pid>/stat in milliseconds. The command name
// (field 2) is in parentheses and may hold blanks, so parsing starts after
// its last ')'.
std::optional<std::uint64_t> ReadProcStatCpuMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // Fields after the name start at 3 (state); utime is 14 and stime 15.
  for (int index = 3; index <= 15; ++index) {
    if (!(fields >> field)) return std::nullopt;
    if (index == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (index == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
  }
  long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
  if (ticksPerSecond <= 0) return std::nullopt;
  return (utime + stime) * 1000ULL / static_cast<unsigned long long>(ticksPerSecond);
}

#ifdef ZM_HAVE_CPUID
bool CpuIdLeaf(unsigned leaf, unsigned regs[4]) {
  return __get_cpuid(leaf, &regs[0], &regs[1], &regs[2], &regs[3]) != 0;
}
#endif

double CpuInfoMHz() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("cpu MHz", 0) != 0) continue;
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    // strtod follows the C locale of the process; the kernel writes a point.
    return std::strtod(line.c_str() + colon + 1, nullptr);
  }
  return 0;
}
}  // namespace

std::uint64_t SystemTickCount() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::optional<std::uint64_t> ReadClockCpuMs(clockid_t clock) {
  timespec ts{};
  if (::clock_gettime(clock, &ts) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000ULL +
         static_cast<std::uint64_t>(ts.tv_nsec) / 1000000ULL;
}

std::optional<std::uint64_t> ReadProcessCpuMs(pid_t process) {
  if (process == 0 || process == ::getpid()) return ReadClockCpuMs(CLOCK_PROCESS_CPUTIME_ID);
  return ReadProcStatCpuMs(process);
}

TProcessorLoadInfo::TProcessorLoadInfo(TTickSource tick) : tick_(std::move(tick)) {
  if (!tick_) tick_ = SystemTickCount;
}

double TProcessorLoadInfo::CalcLoad(std::uint64_t cpuTimeMs) {
  std::uint64_t now = tick_();
  if (!isNotFirstTime) {
    lastTick = now;
    DifTime = cpuTimeMs;
    isNotFirstTime = true;
    LastLoad = 0;
    return 0;
  }
  if (now < lastTick || now - lastTick < kMinSampleIntervalMs) return LastLoad;
  std::uint64_t wallMs = now - lastTick;
  CurrFlash = cpuTimeMs > DifTime ? cpuTimeMs - DifTime : 0;
  LastLoad =
      std::clamp(static_cast<double>(CurrFlash) * 100.0 / static_cast<double>(wallMs), 0.0, 100.0);
  lastTick = now;
  DifTime = cpuTimeMs;
  return LastLoad;
}

double TProcessorLoadInfo::GetClockLoad(clockid_t clock) {
  auto cpu = ReadClockCpuMs(clock);
  return cpu ? CalcLoad(*cpu) : 0.0;
}

double TProcessorLoadInfo::GetThreadLoad(pthread_t thread) {
  clockid_t clock;
  if (::pthread_getcpuclockid(thread, &clock) != 0) return 0.0;
  return GetClockLoad(clock);
}

double TProcessorLoadInfo::GetProcessLoad(pid_t process) {
  auto cpu = ReadProcessCpuMs(process);
  return cpu ? CalcLoad(*cpu) : 0.0;
}

int TProcessorLoadInfo::GetCPUCount() {
  if (CPUCount == 0) CPUCount = ::GetCPUCount();
  return CPUCount;
}

int GetCPUCount() {
  static const int count = [] {
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
  }();
  return count;
}

int GetCPUCores() {
  return GetCPUCount();
}

double GetCPULoadbyThisProcess() {
  std::lock_guard lock(processLoadMutex);
  return CPULOAD_THISPROCESS.GetProcessLoad(0) / CPULOAD_THISPROCESS.GetCPUCount();
}

double GetCPUSpeed() {
#ifdef ZM_HAVE_CPUID
  // The counter is read across a measured interval instead of an assumed
  // one, so the result does not depend on how exactly the sleep lasted.
  // The process priority is not raised: that needs privileges on Linux and
  // the measured interval already makes the result independent of it.
  using namespace std::chrono;
  std::this_thread::sleep_for(milliseconds(10));
  auto t0 = steady_clock::now();
  std::uint64_t c0 = __rdtsc();
  std::this_thread::sleep_for(milliseconds(200));
  std::uint64_t c1 = __rdtsc();
  auto t1 = steady_clock::now();
  auto us = duration_cast<microseconds>(t1 - t0).count();
  if (us > 0 && c1 > c0) return static_cast<double>(c1 - c0) / static_cast<double>(us);
#endif
  return CpuInfoMHz();
}

std::string GetCPUID() {
  unsigned regs[4] = {0, 0, 0, 0};
#ifdef ZM_HAVE_CPUID
  if (!CpuIdLeaf(1, regs)) regs[0] = regs[1] = regs[2] = regs[3] = 0;
#endif
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08X-%08X-%08X-%08X", regs[0], regs[1], regs[2], regs[3]);
  return buf;
}

std::string GetCPUVendor() {
#ifdef ZM_HAVE_CPUID
  unsigned regs[4];
  if (CpuIdLeaf(0, regs)) {
    char vendor[12];
    // The vendor text is EBX, EDX, ECX in that order.
    std::memcpy(vendor, &regs[1], 4);
    std::memcpy(vendor + 4, &regs[3], 4);
    std::memcpy(vendor + 8, &regs[2], 4);
    return std::string(vendor, 12);
  }
#endif
  return {};
}
