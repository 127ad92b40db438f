// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <zlib.h>

#include <QBuffer>
#include <QPainter>
#include <QTemporaryDir>

#include "mapdraw/TileImage.h"

namespace {

// Writes the image into an in-memory buffer in the given format; the bytes stay empty if saving
// fails.
QByteArray Encode(const QImage& img, const char* format) {
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, format);
  return bytes;
}

// Makes a w x h image of format f filled with one colour.
QImage Filled(int w, int h, QColor c, QImage::Format f = QImage::Format_RGB32) {
  QImage img(w, h, f);
  img.fill(c);
  return img;
}

// A PNG header claiming width x height, with no pixel data worth the name.
QByteArray ClaimedPng(quint32 width, quint32 height) {
  // Starts from a real 1 x 1 PNG. The header chunk's width sits at bytes 16..19 and its height at
  // 20..23, both big-endian, and they are overwritten byte by byte.
  QByteArray png = Encode(Filled(1, 1, Qt::red), "PNG");
  for (int k = 0; k < 4; ++k) {
    png[16 + k] = static_cast<char>(width >> (24 - 8 * k));
    png[20 + k] = static_cast<char>(height >> (24 - 8 * k));
  }
  // The chunk's checksum over its type and data, so that the header reads.
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.constData() + 12), 17);
  for (int k = 0; k < 4; ++k) png[29 + k] = static_cast<char>(crc >> (24 - 8 * k));
  return png;
}

// PNG, JPG and BMP must each decode to RGB32 at their encoded size of 256 x 256.
TEST(TileImage, CommonRasterFormatsDecode) {
  for (const char* format : {"PNG", "JPG", "BMP"}) {
    const TDecodedTile d = DecodeTileImage(Encode(Filled(256, 256, QColor(30, 160, 90)), format));
    ASSERT_EQ(d.Verdict, TTileImageVerdict::Accepted) << format;
    EXPECT_EQ(d.Image.size(), QSize(256, 256)) << format;
    EXPECT_EQ(d.Image.format(), QImage::Format_RGB32) << format;
  }
}

// Transparent pixels come out white, and opaque ones keep their colour. The alpha byte is masked
// off before comparing.
TEST(TileImage, TransparentPartsAreOnWhite) {
  QImage img = Filled(16, 16, Qt::transparent, QImage::Format_ARGB32);
  img.setPixel(0, 0, qRgba(255, 0, 0, 255));
  const TDecodedTile d = DecodeTileImage(Encode(img, "PNG"));
  ASSERT_EQ(d.Verdict, TTileImageVerdict::Accepted);
  EXPECT_EQ(d.Image.pixel(5, 5) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(d.Image.pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
}

// Sizes claimed in the header are judged without decoding the pixels. 4096 x 4096 passes while a
// single 4097 edge is refused, and a zero width counts as NotAnImage. SVG is Refused rather than
// NotAnImage, and every verdict other than Accepted must come with a null image.
TEST(TileImage, SizesAreCheckedBeforeDecoding) {
  struct Case {
    const char* label;
    QByteArray bytes;
    TTileImageVerdict verdict;
  };
  const Case cases[] = {
      {"a bomb: 30000 x 30000 claimed", ClaimedPng(30000, 30000), TTileImageVerdict::Refused},
      {"one edge over 4096", ClaimedPng(4097, 16), TTileImageVerdict::Refused},
      {"width 0", ClaimedPng(0, 256), TTileImageVerdict::NotAnImage},
      {"4096 square is allowed", Encode(Filled(4096, 4096, Qt::blue), "PNG"),
       TTileImageVerdict::Accepted},
      {"garbage", QByteArray(600, 'J'), TTileImageVerdict::NotAnImage},
      {"empty", QByteArray(), TTileImageVerdict::NotAnImage},
      {"HTML", "<html><body>Service unavailable</body></html>", TTileImageVerdict::NotAnImage},
      {"SVG is no raster format",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\"><rect "
       "width=\"256\" height=\"256\"/></svg>",
       TTileImageVerdict::Refused},
      {"a PNG cut in half", Encode(Filled(256, 256, Qt::green), "PNG").left(40),
       TTileImageVerdict::NotAnImage},
  };
  for (const auto& c : cases) {
    const TDecodedTile d = DecodeTileImage(c.bytes);
    EXPECT_EQ(static_cast<int>(d.Verdict), static_cast<int>(c.verdict)) << c.label;
    if (c.verdict != TTileImageVerdict::Accepted) {
      EXPECT_TRUE(d.Image.isNull()) << c.label;
    }
  }
}

// Four 128 x 128 quarters make it plain which part is picked. Part (1, 0) of a 2 x 2 split is the
// top-right green quarter, and enlarged to 256 x 256 it is green from corner to corner.
TEST(TileImage, TheEnlargedPartOfAParent) {
  // A parent of four coloured quarters; part (1, 0) of 2 x 2 is the top right.
  QImage parent(256, 256, QImage::Format_RGB32);
  QPainter p(&parent);
  p.fillRect(0, 0, 128, 128, Qt::red);
  p.fillRect(128, 0, 128, 128, Qt::green);
  p.fillRect(0, 128, 128, 128, Qt::blue);
  p.fillRect(128, 128, 128, 128, Qt::yellow);
  p.end();
  const QImage part = EnlargedPartOfParent(parent, 2, 1, 0);
  ASSERT_EQ(part.size(), QSize(256, 256));
  EXPECT_EQ(part.pixel(0, 0), QColor(Qt::green).rgb());
  EXPECT_EQ(part.pixel(255, 255), QColor(Qt::green).rgb());
  // Two levels up: part (3, 3) of 4 x 4 lies in the yellow quarter.
  EXPECT_EQ(EnlargedPartOfParent(parent, 4, 3, 3).pixel(100, 100), QColor(Qt::yellow).rgb());
  // A null parent and a parent too small to split (1 x 1) both give a null image.
  EXPECT_TRUE(EnlargedPartOfParent(QImage(), 2, 0, 0).isNull());
  EXPECT_TRUE(EnlargedPartOfParent(Filled(1, 1, Qt::red), 2, 0, 0).isNull());
}

// JPG is lossy, so the good picture is checked only for a clearly red centre. A 64 x 64 picture, a
// 256 x 200 picture and a missing file must each become a 256 x 256 tile of the blank colour.
TEST(TileImage, ErrorTilePicturesMustBeSquareAndLargeEnough) {
  QTemporaryDir dir;
  const auto save = [&](const QString& name, const QImage& img) {
    img.save(dir.filePath(name), "JPG");
    return dir.filePath(name);
  };
  const QImage good = LoadErrorTileImage(save("404.jpg", Filled(256, 256, QColor(200, 0, 0))));
  EXPECT_EQ(good.size(), QSize(256, 256));
  EXPECT_GT(qRed(good.pixel(128, 128)), 150);
  const QImage small = LoadErrorTileImage(save("403.jpg", Filled(64, 64, QColor(200, 0, 0))));
  const QImage oblong = LoadErrorTileImage(save("900.jpg", Filled(256, 200, QColor(200, 0, 0))));
  const QImage missing = LoadErrorTileImage(dir.filePath("991.jpg"));
  for (const QImage& blank : {small, oblong, missing}) {
    EXPECT_EQ(blank.size(), QSize(256, 256));
    EXPECT_EQ(blank.pixel(10, 10) & 0xFFFFFF, kBlankErrorTileRgb);
  }
}

}  // namespace
