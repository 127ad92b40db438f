// SPDX-License-Identifier: GPL-3.0-or-later
#include "mappage/MapMoveDelayer.h"

// An empty clock is replaced by the steady clock.
TMapMoveDelayer::TMapMoveDelayer(TMapSteadyClock clock, std::chrono::milliseconds delay)
    : clock_(std::move(clock)), delay_(delay) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

void TMapMoveDelayer::Restart() {
  started_ = true;
  last_ = clock_();
}

bool TMapMoveDelayer::Running() const {
  // False before the first Restart. After a Restart it stays true while the elapsed time is
  // strictly below the delay, so at exactly 5000 ms it is already false.
  return started_ && clock_() - last_ < delay_;
}
