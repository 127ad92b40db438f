// SPDX-License-Identifier: GPL-3.0-or-later
#include "mapcore/SourcesIni.h"

#include <algorithm>
#include <limits>

#include "core/WorkingLog.h"
#include "mapcore/IniFile.h"

namespace {

// Clamps an INI number into the int32 range before narrowing, so a "size" of 5000000000 becomes
// 2147483647 instead of wrapping around.
std::int32_t ToInt32(long long v) {
  return static_cast<std::int32_t>(std::clamp<long long>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// Tries source1 to source101 in order. Each stop condition breaks the outer loop, so one bad
// section hides every later one, while a bad mirror skips only itself.
std::vector<TTileSourceEntry> ReadTileSourceEntries(
    const TIniFile& ini, const std::function<void(const std::string&)>& note) {
  std::vector<TTileSourceEntry> out;
  for (int i = 1; i <= kMaxTileSourceSections; ++i) {
    const std::string section = "source" + std::to_string(i);
    TTileSourceEntry e;
    e.Name = ini.ReadString(section, "name");
    const std::string url = ini.ReadString(section, "url");
    e.TileSize = ToInt32(ini.ReadInteger(section, "size", 0));
    e.MaxZoom = ToInt32(ini.ReadInteger(section, "maxz", 0));
    // The checks run on the clamped values; a section with size 64 or maxz 2 ends the list here
    // without a note.
    if (e.Name.empty() || url.empty() || e.TileSize < 128 || e.MaxZoom < 3) break;
    if (!IsFetchableUrlTemplate(url)) {
      if (note) note("map sources: " + section + " ends the list: its url is not http or https");
      break;
    }
    e.Urls.push_back(url);
    // Mirror keys url2 to url100. A value shorter than kMinUrlTemplateLength ends this section's
    // mirrors, and so does an absent key, which reads as empty.
    for (int k = 2; k <= kMaxUrlTemplatesPerSource; ++k) {
      const std::string key = "url" + std::to_string(k);
      const std::string more = ini.ReadString(section, key);
      if (more.size() < kMinUrlTemplateLength) break;
      if (!IsFetchableUrlTemplate(more)) {
        if (note) note("map sources: " + section + " " + key + " left out: not http or https");
        continue;
      }
      e.Urls.push_back(more);
    }
    out.push_back(std::move(e));
  }
  return out;
}

std::filesystem::path TileSourcesIniPath(const std::filesystem::path& stationRoot) {
  return stationRoot / "mapdata" / "sources.ini";
}

// A file that cannot be read gives 0. When add returns nullptr the loop stops, so later sources
// are not added and the count covers only the ones before.
int LoadTileSourcesIni(
    const std::filesystem::path& path,
    const std::function<TTileSource*(const std::string& Name, const std::vector<std::string>& Urls,
                                     std::int32_t maxzoom, std::int32_t TileSize)>& add) {
  TIniFile ini;
  if (!ini.LoadFromFile(path)) return 0;
  int added = 0;
  for (const TTileSourceEntry& e :
       ReadTileSourceEntries(ini, [](const std::string& line) { LogMsg("Work::" + line); })) {
    // The first template makes the source, the mirrors follow one by one.
    TTileSource* src = add(e.Name, {e.Urls.front()}, e.MaxZoom, e.TileSize);
    if (src == nullptr) break;
    // AddUrlSrc checks each mirror again; its result is not used here, because
    // ReadTileSourceEntries has already filtered the mirrors.
    for (std::size_t k = 1; k < e.Urls.size(); ++k) src->AddUrlSrc(e.Urls[k]);
    ++added;
  }
  return added;
}
