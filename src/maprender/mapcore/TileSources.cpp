// SPDX-License-Identifier: GPL-3.0-or-later
#include "mapcore/TileSources.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "mapcore/WebMercator.h"

namespace {

// The one lock of every template list and urlid (created with the program).
std::mutex& UrlLock() {
  // A function-local static mutex shared by every TTileSource, so reads and changes of the Urls
  // and urlid of all sources are serialised on it.
  static std::mutex m;
  return m;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// The search resumes after the inserted text, so a replacement that itself contains what is not
// replaced again, and the loop ends.
void ReplaceAll(std::string& s, std::string_view what, const std::string& with) {
  std::size_t pos = 0;
  while ((pos = s.find(what, pos)) != std::string::npos) {
    s.replace(pos, what.size(), with);
    pos += with.size();
  }
}

}  // namespace

bool IsFetchableUrlTemplate(std::string_view url) {
  if (url.size() < kMinUrlTemplateLength) return false;
  return StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://");
}

bool TTileSource::AddUrlSrc(const std::string& url) {
  if (!IsFetchableUrlTemplate(url)) return false;
  std::lock_guard lock(UrlLock());
  Urls.push_back(url);
  return true;
}

// Round robin: with three templates urlid goes 1, 2, 0, 1 and so on, and with one template it
// stays 0. Only the pick is locked; the placeholders are replaced in the local copy.
std::string TTileSource::FormatUrl(std::int32_t X, std::int32_t Y, std::int32_t Z) {
  std::string url;
  {
    std::lock_guard lock(UrlLock());
    if (Urls.empty()) return {};
    const auto n = static_cast<std::int32_t>(Urls.size());
    // An urlid at or beyond the last index wraps to 0, including a value set from outside that
    // exceeds the list.
    if (urlid < n - 1)
      ++urlid;
    else
      urlid = 0;
    url = Urls[static_cast<std::size_t>(urlid)];
  }
  ReplaceAll(url, "<Z>", std::to_string(Z));
  ReplaceAll(url, "<X>", std::to_string(X));
  ReplaceAll(url, "<Y>", std::to_string(Y));
  return url;
}

std::vector<std::string> TTileSource::UrlsSnapshot() const {
  std::lock_guard lock(UrlLock());
  return Urls;
}

TTileSource* TTileSources::AddItem(const std::string& Name, const std::vector<std::string>& Urls,
                                   std::int32_t maxzoom, std::int32_t TileSize) {
  // All checks run before anything is built, so a refused call adds nothing; a maxzoom outside 0
  // .. kMapMaxZoom is clamped, not refused.
  if (Urls.empty() || TileSize < 1 || TileSize > kMaxTileSize) return nullptr;
  if (!std::all_of(Urls.begin(), Urls.end(),
                   [](const std::string& u) { return IsFetchableUrlTemplate(u); }))
    return nullptr;
  // Each source is held on the heap, so the returned pointer stays valid as List grows.
  auto src = std::make_unique<TTileSource>();
  src->Name = Name;
  src->Urls = Urls;
  src->TileSize = TileSize;
  src->maxzoom = std::clamp(maxzoom, 0, kMapMaxZoom);
  src->urlid = 0;
  List.push_back(std::move(src));
  return List.back().get();
}

// Returns nullptr for any index outside 0 .. Count() - 1.
TTileSource* TTileSources::Item(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return List[static_cast<std::size_t>(index)].get();
}
