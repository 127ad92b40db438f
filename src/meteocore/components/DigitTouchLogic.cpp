// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/DigitTouchLogic.h"

#include <algorithm>
#include <cstdlib>

namespace {

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

void TDigitTouchLogic::SetStrip(int width, int height) {
  stripWidth_ = std::max(width, 0);
  digitHeight_ = std::max(height, 0) / 10;
  shown_ = need_ = HasStrip() ? digitHeight_ * (9 - value_) : 0;
}

void TDigitTouchLogic::SetScrollSpeed(int value) {
  scrollSpeed_ = std::clamp(value, kMinScrollSpeed, kMaxScrollSpeed);
}

int TDigitTouchLogic::DigitForOffset(std::int64_t o) const {
  if (!HasStrip()) return value_;
  const std::int64_t h = StripHeight();
  std::int64_t s = (o + digitHeight_ / 2) % h;
  if (s < 0) s += h;
  return 9 - static_cast<int>(s / digitHeight_);
}

void TDigitTouchLogic::Apply(int v, bool animate) {
  v = v < 0 ? 9 : v % 10;
  value_ = v;
  if (!HasStrip()) return;
  const int h = StripHeight();
  int target = digitHeight_ * (9 - v);
  // One strip up or down when that is nearer: the short way round.
  if (target - need_ > h / 2) {
    target -= h;
  } else if (need_ - target > h / 2) {
    target += h;
  }
  need_ = target;
  if (!animate) shown_ = need_;
}

void TDigitTouchLogic::SetDigit(int v) {
  if (!catched_) Apply(v, true);
}

void TDigitTouchLogic::NoAnimDigit(int v) {
  if (!catched_) Apply(v, false);
}

void TDigitTouchLogic::Step(int direction) {
  if (direction > 0 && value_ == 9) OverScroll(+1);
  if (direction < 0 && value_ == 0) OverScroll(-1);
  Apply(value_ + direction + 10, true);
}

void TDigitTouchLogic::Wrap() {
  const int h = StripHeight();
  if (2 * shown_ > 3 * h) {
    shown_ -= 2 * h;
    need_ -= 2 * h;
  } else if (2 * shown_ < -h) {
    shown_ += 2 * h;
    need_ += 2 * h;
  }
}

TDigitTouchLogic::TPress TDigitTouchLogic::MouseDown(int y) {
  if (!allowChange_ || catched_) return TPress::None;
  if (y < WindowTop()) {
    Step(+1);
    ada_ = +1;
  } else if (HasStrip() && y < DownTop()) {
    catched_ = true;
    lastY_ = y;
    ada_ = 0;
    return TPress::Drag;
  } else {
    Step(-1);
    ada_ = -1;
  }
  nada_ = kRepeatDelay;
  iad_ = 0;
  ChangeDigit();
  return ada_ > 0 ? TPress::Up : TPress::Down;
}

void TDigitTouchLogic::MouseMove(int y) {
  if (!catched_) return;
  const int dy = y - lastY_;
  lastY_ = y;
  if (dy == 0) return;
  // Pointer up scrolls the strip up: the window shows what lies below.
  const std::int64_t before = need_;
  const std::int64_t after = before - dy;
  // Each cell border crossed moves the digit by one; carries are counted
  // arithmetically so that a long jump of the pointer reports them all.
  const std::int64_t half = digitHeight_ / 2;
  const std::int64_t cellBefore = FloorDiv(before + half, digitHeight_);
  const std::int64_t cellAfter = FloorDiv(after + half, digitHeight_);
  if (cellAfter > cellBefore) {
    // Digits going down: 0 → 9 is a borrow.
    const std::int64_t n = FloorDiv(cellAfter, 10) - FloorDiv(cellBefore, 10);
    for (std::int64_t i = 0; i < n; ++i) OverScroll(-1);
  } else if (cellAfter < cellBefore) {
    // Digits going up: 9 → 0 is a carry.
    const std::int64_t n = FloorDiv(cellBefore, 10) - FloorDiv(cellAfter, 10);
    for (std::int64_t i = 0; i < n; ++i) OverScroll(+1);
  }
  // Keep the offsets near the strip: whole strips change nothing shown.
  const std::int64_t h = StripHeight();
  const std::int64_t folded = after - FloorDiv(after + h / 2, h) * h;
  need_ = shown_ = static_cast<int>(folded);
  value_ = DigitForOffset(need_);
}

bool TDigitTouchLogic::MouseUp() {
  ada_ = 0;
  if (!catched_) return false;
  catched_ = false;
  // The digit under the window's centre, animated into place.
  Apply(DigitForOffset(shown_), true);
  ChangeDigit();
  return true;
}

bool TDigitTouchLogic::Tick() {
  if (ada_ != 0) {
    ++iad_;
    if (iad_ % kTicksPerDelayStep == 0 && nada_ > 1) --nada_;
    if (nada_ < kRepeatBelow) Step(ada_);
    ChangeDigit();
  }
  if (HasStrip() && shown_ != need_) {
    const int d = need_ - shown_;
    const int step = std::min(std::abs(d) / scrollSpeed_ + kAnimationMinStep, std::abs(d));
    shown_ += d > 0 ? step : -step;
    Wrap();
  }
  return Active();
}
