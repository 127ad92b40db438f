// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A multi-state picture switch: a button or, disabled, an indicator lamp
// that the program sets. It shows one picture of a vertical strip, one per
// state. The rules live in TSwitcherLogic. GUI thread only.

#include <QColor>
#include <QImage>
#include <QWidget>
#include <functional>

#include "components/SwitcherLogic.h"

class TSwitcher : public QWidget {
  Q_OBJECT
 public:
  using TNotifyEvent = std::function<void(TSwitcher* sender)>;

  explicit TSwitcher(QWidget* parent = nullptr);

  // StateCount pictures, one above the other, each as wide as the strip.
  const QImage& ButtonsImg() const { return pictures_; }
  void SetButtonsImg(const QImage& strip);
  int StateCount() const { return logic_.StateCount(); }
  void SetStateCount(int value);
  int State() const { return logic_.State(); }
  void SetState(int value);
  bool BooleanState() const { return logic_.BooleanState(); }
  // Only a two-state switch can be written.
  void SetBooleanState(bool value);
  TSwitcherOrient Orientation() const { return logic_.Orientation(); }
  void SetOrientation(TSwitcherOrient value) { logic_.SetOrientation(value); }
  // Whether clicks switch it (a lamp when not); the widget itself stays
  // enabled so that it keeps its look.
  bool Enabled() const { return logic_.Enabled(); }
  void SetEnabled(bool value) { logic_.SetEnabled(value); }
  QColor Color() const { return color_; }
  void SetColor(const QColor& c);
  // After every click of an enabled switch.
  void SetOnSwitch(TNotifyEvent f) { onSwitch_ = std::move(f); }

  const TSwitcherLogic& Logic() const { return logic_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  TSwitcherLogic logic_;
  QImage pictures_;
  QColor color_;
  bool pressed_ = false;
  TNotifyEvent onSwitch_;
};
