// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "mapdraw/TilesList.h"

namespace {

// The tile's URL is built from z/x/y, so two tiles with equal coordinates get equal URLs.
TTile Make(int x, int y, int z, bool cacheNotFound = false, int paintId = kPaintIdScreen) {
  TTile t;
  t.X = x;
  t.Y = y;
  t.Z = z;
  t.PaintID = paintId;
  t.CacheNotFound = cacheNotFound;
  t.UrlSrc = "http://t/" + std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y);
  return t;
}

QImage Image(int w, QRgb colour) {
  QImage img(w, w, QImage::Format_RGB32);
  img.fill(colour);
  return img;
}

// x and y wrap modulo 2^z into 0 .. 2^z - 1, for example -9 at z 2 becomes 3. z is first held
// within zoommin .. maxzoom: at z 16 the 2^16 = 65536 columns turn 70000 into 4464. INT32_MIN is a
// multiple of 1024, so it wraps to 0 at z 10.
TEST(TilesList, NormalizeWrapsBothAxesAndLimitsTheZoom) {
  struct Case {
    const char* label;
    int x, y, maxzoom, z, zoommin;
    int ex, ey, ez;
  };
  const Case cases[] = {
      {"z 2: -1 wraps to 3", -1, 0, 18, 2, 1, 3, 0, 2},
      {"z 2: 4 wraps to 0", 4, 5, 18, 2, 1, 0, 1, 2},
      {"z 2: -4 wraps to 0", -4, -5, 18, 2, 1, 0, 3, 2},
      {"z 2: -9 wraps to 3", -9, 0, 18, 2, 1, 3, 0, 2},
      {"below zoommin: raised", 1, 1, 18, 1, 3, 1, 1, 3},
      {"above maxzoom: lowered", 70000, 2, 16, 17, 1, 70000 % 65536, 2, 16},
      {"the most negative column", INT32_MIN, 0, 18, 10, 1, 0, 0, 10},
  };
  for (const auto& c : cases) {
    TTilesList list;
    list.zoommin = c.zoommin;
    int x = c.x, y = c.y, maxzoom = c.maxzoom, z = c.z;
    list.NormalizeXYZ(x, y, maxzoom, z);
    EXPECT_EQ(x, c.ex) << c.label;
    EXPECT_EQ(y, c.ey) << c.label;
    EXPECT_EQ(z, c.ez) << c.label;
  }
}

// Picking moves the last entry into the picked slot. [1,2,3,4]: taking 3 leaves [1,2,4], taking 1
// leaves [4,2]. Once no zoom-5 tile is left, the last entry is taken, so 2 comes before 4.
TEST(TilesList, PickTakesTheNewestOfTheZoomOnScreenFirst) {
  TTilesList q;
  q.AddTile(Make(1, 1, 5));
  q.AddTile(Make(2, 2, 6));
  q.AddTile(Make(3, 3, 5));
  q.AddTile(Make(4, 4, 7));
  TTile t;
  ASSERT_TRUE(q.Pick(t, 5, false));
  EXPECT_EQ(t.X, 3);  // the newest of zoom 5
  ASSERT_TRUE(q.Pick(t, 5, false));
  EXPECT_EQ(t.X, 1);
  // None of zoom 5 left: the last entry. (A picked slot took the last
  // entry, so the list is now 4, 2.)
  ASSERT_TRUE(q.Pick(t, 5, false));
  EXPECT_EQ(t.X, 2);
  ASSERT_TRUE(q.Pick(t, 5, false));
  EXPECT_EQ(t.X, 4);
  EXPECT_FALSE(q.Pick(t, 5, false));
}

