// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/SwitcherLogic.h"

#include <algorithm>

// Clamping the count to 2 … 10 and then the state to 1 … count keeps the state valid for any order
// of writes. For example, a state of 7 with the count set to 3 becomes 3.
void TSwitcherLogic::SetStateCount(int value) {
  stateCount_ = std::clamp(value, kMinStates, kMaxStates);
  state_ = std::clamp(state_, 1, stateCount_);
}

void TSwitcherLogic::SetState(int value) {
  state_ = std::clamp(value, 1, stateCount_);
}

bool TSwitcherLogic::SetBooleanState(bool value) {
  // A switch of three or more states has no Boolean value to write, so nothing is changed.
  if (stateCount_ != 2) return false;
  state_ = value ? 2 : 1;
  return true;
}

void TSwitcherLogic::SetStrip(int width, int height) {
  stripWidth_ = std::max(width, 0);
  stripHeight_ = std::max(height, 0);
}

bool TSwitcherLogic::Click(int x, int y) {
  if (!enabled_) return false;
  int next = state_;
  switch (orientation_) {
    case soHorizontal: {
      // Example: a width of 30 with 3 states gives zones of 10 pixels, and x = 25 picks 25 / 10 +
      // 1 = 3.
      const int zone = stripWidth_ / stateCount_;
      // A zone below one pixel, such as no strip or a strip narrower than the count, leaves next
      // at the current state.
      if (zone >= 1) next = x / zone + 1;
      break;
    }
    case soVertical: {
      // The zones share the height of one picture, as the horizontal ones
      // share its width.
      const int zone = PictureHeight() / stateCount_;
      if (zone >= 1) next = y / zone + 1;
      break;
    }
    case soAllField:
      // Cycles the states; with 3 states, 3 % 3 + 1 = 1 wraps to the first.
      next = state_ % stateCount_ + 1;
      break;
  }
  // Also bounds clicks outside the strip. For example, x = -15 with 10-pixel zones gives -1 + 1 =
  // 0, which becomes 1.
  state_ = std::clamp(next, 1, stateCount_);
  return true;
}
