// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the hardware controller needs from the telemetry recording: one call
// that queues an event's bytes as a record of a given type. The working
// logger implements it and installs itself as the process-wide recorder
// when it is created (InitializeWorkLog calls SetHardwareEventRecorder);
// tests install fakes.

#include <cstdint>

// Record types of the telemetry recording (one byte in each record header).
enum TWorkLogType : uint8_t {
  wl_OLD_Telemetry = 2,
  wlSystemInfo = 17,
  wlStartData = 18,
  wl_HAL_TUNER_STATE = 19,
  wl_HAL_TELEMETRY = 20,
  wl_HAL_PSULINES = 21,
  wl_HAL_FFT = 22,
};

class THWEventRecorder {
 public:
  virtual ~THWEventRecorder() = default;
  // Queues dlen bytes of data as one record of type wlType. lock says whether
  // the recorder must take its own lock (producers pass true). Must return
  // quickly: called on the sources' delivery threads.
  virtual void LogData(const void* data, int32_t dlen, bool lock, uint8_t wlType) = 0;
};

// The recorder used by controllers that were not given one; nullptr = none.
// Thread-safe.
void SetHardwareEventRecorder(THWEventRecorder* recorder);
THWEventRecorder* GetHardwareEventRecorder();
