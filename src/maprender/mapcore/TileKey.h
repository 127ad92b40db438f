// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The key of a tile in the disk cache index.

#include <cstdint>

// Zooms above this share their keys with it (the key keeps 20 bits of each
// coordinate), so the disk cache serves only zooms up to it.
inline constexpr int kCacheMaxZoom = 20;

// (X and 0xFFFFF) << 40 + (Y and 0xFFFFF) << 20 + min(Z, 20): bits 40-59
// hold the column, bits 20-39 the row, bits 0-19 the zoom.
constexpr std::int64_t XYZ2Key(std::int32_t TileX, std::int32_t TileY, std::int32_t Zoom) {
  const std::int64_t x = static_cast<std::uint32_t>(TileX) & 0xFFFFFu;
  const std::int64_t y = static_cast<std::uint32_t>(TileY) & 0xFFFFFu;
  const std::int64_t z = Zoom < kCacheMaxZoom ? Zoom : kCacheMaxZoom;
  return (x << 40) + (y << 20) + z;
}
