// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tile source list file mapdata/sources.ini of the station folder.
//
// Sections "source1" ... "source101" are read in order, each with "name",
// "url" (first template), "size" (tile edge) and "maxz" (highest zoom), and
// optionally url2 ... url100 (mirrors, read until the first one shorter
// than 6 characters). Reading stops at the first section whose name or url
// is empty, whose size is below 128 or whose maxz is below 3 (a missing
// number reads as 0), and at one whose url is not an http or https address;
// later sections are not read. A mirror that is not an http or https
// address is left out (and logged); the following mirrors are still read.

#include <filesystem>
#include <functional>
#include <string>

#include "mapcore/TileSources.h"

class TIniFile;

inline constexpr int kMaxTileSourceSections = 101;
inline constexpr int kMaxUrlTemplatesPerSource = 100;

// One source as read from its section.
struct TTileSourceEntry {
  std::string Name;
  std::vector<std::string> Urls;  // the first template first
  std::int32_t TileSize = 0;
  std::int32_t MaxZoom = 0;
};

// The sources of an INI, in order, by the rules above. note receives one
// line per refused template (without the template itself, which may hold
// credentials); it may be empty.
std::vector<TTileSourceEntry> ReadTileSourceEntries(
    const TIniFile& ini, const std::function<void(const std::string&)>& note = {});

// The file's path in a station folder: <root>/mapdata/sources.ini.
std::filesystem::path TileSourcesIniPath(const std::filesystem::path& stationRoot);

// Reads the file into the sources through add (the map control's
// AddTileSrc, or TTileSources::AddItem); a missing file gives nothing.
// Returns the number of sources added.
int LoadTileSourcesIni(
    const std::filesystem::path& path,
    const std::function<TTileSource*(const std::string& Name, const std::vector<std::string>& Urls,
                                     std::int32_t maxzoom, std::int32_t TileSize)>& add);
