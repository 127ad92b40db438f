// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rules of the rolling digit without a window: the digit strip's
// offsets, the 20 ms animation, the arrow presses with their auto-repeat
// and the one-to-one drag. TDigitTouchControl forwards its input and timer
// here and paints the strip at FDIGOffset. Pixels of the control, y
// downwards. Not thread-safe.
//
// Layout from the top: the "up" area (ArrowsHeight high), the digit window
// (one cell of the strip), the "down" area (the rest). The strip shows the
// digits 9 (top) down to 0 (bottom) in ten cells of DigitHeight pixels; an
// offset is the distance from the strip's top to the top of the picture
// shown in the window, and the strip repeats above and below itself.

#include <cstdint>
#include <functional>

class TDigitTouchLogic {
 public:
  static constexpr int kDefaultArrowsHeight = 10;
  static constexpr int kDefaultScrollSpeed = 10;
  static constexpr int kMinScrollSpeed = 1;
  static constexpr int kMaxScrollSpeed = 100;
  static constexpr int kTickMs = 20;
  static constexpr int kAnimationMinStep = 3;  // pixels per tick at least
  // Auto-repeat: the delay counter starts here, drops by one every
  // kTicksPerDelayStep ticks, and the digit moves on every tick once it is
  // below kRepeatBelow (about half a second after the press).
  static constexpr int kRepeatDelay = 35;
  static constexpr int kRepeatBelow = 30;
  static constexpr int kTicksPerDelayStep = 4;

  // The value changed through the user.
  void SetOnChangeDigit(std::function<void()> f) { onChangeDigit_ = std::move(f); }
  // The user moved past 9 upwards (+1) or below 0 (-1).
  void SetOnOverScroll(std::function<void(int delta)> f) { onOverScroll_ = std::move(f); }

  // Size of the digit strip picture. A strip lower than ten pixels has no
  // cells: nothing scrolls, the value is kept.
  void SetStrip(int width, int height);
  int StripWidth() const { return stripWidth_; }
  int DigitHeight() const { return digitHeight_; }
  int StripHeight() const { return 10 * digitHeight_; }
  bool HasStrip() const { return digitHeight_ >= 1; }

  int ArrowsHeight() const { return arrowsHeight_; }
  void SetArrowsHeight(int value) { arrowsHeight_ = value < 0 ? 0 : value; }
  int WindowTop() const { return arrowsHeight_; }
  int DownTop() const { return arrowsHeight_ + digitHeight_; }

  // 0 … 9.
  int Digit() const { return value_; }
  // Scrolls to v with animation (the short way round); a negative value
  // counts as 9, others modulo 10. Ignored while the user drags.
  void SetDigit(int v);
  // The same without animation.
  void NoAnimDigit(int v);
  bool AllowChangeDigit() const { return allowChange_; }
  void SetAllowChangeDigit(bool value) { allowChange_ = value; }
  int ScrollSpeed() const { return scrollSpeed_; }
  // Clamped to 1 … 100.
  void SetScrollSpeed(int value);

  // Pixels from the strip's top to the picture in the window: shown and target.
  int FDIGOffset() const { return shown_; }
  int FDIGNeedOffset() const { return need_; }
  // The digit shown for offset o.
  int DigitForOffset(std::int64_t o) const;

  enum class TPress { None, Up, Down, Drag };
  // Left button down at y. A drag hides the pointer.
  TPress MouseDown(int y);
  // Pointer moved to y with the left button held.
  void MouseMove(int y);
  // Left button released, or the drag lost the mouse. Returns true when a
  // drag ended (the pointer is to be shown again).
  bool MouseUp();
  bool MouseCatched() const { return catched_; }

  // One 20 ms step of the animation and the auto-repeat. Returns true
  // while further steps are needed.
  bool Tick();
  bool Active() const { return ada_ != 0 || (HasStrip() && shown_ != need_); }

  // Auto-repeat state: the held arrow's direction, the delay counter and
  // the tick counter.
  int ada() const { return ada_; }
  int nada() const { return nada_; }
  int iad() const { return iad_; }

 private:
  void Apply(int v, bool animate);
  void Step(int direction);
  void Wrap();
  void ChangeDigit() {
    if (onChangeDigit_) onChangeDigit_();
  }
  void OverScroll(int delta) {
    if (onOverScroll_) onOverScroll_(delta);
  }

  std::function<void()> onChangeDigit_;
  std::function<void(int)> onOverScroll_;
  int stripWidth_ = 0;
  int digitHeight_ = 0;
  int arrowsHeight_ = kDefaultArrowsHeight;
  int value_ = 0;
  bool allowChange_ = true;
  int scrollSpeed_ = kDefaultScrollSpeed;
  int shown_ = 0, need_ = 0;
  bool catched_ = false;
  int lastY_ = 0;
  int ada_ = 0, nada_ = 0, iad_ = 0;
};
