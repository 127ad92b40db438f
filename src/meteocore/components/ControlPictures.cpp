// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/ControlPictures.h"

#include <QFontDatabase>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kDigitFamily = "DSEG7 Classic";
constexpr const char* kDigitFontFile = "/usr/share/fonts/truetype/dseg/DSEG7Classic-Bold.ttf";

QImage Transparent(int w, int h) {
  // Sizes below 1 become 1 so the image is never null; the transparent fill leaves every pixel
  // that is not drawn see-through.
  QImage img(std::max(w, 1), std::max(h, 1), QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  return img;
}

// Colours of states 1 and above in the lamp and switch strips: with states clamped to 10, state s
// takes entry s − 1, so the modulo never wraps.
const QColor kLampColours[] = {QColor(40, 200, 60),  QColor(240, 200, 30),  QColor(220, 40, 40),
                               QColor(50, 110, 230), QColor(230, 120, 20),  QColor(170, 60, 200),
                               QColor(30, 190, 200), QColor(240, 240, 240), QColor(140, 90, 40)};

}  // namespace

QString TControlPictures::DigitFontFamily() {
  // The lambda runs once, on the first call; later calls return the stored name, which is returned
  // whether or not the font file could be added.
  static const QString family = [] {
    const QString name = QString::fromLatin1(kDigitFamily);
    // A family the font system already knows is used as it is; the file is only added when the
    // family is missing.
    if (!QFontDatabase::families().contains(name)) {
      QFontDatabase::addApplicationFont(QString::fromLatin1(kDigitFontFile));
    }
    return name;
  }();
  return family;
}

QImage TControlPictures::DigitStrip(int cellWidth, int cellHeight, const QColor& lit,
                                    const QColor& face) {
  cellWidth = std::max(cellWidth, 1);
  cellHeight = std::max(cellHeight, 1);
  // Ten cells stacked vertically: cellHeight 20 gives a strip 200 pixels high.
  QImage img(cellWidth, 10 * cellHeight, QImage::Format_RGB32);
  img.fill(face);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  QFont font(DigitFontFamily());
  font.setBold(true);
  // Glyphs are two thirds of the cell: 30-pixel cells get 20-pixel glyphs; for cells under 2
  // pixels the division gives 0 and the floor of 1 applies.
  font.setPixelSize(std::max(1, cellHeight * 2 / 3));
  p.setFont(font);
  QColor unlit = lit;
  // A faint copy of the lit colour; the "8" drawn with it shows every segment, unlit, behind the
  // digit.
  unlit.setAlpha(40);
  for (int k = 0; k < 10; ++k) {
    const QRect cell(0, k * cellHeight, cellWidth, cellHeight);
    p.setPen(unlit);
    p.drawText(cell, Qt::AlignCenter, QStringLiteral("8"));
    p.setPen(lit);
    // Cell k holds 9 − k, so the top cell shows 9 and the bottom one 0, the order the digit
    // strip's offsets assume.
    p.drawText(cell, Qt::AlignCenter, QString::number(9 - k));
  }
  return img;
}

QImage TControlPictures::ArrowButtons(int width, int height) {
  // At least 2 so that the inset rectangle (width − 1, height − 1) keeps a positive size.
  width = std::max(width, 2);
  height = std::max(height, 2);
  QImage img(2 * width, height, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  for (int half = 0; half < 2; ++half) {
    // The half-pixel inset puts the 1-pixel outline on pixel centres.
    const QRectF r(half * width + 0.5, 0.5, width - 1.0, height - 1.0);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor(96, 104, 112));
    g.setColorAt(1, QColor(48, 52, 58));
    // The image is not filled on creation, so each half gets its background before the rounded
    // button, which covers the corners outside its arcs.
    p.fillRect(QRect(half * width, 0, width, height), QColor(30, 32, 36));
    p.setPen(QPen(QColor(20, 20, 24), 1));
    p.setBrush(g);
    p.drawRoundedRect(r, 3, 3);
    const double cx = r.center().x(), cy = r.center().y();
    // The arrow's half-width aw and height ah are bounded by both sides: 40 × 20 gives aw =
    // min(12, 9) = 9 and ah = min(7, 9) = 7.
    const double aw = std::min(width * 0.3, height * 0.45), ah = std::min(height * 0.35, aw);
    QPainterPath tri;
    if (half == 0) {
      // Left half: base at the bottom, apex at the top, so it points up; the right half mirrors
      // it.
      tri.moveTo(cx - aw, cy + ah / 2);
      tri.lineTo(cx + aw, cy + ah / 2);
      tri.lineTo(cx, cy - ah / 2);
    } else {
      tri.moveTo(cx - aw, cy - ah / 2);
      tri.lineTo(cx + aw, cy - ah / 2);
      tri.lineTo(cx, cy + ah / 2);
    }
    tri.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(230, 235, 240));
    p.drawPath(tri);
  }
  return img;
}

