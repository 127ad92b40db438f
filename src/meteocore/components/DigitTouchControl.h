// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rolling digit of the touch-screen frequency entry: an "up" arrow, a
// window onto a strip of the digits 9 … 0, a "down" arrow. Arrows step the
// digit (with auto-repeat while held), a drag rolls the strip one to one.
// The rules live in TDigitTouchLogic; this widget forwards input and its
// 20 ms ticks there and paints. Taps and drags of a touch screen arrive as
// the mouse events Qt synthesizes from them. GUI thread only.

#include <QColor>
#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>

#include "components/DigitTouchLogic.h"

class TTickSource;

class TDigitTouchControl : public QWidget {
  Q_OBJECT
 public:
  using TNotifyEvent = std::function<void(TDigitTouchControl* sender)>;
  using TOverScrollEvent = std::function<void(TDigitTouchControl* sender, int delta)>;

  explicit TDigitTouchControl(QWidget* parent = nullptr);
  ~TDigitTouchControl() override;

  // Ten equal cells, 9 at the top down to 0.
  const QImage& DigitsSet() const { return digits_; }
  void SetDigitsSet(const QImage& strip);
  // Two arrows side by side: the left one "up", the right one "down".
  const QImage& ArrowButtons() const { return arrows_; }
  void SetArrowButtons(const QImage& arrows);
  int ArrowsHeight() const { return logic_.ArrowsHeight(); }
  void SetArrowsHeight(int value);
  int Digit() const { return logic_.Digit(); }
  void SetDigit(int v);
  void NoAnimDigit(int v);
  bool AllowChangeDigit() const { return logic_.AllowChangeDigit(); }
  void SetAllowChangeDigit(bool value) { logic_.SetAllowChangeDigit(value); }
  int ScrollSpeed() const { return logic_.ScrollSpeed(); }
  void SetScrollSpeed(int value) { logic_.SetScrollSpeed(value); }
  QColor Color() const { return color_; }
  void SetColor(const QColor& c);

  void SetOnChangeDigit(TNotifyEvent f) { onChangeDigit_ = std::move(f); }
  void SetOverScroll(TOverScrollEvent f) { onOverScroll_ = std::move(f); }

  // The 20 ms timer (a QTimer unless replaced); it runs only while the
  // strip moves or an arrow is held.
  void SetTickSource(std::unique_ptr<TTickSource> source);
  // One 20 ms step of the animation and the auto-repeat.
  void tick();

  const TDigitTouchLogic& Logic() const { return logic_; }
  QSize sizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void Changed();
  void EndDrag();
  void Render();

  TDigitTouchLogic logic_;
  QImage digits_, arrows_;
  QColor color_{Qt::black};
  QImage image_;
  std::unique_ptr<TTickSource> ticks_;
  TNotifyEvent onChangeDigit_;
  TOverScrollEvent onOverScroll_;
};
