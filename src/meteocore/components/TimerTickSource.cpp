// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/TimerTickSource.h"

TTimerTickSource::TTimerTickSource() {
  timer_.setTimerType(Qt::PreciseTimer);
  // Each timeout runs the base class's Tick, which calls the OnTick handler if one is set.
  QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
}

void TTimerTickSource::Start(int intervalMs) {
  // A negative interval starts the timer at 0.
  timer_.start(intervalMs < 0 ? 0 : intervalMs);
}
