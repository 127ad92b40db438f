// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/Switcher.h"

#include <QMouseEvent>
#include <QPainter>

// The background starts at the palette's window colour. WA_OpaquePaintEvent is set because
// paintEvent fills every pixel itself.
TSwitcher::TSwitcher(QWidget* parent) : QWidget(parent), color_(palette().color(QPalette::Window)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TSwitcher::SetButtonsImg(const QImage& strip) {
  pictures_ = strip;
  // The logic takes the strip's size to place each state's picture. updateGeometry makes layouts
  // ask sizeHint again.
  logic_.SetStrip(strip.width(), strip.height());
  updateGeometry();
  update();
}

// updateGeometry is called because sizeHint reads the picture size from the logic.
void TSwitcher::SetStateCount(int value) {
  logic_.SetStateCount(value);
  updateGeometry();
  update();
}

void TSwitcher::SetState(int value) {
  logic_.SetState(value);
  update();
}

void TSwitcher::SetBooleanState(bool value) {
  // The widget repaints only when the logic reports that it took the value.
  if (logic_.SetBooleanState(value)) update();
}

void TSwitcher::SetColor(const QColor& c) {
  color_ = c;
  update();
}

QSize TSwitcher::sizeHint() const {
  // Each side is at least 1, so the hint is never empty without pictures.
  return {std::max(logic_.PictureWidth(), 1), std::max(logic_.PictureHeight(), 1)};
}

void TSwitcher::paintEvent(QPaintEvent*) {
  // The state's picture at the top left, over the background.
  QImage image(size(), QImage::Format_RGB32);
  // A widget of zero width or height gives a null image, and then there is nothing to paint.
  if (image.isNull()) return;
  image.fill(color_);
  if (logic_.HasPictures()) {
    QPainter ip(&image);
    // One state's rectangle is copied from the strip, starting at row PictureTop, to the widget's
    // top left.
    ip.drawImage(QPoint(0, 0), pictures_,
                 QRect(0, logic_.PictureTop(), logic_.PictureWidth(), logic_.PictureHeight()));
  }
  QPainter p(this);
  p.drawImage(0, 0, image);
}

void TSwitcher::mousePressEvent(QMouseEvent* event) {
  // Pressing any other button clears the flag. So a left press, then another press, then the left
  // release gives no click.
  pressed_ = event->button() == Qt::LeftButton;
}

void TSwitcher::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_) return;
  pressed_ = false;
  const QPoint pos = event->position().toPoint();
  // A release outside the widget is not a click.
  if (!rect().contains(pos)) return;  // a click ends where it began
  // When the logic reports no switch, there is no repaint and no event.
  if (!logic_.Click(pos.x(), pos.y())) return;
  update();
  if (onSwitch_) onSwitch_(this);
}
