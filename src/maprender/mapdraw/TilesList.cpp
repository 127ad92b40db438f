// SPDX-License-Identifier: GPL-3.0-or-later
#include "mapdraw/TilesList.h"

#include <algorithm>

#include "mapcore/WebMercator.h"

void TTile::FreeMem() {
  UrlSrc.clear();
  // Assigning a null image drops this tile's reference to the pixel data.
  BitMap = QImage();
}

std::int32_t WrapTileCoord(std::int64_t v, std::int64_t n) {
  // Negative v is first lifted by a multiple of n: v = -1, n = 8 gives 7; v = -8 gives 8, then 0
  // after the modulo.
  if (v < 0) v += n * (-v / n + 1);
  return static_cast<std::int32_t>(v % n);
}

void TTilesList::Reset() {
  std::lock_guard l(CS);
  Tiles.clear();
}

int TTilesList::IndexLocked(std::int32_t x, std::int32_t y, std::int32_t z) const {
  // Scans from the end, so among entries with equal coordinates the newest one wins.
  for (int i = static_cast<int>(Tiles.size()) - 1; i >= 0; --i)
    if (Tiles[static_cast<std::size_t>(i)].IsCoordEq(x, y, z)) return i;
  return -1;
}

void TTilesList::AddTile(const TTile& Tile) {
  std::lock_guard l(CS);
  const int i = IndexLocked(Tile.X, Tile.Y, Tile.Z);
  if (i >= 0) {
    Tiles[static_cast<std::size_t>(i)].BitMap = Tile.BitMap;
    return;
  }
  // Capacity grows 64 entries at a time rather than by the vector's own growth.
  if (Tiles.size() == Tiles.capacity()) Tiles.reserve(Tiles.size() + 64);
  Tiles.push_back(Tile);
}

void TTilesList::AddTileAndReplaceIfMax(const TTile& Tile) {
  std::lock_guard l(CS);
  const int i = IndexLocked(Tile.X, Tile.Y, Tile.Z);
  if (i >= 0) {
    Tiles[static_cast<std::size_t>(i)].BitMap = Tile.BitMap;
    return;
  }
  if (static_cast<int>(Tiles.size()) >= kMaxLoadedTiles) {
    // Erasing index 0 shifts every other entry down one place; entries moved to the end by
    // TileIndexFromXYZAndmoveTop stay furthest from it.
    Tiles.erase(Tiles.begin());
  }
  Tiles.push_back(Tile);
}

void TTilesList::DeleteDuplicates(std::int32_t x, std::int32_t y, std::int32_t z) {
  std::lock_guard l(CS);
  std::erase_if(Tiles, [&](const TTile& t) { return t.IsCoordEq(x, y, z); });
}

void TTilesList::NormalizeXYZ(std::int32_t& x, std::int32_t& y, std::int32_t& maxzoom,
                              std::int32_t& z) const {
  if (z < zoommin.load()) z = zoommin.load();
  if (z > maxzoom) z = maxzoom;
  // The clamp runs last, so a maxzoom below zoommin wins over zoommin, and both are held within 0
  // .. kMapMaxZoom.
  z = std::clamp(z, 0, kMapMaxZoom);
  // At z = 3, n = 8, so x = -1 wraps to 7 and x = 9 to 1.
  const std::int64_t n = std::int64_t{1} << z;
  x = WrapTileCoord(x, n);
  y = WrapTileCoord(y, n);
}

int TTilesList::TileIndexFromXYZ(std::int32_t x, std::int32_t y, std::int32_t maxzoom,
                                 std::int32_t z) {
  NormalizeXYZ(x, y, maxzoom, z);
  std::lock_guard l(CS);
  return IndexLocked(x, y, z);
}

int TTilesList::TileIndexFromXYZAndmoveTop(std::int32_t x, std::int32_t y, std::int32_t maxzoom,
                                           std::int32_t z) {
  NormalizeXYZ(x, y, maxzoom, z);
  std::lock_guard l(CS);
  const int i = IndexLocked(x, y, z);
  if (i < 0) return -1;
  const int last = static_cast<int>(Tiles.size()) - 1;
  // The swap changes the order of the list, so indices obtained earlier may now refer to other
  // tiles.
  std::swap(Tiles[static_cast<std::size_t>(i)], Tiles[static_cast<std::size_t>(last)]);
  return last;
}

bool TTilesList::Pick(TTile& Tile, std::int32_t CurrentZoom, bool NoCaheNotFound) {
  std::lock_guard l(CS);
  int found = -1;
  for (int i = static_cast<int>(Tiles.size()) - 1; i >= 0; --i) {
    const TTile& t = Tiles[static_cast<std::size_t>(i)];
    // When NoCaheNotFound is set, tiles already marked as missing from the cache are skipped.
    if (t.Z == CurrentZoom && (!NoCaheNotFound || !t.CacheNotFound)) {
      found = i;
      break;
    }
  }
  if (found < 0) {
    if (NoCaheNotFound) {
      for (int i = static_cast<int>(Tiles.size()) - 1; i >= 0; --i)
        if (!Tiles[static_cast<std::size_t>(i)].CacheNotFound) {
          found = i;
          break;
        }
      if (found < 0) return false;
    } else {
      // Without NoCaheNotFound every tile qualifies, so the newest one is taken.
      if (Tiles.empty()) return false;
      found = static_cast<int>(Tiles.size()) - 1;
    }
  }
  Tile = std::move(Tiles[static_cast<std::size_t>(found)]);
  // The last entry fills the hole, so removal is constant time but the order changes.
  if (found != static_cast<int>(Tiles.size()) - 1)
    Tiles[static_cast<std::size_t>(found)] = std::move(Tiles.back());
  Tiles.pop_back();
  return true;
}

int TTilesList::Count() {
  std::lock_guard l(CS);
  return static_cast<int>(Tiles.size());
}

TTile TTilesList::At(int i) {
  std::lock_guard l(CS);
  if (i < 0 || i >= static_cast<int>(Tiles.size())) return {};
  // The copy is taken under the lock; the recursive mutex lets a caller already holding it call
  // this too.
  return Tiles[static_cast<std::size_t>(i)];
}

const QImage* TTilesList::ImageAtLocked(int i) const {
  if (i < 0 || i >= static_cast<int>(Tiles.size())) return nullptr;
  // The pointer stays valid only while the lock is held and the list is not changed.
  return &Tiles[static_cast<std::size_t>(i)].BitMap;
}
