// SPDX-License-Identifier: GPL-3.0-or-later
// mapart: draws the map's own pictures into a folder: the icons Station.png
// and Probe.png and the error tiles 404.jpg, 403.jpg, 900.jpg and 991.jpg.
//   mapart FOLDER
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdlib>
#include <iostream>

namespace {

// A pin: a round head on a point, the point at the middle of the bottom edge.
QImage Pin(QColor head, QColor mark, bool balloon) {
  QImage img(32, 44, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.moveTo(16, 43);
  path.cubicTo(10, 30, 2, 24, 2, 15);
  path.arcTo(2, 1, 28, 28, 180, -180);
  path.cubicTo(30, 24, 22, 30, 16, 43);
  p.setPen(QPen(QColor(30, 30, 30), 1.5));
  p.setBrush(head);
  p.drawPath(path);
  p.setPen(Qt::NoPen);
  p.setBrush(mark);
  if (balloon) {
    // The sonde: a balloon over its line.
    p.drawEllipse(QRectF(10, 6, 12, 13));
    p.setPen(QPen(mark, 1.5));
    p.drawLine(QPointF(16, 19), QPointF(16, 25));
  } else {
    // The station: a mast with its aerial.
    p.drawRect(QRectF(15, 8, 2.5, 16));
    p.drawPolygon(QPolygonF({QPointF(9, 8), QPointF(23, 8), QPointF(16, 14)}));
  }
  return img;
}

QImage ErrorTile(int code, QColor background, const QString& caption) {
  QImage img(256, 256, QImage::Format_RGB32);
  img.fill(background);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // Faint diagonal hatching, so that error tiles never pass for map.
  p.setPen(QPen(background.darker(112), 1));
  for (int k = -256; k < 256; k += 16) p.drawLine(k, 0, k + 256, 256);
  p.setPen(QPen(background.darker(140), 2));
  p.drawRect(1, 1, 253, 253);
  QFont big("DejaVu Sans");
  big.setPixelSize(56);
  big.setBold(true);
  p.setFont(big);
  p.setPen(background.darker(190));
  p.drawText(QRect(0, 70, 256, 70), Qt::AlignCenter, QString::number(code));
  QFont small("DejaVu Sans");
  small.setPixelSize(16);
  p.setFont(small);
  p.drawText(QRect(8, 150, 240, 40), Qt::AlignCenter, caption);
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: mapart FOLDER\n";
    return 2;
  }
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  const QDir dir(QString::fromLocal8Bit(argv[1]));
  if (!QDir().mkpath(dir.path())) {
    std::cerr << "mapart: cannot create " << argv[1] << "\n";
    return 1;
  }
  struct Picture {
    const char* name;
    QImage image;
    const char* format;
  };
  const Picture pictures[] = {
      {"Station.png", Pin(QColor(40, 110, 220), Qt::white, false), "PNG"},
      {"Probe.png", Pin(QColor(230, 60, 40), Qt::white, true), "PNG"},
      {"404.jpg", ErrorTile(404, QColor(236, 236, 228), QString::fromUtf8("Нет такого тайла")),
       "JPG"},
      {"403.jpg", ErrorTile(403, QColor(240, 226, 214), QString::fromUtf8("Доступ запрещён")),
       "JPG"},
      {"900.jpg", ErrorTile(900, QColor(238, 222, 222), QString::fromUtf8("Ошибка сервера")),
       "JPG"},
      {"991.jpg", ErrorTile(991, QColor(224, 230, 240), QString::fromUtf8("Оффлайн режим")), "JPG"},
  };
  for (const Picture& pic : pictures) {
    if (!pic.image.save(dir.filePath(pic.name), pic.format, 90)) {
      std::cerr << "mapart: cannot write " << pic.name << "\n";
      return 1;
    }
  }
  return 0;
}
