// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The clock of the device workers: their pauses between rounds and between
// bytes, and the time they retry a lost port by. Tests inject their own.

#include <chrono>
#include <thread>

class TDeviceClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~TDeviceClock() = default;
  virtual time_point Now() = 0;
  virtual void Sleep(std::chrono::milliseconds d) = 0;
};

// The system's monotonic clock.
class TSystemDeviceClock final : public TDeviceClock {
 public:
  time_point Now() override { return std::chrono::steady_clock::now(); }
  void Sleep(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
};

// The shared system clock object.
inline TDeviceClock& SystemDeviceClock() {
  static TSystemDeviceClock clock;
  return clock;
}
