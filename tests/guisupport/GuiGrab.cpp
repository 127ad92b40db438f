// SPDX-License-Identifier: GPL-3.0-or-later
#include "guisupport/GuiGrab.h"

#include <QWidget>

namespace guitest {

// grab() paints the widget offscreen at its current size, so it need not be shown. Converting to
// RGB32 gives every picture one pixel format, with alpha always 0xff.
QImage Grab(QWidget* w) {
  return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QColor ColorAt(const QImage& img, int x, int y) {
  // Outside the picture the result is a default QColor, whose isValid() is false.
  if (!img.valid(x, y)) return {};
  return QColor(img.pixel(x, y)).toRgb();
}

int CountColor(const QImage& img, const QRect& rect, const QColor& color) {
  // The rectangle is clipped to the picture, so a rectangle partly outside counts only the
  // overlap, and one wholly outside gives 0.
  const QRect r = rect.intersected(img.rect());
  // Alpha is masked off on both sides, so a translucent `color` still matches its RGB.
  const QRgb want = color.rgb() & 0xFFFFFFu;
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if ((img.pixel(x, y) & 0xFFFFFFu) == want) ++n;
  return n;
}

bool IsFlat(const QImage& img) {
  // A null picture has no pixel (0, 0) to compare with, so it counts as flat.
  if (img.isNull()) return true;
  const QRgb first = img.pixel(0, 0) & 0xFFFFFFu;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if ((img.pixel(x, y) & 0xFFFFFFu) != first) return false;
  return true;
}

}  // namespace guitest
