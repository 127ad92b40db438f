// SPDX-License-Identifier: GPL-3.0-or-later
#include "guisupport/ManualTickSource.h"

namespace guitest {

bool TManualTickSource::Fire() {
  if (!active_) return false;
  ++fired_;
  // The count goes up before Tick(), so code run by Tick() already sees this tick in Fired().
  Tick();
  return true;
}

int TManualTickSource::FireWhileActive(int n) {
  int done = 0;
  while (done < n && Fire()) ++done;
  return done;
}

}  // namespace guitest
