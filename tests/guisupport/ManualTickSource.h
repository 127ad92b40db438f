// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A tick source that ticks only when the test says so.

#include "components/TickSource.h"

namespace guitest {

class TManualTickSource : public TTickSource {
 public:
  void Start(int intervalMs) override {
    active_ = true;
    interval_ = intervalMs;
  }
  void Stop() override { active_ = false; }
  bool Active() const override { return active_; }
  // The interval of the last Start.
  int Interval() const { return interval_; }
  // One tick when started; returns whether it ticked.
  bool Fire();
  // Ticks while started, at most n times; returns how many.
  int FireWhileActive(int n);
  int Fired() const { return fired_; }

 private:
  bool active_ = false;
  int interval_ = 0;
  int fired_ = 0;
};

}  // namespace guitest
