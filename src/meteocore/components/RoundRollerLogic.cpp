// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/RoundRollerLogic.h"

#include <algorithm>
#include <cmath>

void TRoundRollerLogic::SetAngle(double value) {
  // The next two lines bring the angle into 0 … 360, since fmod keeps the sign of its input. For
  // example, -30 becomes 330 and 450 becomes 90.
  if (!std::isfinite(value)) return;
  double a = std::fmod(value, 360.0);
  if (a < 0) a += 360.0;
  angle_ = a;
}

void TRoundRollerLogic::SetBackground(int width, int height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
}

double TRoundRollerLogic::PointAngle(double x, double y) const {
  return std::atan2(y - CentreY(), x - CentreX()) * 180.0 / kPi + 90.0;
}

void TRoundRollerLogic::MouseDown(double x, double y) {
  turning_ = true;
  // A press sets the angle outright, so the first move measures its change from the pointer's own
  // angle.
  SetAngle(PointAngle(x, y));
}

void TRoundRollerLogic::MouseMove(double x, double y) {
  if (!turning_) return;
  const double pointer = PointAngle(x, y);
  // The pointer's angle (-90 … 270) can lie on the other side of 0 from the stored angle (0 …
  // 360). For example, angle 350 and pointer -5 give -355; adding 360 makes this 5.
  double delta = pointer - angle_;
  if (delta > 270) {
    delta -= 360;
  } else if (delta < -270) {
    delta += 360;
  }
  const double radius = std::hypot(x - CentreX(), y - CentreY());
  if (onAngleChange_) onAngleChange_(delta, radius);
  // The stored angle is set after the report, so each change is measured from the last move.
  SetAngle(pointer);
}
