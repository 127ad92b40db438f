// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/RoundRoller.h"

#include <QMouseEvent>
#include <QPainter>

// WA_OpaquePaintEvent is set because paintEvent covers every pixel with its own white fill. The
// logic's turn reports are passed on to the owner's handler with this widget as sender; while none
// is set, they are dropped.
TRoundRoller::TRoundRoller(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  logic_.SetOnAngleChange([this](double angle, double radius) {
    if (onAngleChange_) onAngleChange_(angle, radius, this);
  });
}

void TRoundRoller::SetBackground(const QImage& picture) {
  background_ = picture;
  // The logic takes the centre of turning from the background's size. updateGeometry makes layouts
  // ask sizeHint again, which follows that size.
  logic_.SetBackground(picture.width(), picture.height());
  updateGeometry();
  update();
}

void TRoundRoller::SetRoller(const QImage& picture) {
  roller_ = picture;
  update();
}

void TRoundRoller::SetAngle(double value) {
  logic_.SetAngle(value);
  update();
}

QSize TRoundRoller::sizeHint() const {
  // With no background, 1 × 1 keeps the hint from being empty.
  return background_.isNull() ? QSize(1, 1) : background_.size();
}

void TRoundRoller::paintEvent(QPaintEvent*) {
  // Opaque white, the background at its own size, the roller turned about
  // the background's centre; both with alpha.
  QImage image(size(), QImage::Format_ARGB32_Premultiplied);
  // A widget of zero width or height gives a null image, and then there is nothing to paint.
  if (image.isNull()) return;
  image.fill(Qt::white);
  {
    // The inner block ends this painter before the finished image is copied to the widget.
    QPainter ip(&image);
    ip.setRenderHint(QPainter::SmoothPixmapTransform);
    ip.setRenderHint(QPainter::Antialiasing);
    if (!background_.isNull()) ip.drawImage(0, 0, background_);
    if (!roller_.isNull()) {
      // Rotation turns about the painter's origin, so the origin is moved to the centre, turned
      // there, and moved back. For a 100 × 100 background, the turn is about (50, 50).
      ip.translate(logic_.CentreX(), logic_.CentreY());
      ip.rotate(logic_.Angle());
      ip.translate(-logic_.CentreX(), -logic_.CentreY());
      ip.drawImage(0, 0, roller_);
    }
  }
  QPainter p(this);
  p.drawImage(0, 0, image);
}

void TRoundRoller::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The angle jumps to the pointer without a turn report.
  logic_.MouseDown(event->position().x(), event->position().y());
  update();
}

void TRoundRoller::mouseMoveEvent(QMouseEvent* event) {
  if (!logic_.Turning()) return;
  // When the left button is no longer held, turning ends without a report.
  if (!event->buttons().testFlag(Qt::LeftButton)) {
    logic_.MouseUp();  // the release went elsewhere
    return;
  }
  logic_.MouseMove(event->position().x(), event->position().y());
  update();
}

void TRoundRoller::mouseReleaseEvent(QMouseEvent* event) {
  // Only the turning state ends here; the angle is unchanged, so no repaint is asked for.
  if (event->button() == Qt::LeftButton) logic_.MouseUp();
}