QImage TControlPictures::LampStrip(int states, int width, int height) {
  // Between 1 and 10 lamps; the picture is states × height pixels high.
  states = std::clamp(states, 1, 10);
  QImage img = Transparent(width, states * std::max(height, 1));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // Lamp diameter is the smaller side less a 4-pixel margin: 24 × 20 gives 16, and never less than
  // 1.
  const double d = std::max(1.0, std::min(width, height) - 4.0);
  for (int s = 0; s < states; ++s) {
    const QPointF c(width / 2.0, s * height + height / 2.0);
    const QColor base = s == 0 ? QColor(70, 74, 78) : kLampColours[(s - 1) % 9];
    // The gradient centre is moved up and left by d/6, placing the highlight towards the top left.
    QRadialGradient g(c - QPointF(d / 6, d / 6), d / 1.6);
    // The off lamp gets a weaker highlight (130 against 170), so it looks dull beside the lit
    // ones.
    g.setColorAt(0, s == 0 ? base.lighter(130) : base.lighter(170));
    g.setColorAt(0.6, base);
    g.setColorAt(1, base.darker(170));
    p.setPen(QPen(QColor(30, 30, 30), 1.5));
    p.setBrush(g);
    p.drawEllipse(c, d / 2, d / 2);
  }
  return img;
}

QImage TControlPictures::SwitchStrip(int states, int width, int height) {
  // At least 2 states, because the knob position below divides by states − 1.
  states = std::clamp(states, 2, 10);
  // These floors keep the track (width − 4, height − 4) from going negative: width 8 and height 4
  // give 4 × 0.
  width = std::max(width, 8);
  height = std::max(height, 4);
  QImage img = Transparent(width, states * height);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // The knob sits 3 pixels inside the cell's top and bottom, hence height less 6.
  const double knob = height - 6.0;
  for (int s = 0; s < states; ++s) {
    const double top = s * height;
    const QRectF track(2, top + 2, width - 4, height - 4);
    const QColor on = s == 0 ? QColor(150, 154, 160) : kLampColours[(s - 1) % 9];
    p.setPen(QPen(QColor(40, 40, 44), 1.5));
    p.setBrush(on);
    p.drawRoundedRect(track, (height - 4) / 2.0, (height - 4) / 2.0);
    const double travel = track.width() - knob - 2;
    // The knob moves evenly along the track: 3 states at 60 × 20 give track width 56, knob 14,
    // travel 40 and left edges 3, 23 and 43.
    const double x = track.left() + 1 + travel * s / (states - 1);
    QRadialGradient g(QPointF(x + knob / 3, top + 3 + knob / 3), knob);
    g.setColorAt(0, QColor(255, 255, 255));
    g.setColorAt(1, QColor(190, 192, 196));
    p.setBrush(g);
    p.drawEllipse(QRectF(x, top + 3, knob, knob));
  }
  return img;
}

QImage TControlPictures::KnobBackground(int size) {
  size = std::max(size, 8);
  QImage img = Transparent(size, size);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF c(size / 2.0, size / 2.0);
  // One pixel is left for the outline.
  const double r = size / 2.0 - 1;
  p.setPen(QPen(QColor(60, 64, 70), 1.5));
  p.setBrush(QColor(226, 228, 232));
  p.drawEllipse(c, r, r);
  // A scale every 10 degrees, longer every 30 and every 90.
  for (int deg = 0; deg < 360; deg += 10) {
    // Angles run clockwise from the top: x adds sin and y subtracts cos (y grows downwards), so 0°
    // points up and 90° right.
    const double a = deg * M_PI / 180.0;
    const double outer = r - 2;
    // With size 100 (r 49, outer 47) the inner radius is 37, 41 or 44, giving marks 10, 6 or 3
    // pixels long.
    const double inner = r - (deg % 90 == 0   ? size * 0.12
                              : deg % 30 == 0 ? size * 0.08
                                              : size * 0.05);
    p.setPen(QPen(QColor(50, 54, 60), deg % 30 == 0 ? 2.0 : 1.0));
    p.drawLine(QPointF(c.x() + inner * std::sin(a), c.y() - inner * std::cos(a)),
               QPointF(c.x() + outer * std::sin(a), c.y() - outer * std::cos(a)));
  }
  return img;
}

QImage TControlPictures::KnobRoller(int size) {
  size = std::max(size, 8);
  QImage img = Transparent(size, size);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF c(size / 2.0, size / 2.0);
  // For equal sizes the roller's radius (34 for size 100) stays inside the dial's longest marks,
  // which begin at 37.
  const double r = size * 0.34;
  QRadialGradient g(c - QPointF(r / 3, r / 3), r * 1.4);
  g.setColorAt(0, QColor(120, 126, 136));
  g.setColorAt(1, QColor(36, 38, 44));
  p.setPen(QPen(QColor(20, 20, 24), 1.5));
  p.setBrush(g);
  p.drawEllipse(c, r, r);
  // The pointer: a light bar from near the centre to the rim, at the top.
  p.setPen(QPen(QColor(255, 170, 40), std::max(2.0, size / 40.0), Qt::SolidLine, Qt::RoundCap));
  // The bar runs from a quarter to 0.92 of the radius straight up, in line with the dial's 0°
  // mark.
  p.drawLine(QPointF(c.x(), c.y() - r * 0.25), QPointF(c.x(), c.y() - r * 0.92));
  return img;
}
