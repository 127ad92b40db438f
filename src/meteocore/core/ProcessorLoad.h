// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Processor load of this process and of single threads, and the facts about
// the processor shown in the self-diagnostics and stored in recordings.

#include <pthread.h>
#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// A monotonic millisecond counter; tests inject their own.
using TTickSource = std::function<std::uint64_t()>;

// Milliseconds of the system's monotonic clock.
std::uint64_t SystemTickCount();

// CPU time (user + system) in milliseconds of a CPU-time clock such as the
// one of pthread_getcpuclockid or CLOCK_PROCESS_CPUTIME_ID; empty when the
// clock cannot be read (for example the thread has ended).
std::optional<std::uint64_t> ReadClockCpuMs(clockid_t clock);

// CPU time in milliseconds of a process: 0 or this process's id reads this
// process's clock, another id reads /proc/<pid>/stat. Empty on failure.
std::optional<std::uint64_t> ReadProcessCpuMs(pid_t process);

// Load measurement of one process or thread. Not thread-safe: one owner
// samples it (the thread watch under its lock, or a single caller).
class TProcessorLoadInfo {
 public:
  explicit TProcessorLoadInfo(TTickSource tick = {});

  // Load in percent of one processor core (a thread using a core fully
  // reads 100), clamped to 0...100. The first query returns 0; a query less
  // than 1000 ms after the last sample returns LastLoad unchanged. A query
  // whose CPU time cannot be read returns 0 and keeps the last sample.
  double GetProcessLoad(pid_t process = 0);
  double GetThreadLoad(pthread_t thread);
  double GetClockLoad(clockid_t clock);

  // One sample from a CPU time already read (milliseconds).
  double CalcLoad(std::uint64_t cpuTimeMs);

  // Processor count of the system, cached in CPUCount.
  int GetCPUCount();

  int CPUCount = 0;             // 0 until first asked
  std::uint64_t DifTime = 0;    // CPU milliseconds at the last sample
  std::uint64_t CurrFlash = 0;  // CPU milliseconds used in the last interval
  std::uint64_t lastTick = 0;   // tick count at the last sample, ms
  bool isNotFirstTime = false;
  double LastLoad = 0;  // percent

 private:
  TTickSource tick_;
};

// Number of processors the system reports, 1 when it reports none. Cached.
int GetCPUCount();
// Same as GetCPUCount.
int GetCPUCores();

// Percent of the whole machine used by this process: the process load
// divided by the processor count. Thread-safe.
double GetCPULoadbyThisProcess();

// Processor clock in MHz, measured with the time-stamp counter over about
// 200 ms (blocks the caller that long); on processors without one, the
// "cpu MHz" line of /proc/cpuinfo; 0 when neither is available.
double GetCPUSpeed();

// The four registers of processor identification leaf 1 (EAX, EBX, ECX,
// EDX) as 8-digit upper-case hex groups joined by "-"; all zeros when the
// instruction is not available.
std::string GetCPUID();

// The 12-character vendor text of identification leaf 0 (EBX, EDX, ECX);
// empty when the instruction is not available.
std::string GetCPUVendor();
