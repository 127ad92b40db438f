// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rules of the rotary knob without a window: the angle, the pointer's
// angle about the background's centre and the turn reports. Angles are in
// degrees from the top, clockwise. Not thread-safe.

#include <functional>

class TRoundRollerLogic {
 public:
  // The knob's own value of pi (its angles are in the same units as the
  // pictures it was drawn for).
  static constexpr double kPi = 3.1416;

  // While the user turns: the change in degrees since the last report
  // (-270 … 270) and the pointer's distance from the centre in pixels.
  void SetOnAngleChange(std::function<void(double angle, double radius)> f) {
    onAngleChange_ = std::move(f);
  }

  double Angle() const { return angle_; }
  // Brought into 0 … 360 (whole turns dropped); a value that is not a
  // number or infinite is ignored.
  void SetAngle(double value);
  // Stored for the owner; not used in drawing.
  int ScrollSpeed() const { return scrollSpeed_; }
  void SetScrollSpeed(int value) { scrollSpeed_ = value; }

  // Size of the background picture; the centre of turning is its middle.
  void SetBackground(int width, int height);
  double CentreX() const { return width_ / 2.0; }
  double CentreY() const { return height_ / 2.0; }
  // Angle of (x, y): arctan2(y − h/2, x − w/2) in degrees + 90; -90 … 270.
  double PointAngle(double x, double y) const;

  // Left button down: the angle jumps to the pointer's (no report).
  void MouseDown(double x, double y);
  // Pointer moved with the left button held: reports the change.
  void MouseMove(double x, double y);
  void MouseUp() { turning_ = false; }
  bool Turning() const { return turning_; }

 private:
  std::function<void(double, double)> onAngleChange_;
  double angle_ = 0;
  int scrollSpeed_ = 0;
  int width_ = 0, height_ = 0;
  bool turning_ = false;
};
