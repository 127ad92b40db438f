// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The serial port of one device object (tuner, power supply): opening by
// the device's settings, closing, and what happens when the port goes away
// under the device (an unplugged USB adapter hangs the terminal up): the
// port is closed, the loss is logged once, and the same name is tried again
// about once a second, so that a replugged adapter is taken back.
//
// Not thread-safe: the owner guards it with its port lock.

#include <chrono>
#include <string>

#include "sourceLocalNordakHardwareV1/ComPort.h"
#include "sourceLocalNordakHardwareV1/DeviceClock.h"

// What happened to a device's port.
struct TDevicePortStats {
  int losses = 0;      // hang-ups
  int retries = 0;     // tries of a lost port
  int recoveries = 0;  // lost ports taken back
};

class TDevicePort {
 public:
  // owner names the device in log lines ("TTunerControl").
  TDevicePort(std::string owner, TDeviceClock& clock);
  ~TDevicePort();
  TDevicePort(const TDevicePort&) = delete;
  TDevicePort& operator=(const TDevicePort&) = delete;

  // Closes and opens the port of params; ends a loss. A failure is logged
  // (once for the same name and reason) unless quiet. True when open.
  bool Open(const TComPortParams& params, bool quiet = false);
  void Close();
  bool IsOpen() const { return h_ != kInvalidComHandle; }
  TComHandle Handle() const { return h_; }

  // The port failed under the device: closed, logged once, retried later.
  void Lost();
  bool IsLost() const { return lost_; }
  // While lost, tries the name again when a second has passed since the
  // last try. True when the port is open again.
  bool RetryIfDue();

  TDevicePortStats Stats() const { return stats_; }

 private:
  const std::string owner_;
  TDeviceClock& clock_;
  TComPortParams params_;
  TComHandle h_ = kInvalidComHandle;
  bool lost_ = false;
  TDeviceClock::time_point nextTry_{};
  std::string lastFailure_;  // name and reason of the last failure logged
  TDevicePortStats stats_;
};

// How long a lost port waits between tries.
inline constexpr std::chrono::milliseconds kPortRetryInterval{1000};
