// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Turning downloaded or cached bytes into tile images, and the pictures made
// from them: the enlarged part of a parent tile and the error tiles.
// Callable from any thread.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <string>

// Largest tile image decoded, per edge; the size is read from the image's
// header before anything is decoded.
inline constexpr int kMaxTileImageEdge = 4096;

enum class TTileImageVerdict {
  Accepted,    // a picture, in 32-bit RGB with transparent parts on white
  NotAnImage,  // no known raster format, or it did not decode
  Refused,     // a picture we will not take: too large, or not a raster format
};

struct TDecodedTile {
  TTileImageVerdict Verdict = TTileImageVerdict::NotAnImage;
  QImage Image;
};

// Decodes PNG, JPEG, GIF or BMP bytes. The dimensions come from the header
// first: zero, or an edge over 4096, is refused without decoding (a small
// file may claim an enormous picture).
TDecodedTile DecodeTileImage(const QByteArray& bytes);
TDecodedTile DecodeTileImage(const std::string& bytes);

// Part (subX, subY) of the parent split into n x n parts, enlarged without
// smoothing to the parent's full size. Null when the parent is empty or too
// small to split.
QImage EnlargedPartOfParent(const QImage& parent, int n, int subX, int subY);

// The picture of an error tile read from path: used only when it is at least
// 128 x 128 and square. Otherwise (or when absent) a blank 256 x 256 tile.
QImage LoadErrorTileImage(const QString& path);

// Colour of the blank error tile.
inline constexpr unsigned kBlankErrorTileRgb = 0xE4E4E4;
