// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The timer of a control: the widgets run their animations and repeats on
// one of these, a QTimer in the program and a manual source in tests, so
// that a test drives every tick itself.

#include <functional>
#include <utility>

class TTickSource {
 public:
  virtual ~TTickSource() = default;
  // Ticks every intervalMs until Stop; starting again sets a new interval.
  virtual void Start(int intervalMs) = 0;
  virtual void Stop() = 0;
  virtual bool Active() const = 0;
  void SetOnTick(std::function<void()> f) { onTick_ = std::move(f); }

 protected:
  void Tick() {
    if (onTick_) onTick_();
  }

 private:
  std::function<void()> onTick_;
};
