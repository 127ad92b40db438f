// SPDX-License-Identifier: GPL-3.0-or-later
#include "mapdraw/TileImage.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>

namespace {

// Only these format names from the reader pass; any other format it recognises makes
// DecodeTileImage answer Refused rather than NotAnImage.
bool RasterFormat(const QByteArray& format) {
  return format == "png" || format == "jpeg" || format == "jpg" || format == "gif" ||
         format == "bmp";
}

// 32-bit RGB with transparent parts put on white.
QImage OnWhite(const QImage& img) {
  if (!img.hasAlphaChannel()) return img.convertToFormat(QImage::Format_RGB32);
  // With alpha, the image is painted source-over onto an opaque white fill, so fully transparent
  // pixels come out white and partly transparent ones blend toward white.
  QImage out(img.size(), QImage::Format_RGB32);
  out.fill(Qt::white);
  QPainter p(&out);
  p.drawImage(0, 0, img);
  p.end();
  return out;
}

}  // namespace

TDecodedTile DecodeTileImage(const QByteArray& bytes) {
  TDecodedTile out;
  // QBuffer needs a non-const array; the copy shares the bytes under Qt's implicit sharing and is
  // only read.
  QByteArray copy = bytes;
  QBuffer buffer(&copy);
  if (!buffer.open(QIODevice::ReadOnly)) return out;
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  if (!reader.canRead()) return out;
  if (!RasterFormat(reader.format())) {
    out.Verdict = TTileImageVerdict::Refused;
    return out;
  }
  const QSize size = reader.size();
  // Only a valid header size can be judged: 4097 x 10 is Refused, 4096 x 4096 goes on.
  if (size.isValid() && (size.width() > kMaxTileImageEdge || size.height() > kMaxTileImageEdge)) {
    out.Verdict = TTileImageVerdict::Refused;
    return out;
  }
  // An unknown or zero header size ends as NotAnImage, the default verdict, not as Refused.
  if (!size.isValid() || size.isEmpty()) return out;
  // A second guard in case a format reports one size and decodes another.
  reader.setAllocationLimit(kMaxTileImageEdge * kMaxTileImageEdge * 4 / (1024 * 1024) + 1);
  QImage img = reader.read();
  if (img.isNull() || img.height() == 0 || img.width() == 0) return out;
  if (img.width() > kMaxTileImageEdge || img.height() > kMaxTileImageEdge) {
    out.Verdict = TTileImageVerdict::Refused;
    return out;
  }
  out.Image = OnWhite(img);
  out.Verdict = TTileImageVerdict::Accepted;
  return out;
}

TDecodedTile DecodeTileImage(const std::string& bytes) {
  return DecodeTileImage(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

QImage EnlargedPartOfParent(const QImage& parent, int n, int subX, int subY) {
  if (parent.isNull() || n <= 0) return {};
  const int w = parent.width() / n, h = parent.height() / n;
  // Zero when n exceeds an edge, for example a 256-wide parent with n = 512.
  if (w <= 0 || h <= 0) return {};
  const QImage part = parent.copy(subX * w, subY * h, w, h);
  return part.scaled(parent.width(), parent.height(), Qt::IgnoreAspectRatio, Qt::FastTransformation)
      .convertToFormat(QImage::Format_RGB32);
}

QImage LoadErrorTileImage(const QString& path) {
  QImage img;
  if (QFile::exists(path)) {
    QImageReader reader(path);
    const QSize size = reader.size();
    if (size.isValid() && size.width() <= kMaxTileImageEdge && size.height() <= kMaxTileImageEdge)
      img = reader.read();
  }
  // A 256 x 200 picture, or a square one 64 pixels wide, falls back to the blank tile.
  if (!img.isNull() && img.width() >= 128 && img.width() == img.height()) return OnWhite(img);
  QImage blank(256, 256, QImage::Format_RGB32);
  blank.fill(QColor::fromRgb(kBlankErrorTileRgb));
  return blank;
}
