// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/BufferedPaintBox.h"

#include <QPainter>

TBufferedPaintBox::TBufferedPaintBox(QWidget* parent) : QWidget(parent) {
  // paintEvent copies a full-size image over the whole widget, so Qt is told it need not clear the
  // background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

TBufferedPaintBox::~TBufferedPaintBox() {
  // Ends the painter explicitly so that it is gone before image_, the device it paints on, is
  // destroyed.
  painter_.reset();
}

void TBufferedPaintBox::EnsureImage() {
  if (image_.size() == size() || (image_.isNull() && size().isEmpty())) return;
  // The painter is bound to the old image, so it is dropped before image_ is replaced; BufCanvas
  // makes a new one on demand.
  painter_.reset();
  image_ = size().isEmpty() ? QImage() : QImage(size(), QImage::Format_RGB32);
  if (!image_.isNull()) image_.fill(palette().color(QPalette::Window));
}

QPainter* TBufferedPaintBox::BufCanvas() {
  EnsureImage();
  if (image_.isNull()) return nullptr;
  // The painter is kept while the image stays, so successive BufCanvas calls share one painter and
  // its pen, brush and font.
  if (!painter_) painter_ = std::make_unique<QPainter>(&image_);
  return painter_.get();
}

void TBufferedPaintBox::SetOnNeedRedraw(TNotifyEvent f) {
  onNeedRedraw_ = std::move(f);
  // Without a handler the box only keeps the mark; a handler set later is
  // called at once for the changes it missed.
  if (!onNeedRedraw_) {
    logic_.SetOnNeedRedraw(nullptr);
    return;
  }
  logic_.SetOnNeedRedraw([this] {
    // The owner draws into the image first; update() then schedules a paint that copies the result
    // to the screen.
    onNeedRedraw_(this);
    update();
  });
}

void TBufferedPaintBox::SetCaption(const QString& value) {
  caption_ = value;
  logic_.SetCaption(value.toStdString());
}

void TBufferedPaintBox::resizeEvent(QResizeEvent*) {
  EnsureImage();
  // The image is resized before the logic hears of the new size, so the redraw this may trigger
  // draws into an image of the new size.
  logic_.SetSize(width(), height());
}

void TBufferedPaintBox::paintEvent(QPaintEvent*) {
  EnsureImage();
  QPainter p(this);
  if (!image_.isNull()) p.drawImage(0, 0, image_);
}
