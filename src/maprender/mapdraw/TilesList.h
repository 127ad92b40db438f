// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TTile and TTilesList: the in-memory list of tiles that the renderer uses
// twice, as its queue of tiles waiting to be loaded and as its memory cache
// of decoded tiles (at most 600). Every operation takes the list's lock
// for its whole duration; the lock is re-entrant, so a caller that holds it
// (a repaint) may call the operations inside.

#include <QImage>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// Why a tile was requested.
inline constexpr std::int32_t kPaintIdScreen = 4607;  // the screen waits for it (0x11FF)
inline constexpr std::int32_t kPaintIdPreload = 0;    // bulk preloading
// Decoded tiles kept in memory.
inline constexpr int kMaxLoadedTiles = 600;

struct TTile {
  std::int32_t X = 0, Y = 0, Z = 0;
  std::int32_t PaintID = 0;
  std::string UrlSrc;          // the download URL, whole
  QImage BitMap;               // the decoded image; null while queued
  bool CacheNotFound = false;  // a cache-only loader looked and did not find it
  std::uint64_t SrcGen = 0;    // the renderer's source generation it was asked for under

  // Clears the URL and frees the image.
  void FreeMem();
  bool IsCoordEq(std::int32_t x, std::int32_t y, std::int32_t z) const {
    return X == x && Y == y && Z == z;
  }
  bool IsTileCoordEq(const TTile& t) const { return IsCoordEq(t.X, t.Y, t.Z); }
};

class TTilesList {
 public:
  TTilesList() = default;
  TTilesList(const TTilesList&) = delete;
  TTilesList& operator=(const TTilesList&) = delete;

  void lock() { CS.lock(); }
  void unlock() { CS.unlock(); }

  // Frees every image and empties the list.
  void Reset();
  // A tile with the same X, Y, Z gets the new image and nothing else
  // changes; otherwise the tile is appended.
  void AddTile(const TTile& Tile);
  // As AddTile; a new tile on a full list (600) evicts the entry at index 0.
  void AddTileAndReplaceIfMax(const TTile& Tile);
  // Removes every entry with these coordinates, keeping the order of the rest.
  void DeleteDuplicates(std::int32_t x, std::int32_t y, std::int32_t z);
  // z raised to zoommin, then lowered to maxzoom; x and y wrapped into
  // 0 .. 2^z - 1 (both axes).
  void NormalizeXYZ(std::int32_t& x, std::int32_t& y, std::int32_t& maxzoom, std::int32_t& z) const;
  // Index of the last entry with the normalised coordinates, or -1.
  int TileIndexFromXYZ(std::int32_t x, std::int32_t y, std::int32_t maxzoom, std::int32_t z);
  // As above; a found entry swaps places with the last one, whose index is
  // returned.
  int TileIndexFromXYZAndmoveTop(std::int32_t x, std::int32_t y, std::int32_t maxzoom,
                                 std::int32_t z);
  // Takes one tile out: the newest of CurrentZoom (not yet looked up in the
  // cache when NoCaheNotFound), else the newest that qualifies. False when
  // none does.
  bool Pick(TTile& Tile, std::int32_t CurrentZoom, bool NoCaheNotFound);

  int Count();
  // A copy of entry i (caller may hold the lock); an empty tile outside range.
  TTile At(int i);
  // The image of entry i, for drawing; caller holds the lock.
  const QImage* ImageAtLocked(int i) const;

  std::atomic<std::int32_t> zoommin{1};

 private:
  int IndexLocked(std::int32_t x, std::int32_t y, std::int32_t z) const;
  std::recursive_mutex CS;
  std::vector<TTile> Tiles;
};

// The tile coordinate wrapped into 0 .. n - 1 (n > 0), without overflow.
std::int32_t WrapTileCoord(std::int64_t v, std::int64_t n);
