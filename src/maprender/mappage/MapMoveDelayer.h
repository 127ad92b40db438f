// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TMapMoveDelayer: after the user drags the map, following the sonde pauses
// for 5 s; every further drag movement starts the pause afresh. Runs on an
// injected clock. Used on the user interface thread.

#include <chrono>

#include "mapcore/TileRetryBackoff.h"  // TMapSteadyClock

inline constexpr std::chrono::milliseconds kMapMoveDelay{5000};

class TMapMoveDelayer {
 public:
  explicit TMapMoveDelayer(TMapSteadyClock clock = {},
                           std::chrono::milliseconds delay = kMapMoveDelay);
  // The user moved the map: the pause starts (again) now.
  void Restart();
  // True while the pause lasts.
  bool Running() const;

 private:
  TMapSteadyClock clock_;
  std::chrono::milliseconds delay_;
  bool started_ = false;
  std::chrono::steady_clock::time_point last_{};
};
