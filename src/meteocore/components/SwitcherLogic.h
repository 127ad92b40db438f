// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rules of the multi-state picture switch without a window: state
// limits, the Boolean view and which state a click picks. TSwitcher
// forwards clicks here and copies the state's picture. Not thread-safe.

enum TSwitcherOrient { soHorizontal, soVertical, soAllField };

class TSwitcherLogic {
 public:
  static constexpr int kMinStates = 2;
  static constexpr int kMaxStates = 10;

  int StateCount() const { return stateCount_; }
  // Clamped to 2 … 10; the state is clamped to the new count.
  void SetStateCount(int value);
  int State() const { return state_; }
  // Clamped to 1 … StateCount.
  void SetState(int value);
  // True when State > 1.
  bool BooleanState() const { return state_ > 1; }
  // Sets state 2 or 1; only a two-state switch can be written (returns
  // false and changes nothing otherwise).
  bool SetBooleanState(bool value);
  TSwitcherOrient Orientation() const { return orientation_; }
  void SetOrientation(TSwitcherOrient value) { orientation_ = value; }
  // A disabled switch is a lamp: clicks change nothing.
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value) { enabled_ = value; }

  // Size of the picture strip (StateCount pictures one above the other).
  void SetStrip(int width, int height);
  int PictureWidth() const { return stripWidth_; }
  int PictureHeight() const { return stripHeight_ / stateCount_; }
  bool HasPictures() const { return stripWidth_ >= 1 && PictureHeight() >= 1; }
  // Top of the current state's picture inside the strip.
  int PictureTop() const { return (state_ - 1) * PictureHeight(); }

  // Left click at (x, y). Returns true when the switch took the click (it
  // is enabled); the owner's OnSwitch then fires, whether or not the state
  // changed. Horizontal: the picture's width is cut into StateCount zones,
  // left to right; vertical: its height, top to bottom; all field: the
  // next state, after the last the first. Without a picture to measure,
  // the horizontal and vertical switches keep their state.
  bool Click(int x, int y);

 private:
  int stateCount_ = kMinStates;
  int state_ = 1;
  TSwitcherOrient orientation_ = soHorizontal;
  bool enabled_ = true;
  int stripWidth_ = 0, stripHeight_ = 0;
};
