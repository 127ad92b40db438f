// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A rotary knob: a roller picture turned over a background picture about
// the background's centre. Dragging turns it and reports each change. The
// rules live in TRoundRollerLogic. GUI thread only.

#include <QImage>
#include <QWidget>
#include <functional>

#include "components/RoundRollerLogic.h"

class TRoundRoller : public QWidget {
  Q_OBJECT
 public:
  using TAngleChangeEvent = std::function<void(double angle, double radius, TRoundRoller* sender)>;

  explicit TRoundRoller(QWidget* parent = nullptr);

  // Pictures with alpha; the roller is drawn over the background.
  const QImage& Background() const { return background_; }
  void SetBackground(const QImage& picture);
  const QImage& Roller() const { return roller_; }
  void SetRoller(const QImage& picture);
  double Angle() const { return logic_.Angle(); }
  void SetAngle(double value);
  int ScrollSpeed() const { return logic_.ScrollSpeed(); }
  void SetScrollSpeed(int value) { logic_.SetScrollSpeed(value); }
  // While the user turns: the change in degrees since the last report
  // (-270 … 270) and the pointer's distance from the centre.
  void SetOnAngleChange(TAngleChangeEvent f) { onAngleChange_ = std::move(f); }

  const TRoundRollerLogic& Logic() const { return logic_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  TRoundRollerLogic logic_;
  QImage background_, roller_;
  TAngleChangeEvent onAngleChange_;
};
