// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pictures of widgets for pixel checks.

#include <QColor>
#include <QImage>
#include <QRect>

class QWidget;

namespace guitest {

// What the widget paints, as 32-bit RGB at its own size.
QImage Grab(QWidget* w);
// The colour at (x, y) without alpha; invalid outside the picture.
QColor ColorAt(const QImage& img, int x, int y);
// Pixels of exactly `color` inside rect.
int CountColor(const QImage& img, const QRect& rect, const QColor& color);
// True when every pixel has one colour (or the picture is empty).
bool IsFlat(const QImage& img);

}  // namespace guitest
