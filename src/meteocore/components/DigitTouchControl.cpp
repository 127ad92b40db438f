// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/DigitTouchControl.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include "components/TimerTickSource.h"

TDigitTouchControl::TDigitTouchControl(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Moves without a button must arrive too: they end a drag whose release
  // went elsewhere.
  setMouseTracking(true);
  // The lambdas look the owner's handler up on each call, so a handler set or replaced later still
  // receives the events, with this as sender.
  logic_.SetOnChangeDigit([this] {
    if (onChangeDigit_) onChangeDigit_(this);
  });
  logic_.SetOnOverScroll([this](int delta) {
    if (onOverScroll_) onOverScroll_(this, delta);
  });
  // Setting a source here means Changed() always finds ticks_ set.
  SetTickSource(std::make_unique<TTimerTickSource>());
}

TDigitTouchControl::~TDigitTouchControl() = default;

void TDigitTouchControl::SetTickSource(std::unique_ptr<TTickSource> source) {
  // The old source is stopped before it is replaced, so it fires no further ticks.
  if (ticks_) ticks_->Stop();
  ticks_ = std::move(source);
  // The new source is only started by Changed() below, and only while the logic is active.
  ticks_->SetOnTick([this] { tick(); });
  Changed();
}

void TDigitTouchControl::SetDigitsSet(const QImage& strip) {
  digits_ = strip;
  // The logic takes a tenth of the height as the cell height; sizeHint depends on it, hence
  // updateGeometry.
  logic_.SetStrip(strip.width(), strip.height());
  updateGeometry();
  Changed();
}

void TDigitTouchControl::SetArrowButtons(const QImage& arrows) {
  arrows_ = arrows;
  Changed();
}

void TDigitTouchControl::SetArrowsHeight(int value) {
  logic_.SetArrowsHeight(value);
  updateGeometry();
  Changed();
}

void TDigitTouchControl::SetDigit(int v) {
  logic_.SetDigit(v);
  Changed();
}

void TDigitTouchControl::NoAnimDigit(int v) {
  logic_.NoAnimDigit(v);
  Changed();
}

void TDigitTouchControl::SetColor(const QColor& c) {
  color_ = c;
  Changed();
}

QSize TDigitTouchControl::sizeHint() const {
  // Two arrow areas plus one cell: arrows 10 high and 30-pixel cells give 50.
  return {std::max(logic_.StripWidth(), 1),
          std::max(2 * logic_.ArrowsHeight() + logic_.DigitHeight(), 1)};
}

void TDigitTouchControl::Changed() {
  // The timer runs only while there is something to move.
  if (logic_.Active()) {
    // A running timer is checked first so that it is not started again on every change.
    if (!ticks_->Active()) ticks_->Start(TDigitTouchLogic::kTickMs);
  } else {
    ticks_->Stop();
  }
  update();
}

void TDigitTouchControl::tick() {
  logic_.Tick();
  Changed();
}

void TDigitTouchControl::Render() {
  // The image is reallocated only when the size changes; otherwise it is reused and refilled on
  // each paint.
  if (image_.size() != size()) {
    image_ = size().isEmpty() ? QImage() : QImage(size(), QImage::Format_RGB32);
  }
  if (image_.isNull()) return;
  image_.fill(color_);
  QPainter p(&image_);
  if (!arrows_.isNull()) {
    // The left half is the up arrow, the right half (with any odd extra column) the down arrow.
    const int half = arrows_.width() / 2;
    // Rows are limited to both the picture's height and the arrow area's height.
    const int h = std::min(arrows_.height(), std::max(logic_.ArrowsHeight(), 0));
    p.drawImage(QPoint(0, 0), arrows_, QRect(0, 0, half, h));
    p.drawImage(QPoint(0, logic_.DownTop()), arrows_, QRect(half, 0, arrows_.width() - half, h));
  }
  if (!logic_.HasStrip() || digits_.isNull()) return;
  // The window shows the strip from the shown offset; the strip repeats
  // above and below its ends.
  const int cell = logic_.DigitHeight();
  const int strip = logic_.StripHeight();
  const QRect window(0, logic_.WindowTop(), logic_.StripWidth(), cell);
  // C++ % keeps the sign, so a negative offset is folded into 0 … strip − 1: −30 with a 300-pixel
  // strip becomes 270.
  int o = logic_.FDIGOffset() % strip;
  if (o < 0) o += strip;
  p.setClipRect(window);
  // Three copies cover the wrap: with o = 290 of 300 and 30-pixel cells, copy 0 fills the window's
  // first 10 rows with the bottom of 0 and copy +1 the rest with the top of 9.
  for (int k = -1; k <= 1; ++k) {
    p.drawImage(QPoint(0, logic_.WindowTop() - o + k * strip), digits_,
                QRect(0, 0, digits_.width(), strip));
  }
}

void TDigitTouchControl::paintEvent(QPaintEvent*) {
  Render();
  QPainter p(this);
  if (!image_.isNull()) p.drawImage(0, 0, image_);
}

void TDigitTouchControl::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The pointer is hidden only for a drag; a press on an arrow keeps it.
  if (logic_.MouseDown(event->position().toPoint().y()) == TDigitTouchLogic::TPress::Drag) {
    setCursor(Qt::BlankCursor);
  }
  // Changed() starts the timer that animates the strip and repeats a held arrow.
  Changed();
}

void TDigitTouchControl::mouseMoveEvent(QMouseEvent* event) {
  if (!logic_.MouseCatched()) return;
  if (!event->buttons().testFlag(Qt::LeftButton)) {
    EndDrag();  // the release went elsewhere
    return;
  }
  logic_.MouseMove(event->position().toPoint().y());
  Changed();
}

void TDigitTouchControl::mouseReleaseEvent(QMouseEvent* event) {
  // Other buttons are ignored, as in mousePressEvent.
  if (event->button() != Qt::LeftButton) return;
  EndDrag();
}

void TDigitTouchControl::EndDrag() {
  // MouseUp also clears a held arrow, so Changed() then stops the timer unless an animation
  // remains; the cursor comes back only when a drag ended.
  if (logic_.MouseUp()) unsetCursor();
  Changed();
}

bool TDigitTouchControl::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::UngrabMouse:
    case QEvent::Hide:
    case QEvent::WindowDeactivate:
    case QEvent::FocusOut:
      // A drag or a held arrow that lost the mouse ends here.
      if (logic_.MouseCatched() || logic_.ada() != 0) EndDrag();
      break;
    default:
      break;
  }
  // The event still goes to QWidget for its usual handling.
  return QWidget::event(event);
}
