// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "mapcore/TileSources.h"

namespace {

// Tests the tile source list: how URL templates are checked and filled in, how mirrors take turns,
// and which zoom, tile size and index limits AddItem and Item keep. Each case builds its own
// TTileSources, so no source state carries over from one case to the next.
TEST(TileSources, MirrorsAreUsedInTurnStartingWithTheSecond) {
  TTileSources list;
  TTileSource* s = list.AddItem("Mirrors", {"http://a/<Z>/<X>/<Y>"}, 18, 256);
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->AddUrlSrc("http://b/<Z>/<X>/<Y>"));
  ASSERT_TRUE(s->AddUrlSrc("http://c/<Z>/<X>/<Y>"));
  // The mirror index moves on before each URL is built. With three URLs, the first call therefore
  // uses the second one, and the fourth call comes round to it again.
  EXPECT_EQ(s->FormatUrl(1, 2, 3), "http://b/3/1/2");
  EXPECT_EQ(s->FormatUrl(1, 2, 3), "http://c/3/1/2");
  EXPECT_EQ(s->FormatUrl(1, 2, 3), "http://a/3/1/2");
  EXPECT_EQ(s->FormatUrl(1, 2, 3), "http://b/3/1/2");
}

TEST(TileSources, Placeholders) {
  struct Case {
    const char* label;
    std::string tmpl;
    int x, y, z;
    std::string url;
  };
  const Case cases[] = {
      {"each once", "https://t/<Z>/<X>/<Y>.png", 5, 6, 7, "https://t/7/5/6.png"},
      {"repeated", "http://t/<X><X>?z=<Z>&y=<Y>&again=<Y>", 1, 22, 3,
       "http://t/11?z=3&y=22&again=22"},
      {"none: the same URL for every tile", "http://static/tile.png", 9, 9, 9,
       "http://static/tile.png"},
      {"negative and large", "http://t/<Z>/<X>/<Y>", -1, 1073741823, 30,
       "http://t/30/-1/1073741823"},
      {"lower case is no placeholder", "http://t/<z>/<X>", 4, 0, 2, "http://t/<z>/4"},
      {"commas and backslashes kept", "http://t/a,b\\c/<Z>", 0, 0, 1, "http://t/a,b\\c/1"},
  };
  for (const auto& c : cases) {
    TTileSources list;
    TTileSource* s = list.AddItem("s", {c.tmpl}, 18, 256);
    ASSERT_NE(s, nullptr) << c.label;
    EXPECT_EQ(s->FormatUrl(c.x, c.y, c.z), c.url) << c.label;
  }
}

TEST(TileSources, LongUrlsAreNeverCut) {
  TTileSources list;
  // The template alone is over 200 bytes. Checking the tail shows that the placeholders after the
  // long part were still filled in.
  const std::string tmpl = "http://tiles.example/" + std::string(200, 'p') + "/<Z>/<X>/<Y>.png";
  TTileSource* s = list.AddItem("long", {tmpl}, 18, 256);
  ASSERT_NE(s, nullptr);
  const std::string url = s->FormatUrl(12345, 6789, 15);
  EXPECT_GT(url.size(), 128u);
  EXPECT_EQ(url.substr(url.size() - 18), "/15/12345/6789.png");
}

TEST(TileSources, OnlyHttpAndHttpsTemplatesAreTaken) {
  struct Case {
    const char* url;
    bool ok;
  };
  // The scheme is matched without regard to case. A bare "http:/" with nothing after it is
  // refused.
  const Case cases[] = {
      {"http://a/<Z>", true},
      {"HTTPS://a/<Z>", true},
      {"file:///etc/passwd", false},
      {"ftp://a/<Z>/<X>/<Y>", false},
      {"/var/tiles/<Z>", false},
      {"http:/", false},
      {"", false},
      {"gopher://x", false},
      {"javascript:alert(1)", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsFetchableUrlTemplate(c.url), c.ok) << c.url;
    TTileSources list;
    // AddItem refuses exactly the templates that IsFetchableUrlTemplate refuses, so the two checks
    // agree case by case.
    EXPECT_EQ(list.AddItem("s", {c.url}, 18, 256) != nullptr, c.ok) << c.url;
  }
  TTileSources list;
  TTileSource* s = list.AddItem("s", {"http://a/<Z>"}, 18, 256);
  EXPECT_FALSE(s->AddUrlSrc("file:///tmp/x"));
  EXPECT_EQ(s->UrlsSnapshot().size(), 1u);
  // One refused template in the list refuses the whole source, and the count shows nothing was
  // added for it.
  EXPECT_EQ(list.AddItem("mixed", {"http://a/", "file:///b"}, 18, 256), nullptr);
  EXPECT_EQ(list.Count(), 1);
}

TEST(TileSources, LimitsOfZoomAndTileSize) {
  TTileSources list;
  TTileSource* s = list.AddItem("deep", {"http://a/<Z>"}, 40, 256);
  ASSERT_NE(s, nullptr);
  // A maximum zoom over 30 is lowered to 30 rather than refused.
  EXPECT_EQ(s->maxzoom, 30);
  EXPECT_EQ(s->urlid, 0);
  // Tile sizes of 0 and 8192 and an empty template list are refused. Item gives null for any index
  // outside the list.
  EXPECT_EQ(list.AddItem("zero", {"http://a/<Z>"}, 18, 0), nullptr);
  EXPECT_EQ(list.AddItem("huge", {"http://a/<Z>"}, 18, 8192), nullptr);
  EXPECT_EQ(list.AddItem("none", {}, 18, 256), nullptr);
  EXPECT_EQ(list.Item(0), s);
  EXPECT_EQ(list.Item(1), nullptr);
  EXPECT_EQ(list.Item(-1), nullptr);
}

}  // namespace
