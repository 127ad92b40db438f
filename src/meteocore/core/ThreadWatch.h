// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The thread watch: the list of worker threads whose processor load is
// sampled every two seconds and kept as a history for the self-diagnostics
// page. The working logger owns the list and runs the sampling; worker
// threads register themselves through RegisterWatchedThread().

#include <pthread.h>
#include <time.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ProcessorLoad.h"

// A thread as the watch knows it: its pthread handle. The handle must stay
// valid (the thread not yet joined) while it is listed.
using TThreadHandle = pthread_t;

// Lock identifier of the list's safe critical section.
inline constexpr int kThreadWatchLockId = 21;
// History length per thread and the most entries counted as valid.
inline constexpr int kThreadLoadHistorySize = 1024;
inline constexpr int kThreadLoadHistoryMax = 1023;
// How often the working logger's watch thread calls SampleLoads().
inline constexpr int kThreadWatchSampleIntervalMs = 2000;

// Load in percent of the spectrum library's own thread, written by the
// spectrum controller and added to the "TOscillController" thread's load.
extern std::atomic<double> oscloadcpuL;

// Reads a watched thread's CPU time in milliseconds; empty when it cannot be
// read. The default reads the thread's CPU-time clock.
using TThreadCpuReader =
    std::function<std::optional<std::uint64_t>(TThreadHandle handle, clockid_t clock)>;

struct TThreadWatchStruct {
  std::string Description;   // the thread's name as registered
  std::string FriendlyName;  // Russian display name, empty when not in the table
  TProcessorLoadInfo cpuload;
  std::array<double, kThreadLoadHistorySize> ProcLoadHist{};  // percent, newest first
  int ProcLoadHistL = 0;                                      // valid history entries, at most 1023
  TThreadHandle Handle{};                                     // key of the list
  clockid_t CpuClock{};  // the thread's CPU-time clock, read at registration
  bool HasCpuClock = false;
};

// Display name for a registered description ("TDataDecoderLinein" ->
// "Декодер ТМ"); empty when the description has none.
std::string ThreadFriendlyName(std::string_view description);

class TThreadWatchArray {
 public:
  // tick and cpuReader default to the system's clocks; tests inject theirs.
  explicit TThreadWatchArray(TTickSource tick = {}, TThreadCpuReader cpuReader = {});
  TThreadWatchArray(const TThreadWatchArray&) = delete;
  TThreadWatchArray& operator=(const TThreadWatchArray&) = delete;

  // Lists a thread and returns its index; a handle already listed keeps its
  // element and returns its index.
  int AddThread(TThreadHandle handle, std::string_view description);
  // Removes every element with this handle, keeping the order of the rest.
  void DelThread(TThreadHandle handle);
  // Index of the handle, or -1.
  int IndexOfThreadHandle(TThreadHandle handle);

  // One sampling round, called by the working logger's watch thread every
  // kThreadWatchSampleIntervalMs: reads each thread's load (last element
  // first), adds oscloadcpuL to "TOscillController" (capped at 100) and
  // pushes the value to the front of its history.
  void SampleLoads();

  // The list's safe critical section (identifier 21). Readers of Elements
  // hold it; it is re-entrant.
  void Lock();
  void Unlock();

  // Valid while Lock() is held.
  std::vector<TThreadWatchStruct> Elements;
  int Count() const { return static_cast<int>(Elements.size()); }

 private:
  int IndexOfLocked(TThreadHandle handle) const;

  std::recursive_mutex cs_;
  TTickSource tick_;
  TThreadCpuReader cpuReader_;
};

// The list that worker threads register with: the working logger installs
// its own when created and removes it (nullptr) before it is freed. After
// SetThreadWatchTarget returns, the previous list is no longer used. The
// logger's own BeginWathThread/EndWathThread are its list's AddThread and
// DelThread.
void SetThreadWatchTarget(TThreadWatchArray* watch);
bool HasThreadWatchTarget();
// Adds or removes a thread in the installed list; without a list they do
// nothing (RegisterWatchedThread then returns -1).
int RegisterWatchedThread(TThreadHandle handle, std::string_view description);
void UnregisterWatchedThread(TThreadHandle handle);
