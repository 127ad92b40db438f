// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ThreadWatch.h"

#include <algorithm>
#include <shared_mutex>

#include "core/SafeLocks.h"

// Extra load, added to the spectrum thread's sampled value in SampleLoads.
std::atomic<double> oscloadcpuL{0};

namespace {
struct TFriendlyNameEntry {
  std::string_view description;
  std::string_view friendlyName;
};

// Looked up by exact description; descriptions not listed get an empty friendly name.
constexpr TFriendlyNameEntry kFriendlyNames[] = {
    {"TWorkLogger.WorkLogWriter", "Протоколирование"},
    {"TWorkLogger.ThreadWatch", "Самодиагностика"},
    {"TWorkLogger.SimulatorThread", "Симулятор"},
    {"Main process thread", "Интерфейс ПО"},
    {"TOscillController", "Спектроанализ"},
    {"TSoundController", "Воспр. звука"},
    {"TWGS84EGMCorrector", "Корректор EGM"},
    {"TTunerControl", "Приемник УКВ"},
    {"TFlyArchiveClass", "Архивирование"},
    {"TPSUControl", "Контроллер БП"},
    {"TDataDecoderLinein", "Декодер ТМ"},
};

constexpr std::string_view kSpectrumThread = "TOscillController";

// Guards the installed target; held shared while a thread registers, so
// that removing the target waits for registrations in progress.
std::shared_mutex targetMutex;
// Not owned: whoever installs it must clear it with SetThreadWatchTarget(nullptr) before the array
// is destroyed.
TThreadWatchArray* target = nullptr;

std::optional<std::uint64_t> ReadThreadClock(TThreadHandle, clockid_t clock) {
  return ReadClockCpuMs(clock);
}
}  // namespace

std::string ThreadFriendlyName(std::string_view description) {
  for (const auto& entry : kFriendlyNames) {
    if (entry.description == description) return std::string(entry.friendlyName);
  }
  return {};
}

// An empty tick source or CPU reader falls back to SystemTickCount or ReadThreadClock, so tests
// can inject either one alone.
TThreadWatchArray::TThreadWatchArray(TTickSource tick, TThreadCpuReader cpuReader)
    : tick_(tick ? std::move(tick) : TTickSource(SystemTickCount)),
      cpuReader_(cpuReader ? std::move(cpuReader) : TThreadCpuReader(ReadThreadClock)) {}

// Takes cs_ under the same lock id as the other methods, letting a caller hold it across several
// reads of Elements.
void TThreadWatchArray::Lock() {
  EnterSafeCriticalSection(cs_, kThreadWatchLockId);
}
void TThreadWatchArray::Unlock() {
  LeaveSafeCriticalSection(cs_, kThreadWatchLockId);
}

// The caller must hold cs_. Returns -1 when the handle is not registered.
int TThreadWatchArray::IndexOfLocked(TThreadHandle handle) const {
  for (std::size_t i = 0; i < Elements.size(); ++i) {
    if (::pthread_equal(Elements[i].Handle, handle)) return static_cast<int>(i);
  }
  return -1;
}

int TThreadWatchArray::IndexOfThreadHandle(TThreadHandle handle) {
  TSafeLock lock(cs_, kThreadWatchLockId);
  return IndexOfLocked(handle);
}

int TThreadWatchArray::AddThread(TThreadHandle handle, std::string_view description) {
  // Look-up and append under one lock, so two registrations of the same
  // handle cannot both append.
  TSafeLock lock(cs_, kThreadWatchLockId);
  if (int index = IndexOfLocked(handle); index >= 0) return index;
  // Grows by about a third plus three: capacity 0 becomes 3, 3 becomes 7, and 7 becomes 12.
  if (Elements.size() == Elements.capacity()) {
    Elements.reserve(Elements.size() / 3 + Elements.size() + 3);
  }
  TThreadWatchStruct element{std::string(description),
                             ThreadFriendlyName(description),
                             TProcessorLoadInfo(tick_),
                             {},
                             0,
                             handle,
                             {},
                             false};
  // When the CPU clock id cannot be obtained, the thread stays listed but every sample records 0
  // load.
  element.HasCpuClock = ::pthread_getcpuclockid(handle, &element.CpuClock) == 0;
  Elements.push_back(std::move(element));
  return static_cast<int>(Elements.size()) - 1;
}

void TThreadWatchArray::DelThread(TThreadHandle handle) {
  TSafeLock lock(cs_, kThreadWatchLockId);
  // Removes every entry with that handle. Entries after it move down, so indexes returned earlier
  // by AddThread no longer hold.
  std::erase_if(Elements, [handle](const TThreadWatchStruct& element) {
    return ::pthread_equal(element.Handle, handle) != 0;
  });
}

void TThreadWatchArray::SampleLoads() {
  TSafeLock lock(cs_, kThreadWatchLockId);
  for (auto it = Elements.rbegin(); it != Elements.rend(); ++it) {
    auto& element = *it;
    std::optional<std::uint64_t> cpu;
    if (element.HasCpuClock) cpu = cpuReader_(element.Handle, element.CpuClock);
    // A thread whose clock cannot be read any more (it has ended but is not
    // yet unregistered) shows no load.
    double load = cpu ? element.cpuload.CalcLoad(*cpu) : 0.0;
    if (element.Description == kSpectrumThread) {
      // For example, a sampled 30 plus an extra 80 is capped at 100.
      load = std::min(load + oscloadcpuL.load(), 100.0);
    }
    // The history shifts right one place, dropping the oldest value, and the newest goes to index
    // 0; ProcLoadHistL counts the valid samples up to kThreadLoadHistoryMax.
    element.ProcLoadHistL = std::min(element.ProcLoadHistL + 1, kThreadLoadHistoryMax);
    std::copy_backward(element.ProcLoadHist.begin(), element.ProcLoadHist.end() - 1,
                       element.ProcLoadHist.end());
    element.ProcLoadHist[0] = load;
  }
}

void SetThreadWatchTarget(TThreadWatchArray* watch) {
  // The exclusive lock waits for registrations in progress, so after a nullptr is set, no call
  // still uses the old array.
  std::unique_lock lock(targetMutex);
  target = watch;
}

bool HasThreadWatchTarget() {
  std::shared_lock lock(targetMutex);
  return target != nullptr;
}

int RegisterWatchedThread(TThreadHandle handle, std::string_view description) {
  std::shared_lock lock(targetMutex);
  // Returns -1 when no target is installed; the thread then goes unwatched.
  return target ? target->AddThread(handle, description) : -1;
}

void UnregisterWatchedThread(TThreadHandle handle) {
  std::shared_lock lock(targetMutex);
  if (target) target->DelThread(handle);
}