// With cacheOnly set, tiles marked CacheNotFound are skipped. [1*,2,3*] gives 2 and leaves
// [1*,3*]; a cache-only pick then finds nothing. A network pick takes the newest zoom-5 tile, 3,
// leaving 1.
TEST(TilesList, CacheOnlyLoadersSkipTilesTheCacheDidNotHave) {
  TTilesList q;
  q.AddTile(Make(1, 1, 5, true));
  q.AddTile(Make(2, 2, 6, false));
  q.AddTile(Make(3, 3, 5, true));
  TTile t;
  ASSERT_TRUE(q.Pick(t, 5, true));
  EXPECT_EQ(t.X, 2);                 // zoom 5 has only looked-up tiles: any other one
  EXPECT_FALSE(q.Pick(t, 5, true));  // all the rest are marked
  ASSERT_TRUE(q.Pick(t, 5, false));  // a network loader takes them
  EXPECT_EQ(t.X, 3);
  EXPECT_EQ(q.Count(), 1);
}

// Adding a tile with known x, y and z keeps the stored paint id, cache flag and URL. Only the
// image of the stored tile is replaced.
TEST(TilesList, AddTileReplacesOnlyTheImageOfAKnownTile) {
  TTilesList l;
  l.AddTile(Make(1, 1, 5, false, kPaintIdPreload));
  TTile again = Make(1, 1, 5, true, kPaintIdScreen);
  again.BitMap = Image(8, qRgb(1, 2, 3));
  again.UrlSrc = "other";
  l.AddTile(again);
  ASSERT_EQ(l.Count(), 1);
  const TTile t = l.At(0);
  EXPECT_EQ(t.PaintID, kPaintIdPreload);
  EXPECT_FALSE(t.CacheNotFound);
  EXPECT_NE(t.UrlSrc, "other");
  EXPECT_EQ(t.BitMap.pixel(0, 0) & 0xFFFFFF, 0x010203u);
}

// The list holds kMaxLoadedTiles (600). A known tile does not evict anything; a new 601st tile
// removes entry 0 and keeps the order of the rest, so tile 0 can no longer be found.
TEST(TilesList, TheSixHundredAndFirstTileEvictsTheOldest) {
  TTilesList l;
  for (int i = 0; i < kMaxLoadedTiles; ++i) l.AddTileAndReplaceIfMax(Make(i, 0, 10));
  ASSERT_EQ(l.Count(), 600);
  // A tile already present only gets its image replaced.
  TTile known = Make(5, 0, 10);
  known.BitMap = Image(4, qRgb(9, 9, 9));
  l.AddTileAndReplaceIfMax(known);
  EXPECT_EQ(l.Count(), 600);
  EXPECT_EQ(l.At(0).X, 0);
  l.AddTileAndReplaceIfMax(Make(600, 0, 10));
  EXPECT_EQ(l.Count(), 600);
  EXPECT_EQ(l.At(0).X, 1);
  EXPECT_EQ(l.At(599).X, 600);
  EXPECT_EQ(l.TileIndexFromXYZ(0, 0, 18, 10), -1);
}

// Lookups normalise first: (-1, 4) at z 2 is (3, 0). The move-to-top variant swaps the found entry
// with the last one and returns its new index, giving [2,1,3]. DeleteDuplicates then removes both
// entries of (1, 1, 2) from [2,1,3,1] and keeps the order of the others.
TEST(TilesList, LookupsNormaliseAndMoveToTheTop) {
  TTilesList l;
  l.AddTile(Make(3, 0, 2));
  l.AddTile(Make(1, 1, 2));
  l.AddTile(Make(2, 2, 2));
  EXPECT_EQ(l.TileIndexFromXYZ(-1, 4, 18, 2), 0);  // (-1, 4) is (3, 0) at zoom 2
  EXPECT_EQ(l.TileIndexFromXYZAndmoveTop(-1, 4, 18, 2), 2);
  EXPECT_EQ(l.At(2).X, 3);
  EXPECT_EQ(l.At(0).X, 2);  // swapped with the last
  l.AddTile(Make(1, 1, 2));
  l.DeleteDuplicates(1, 1, 2);
  EXPECT_EQ(l.Count(), 2);
  EXPECT_EQ(l.At(0).X, 2);
  EXPECT_EQ(l.At(1).X, 3);
  l.Reset();
  EXPECT_EQ(l.Count(), 0);
}

}  // namespace
