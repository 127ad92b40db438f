// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tile sources: the kinds of map (street map, satellite image ...) served as
// square raster tiles by HTTP tile servers, each with one or more URL
// templates. A template holds the placeholders "<Z>", "<X>" and "<Y>" any
// number of times; several templates are mirrors used in turn.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Shortest template accepted.
inline constexpr std::size_t kMinUrlTemplateLength = 6;
// Largest tile edge a source may declare (tiles above it are refused anyway).
inline constexpr std::int32_t kMaxTileSize = 4096;

// True for a template the loaders may fetch: at least 6 characters, and an
// http:// or https:// address (scheme case-insensitive). Anything else
// (file:, ftp:, a bare path) would let the source list make the loaders
// read what is not a tile server.
bool IsFetchableUrlTemplate(std::string_view url);

class TTileSource {
 public:
  std::string Name;               // map type menu caption and disk cache name
  std::vector<std::string> Urls;  // the templates; guarded by the process-wide URL lock
  std::int32_t TileSize = 256;    // edge of a tile in pixels
  std::int32_t maxzoom = 0;       // highest zoom the server offers (at most 30)
  std::int32_t urlid = 0;         // index of the template used last

  // Appends a further template under the process-wide URL lock. A template
  // that is not fetchable is refused (false).
  bool AddUrlSrc(const std::string& url);
  // The URL of one tile: advances urlid (so the first call uses the second
  // template), then replaces every "<Z>", then "<X>", then "<Y>" by the
  // plain decimal number. Empty when the source has no template. Never cut.
  std::string FormatUrl(std::int32_t X, std::int32_t Y, std::int32_t Z);
  // A copy of the templates, taken under the URL lock.
  std::vector<std::string> UrlsSnapshot() const;
};

class TTileSources {
 public:
  // Appends a source with the given templates (at least one; every one
  // fetchable), urlid 0, maxzoom limited to 30. Returns nullptr and adds
  // nothing when a template is refused, there is none, or TileSize lies
  // outside 1 .. 4096. Pointers stay valid for the life of the list.
  TTileSource* AddItem(const std::string& Name, const std::vector<std::string>& Urls,
                       std::int32_t maxzoom, std::int32_t TileSize);
  int Count() const { return static_cast<int>(List.size()); }
  TTileSource* Item(int index) const;
  void Clear() { List.clear(); }

 private:
  std::vector<std::unique_ptr<TTileSource>> List;
};
