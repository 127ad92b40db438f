// SPDX-License-Identifier: GPL-3.0-or-later
#include "HardwareLayerCore/HardwareCtrlBase.h"

#include <atomic>
#include <mutex>

#include "HardwareLayerCore/HWEventRecorder.h"

namespace {
std::mutex registryMutex;
// A function-local static is constructed on first use, so registrations made during static
// initialisation of other files work regardless of initialisation order.
std::vector<THardwareCtrlClass>& Registry() {
  static std::vector<THardwareCtrlClass> list;
  return list;
}
std::atomic<THWEventRecorder*> hardwareRecorder{nullptr};
}  // namespace

void RegisterDataSourceClass(THardwareCtrlClass cls) {
  std::lock_guard lock(registryMutex);
  Registry().push_back(std::move(cls));
}

std::vector<THardwareCtrlClass> THWCtrlClassesList() {
  std::lock_guard lock(registryMutex);
  // Returns a copy made under the lock, so the caller can iterate it while other threads keep
  // registering.
  return Registry();
}

void ClearDataSourceClasses() {
  std::lock_guard lock(registryMutex);
  Registry().clear();
}

void SetHardwareEventRecorder(THWEventRecorder* recorder) {
  hardwareRecorder.store(recorder);
}
THWEventRecorder* GetHardwareEventRecorder() {
  return hardwareRecorder.load();
}
