// SPDX-License-Identifier: GPL-3.0-or-later
// Geometry of the renderer: pixels and coordinates, panning, zooming and
// their limits. The map is offline, so no request leaves the test.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "core/tests/TestSupport.h"
#include "mapcore/WebMercator.h"
#include "mapdraw/MapTilesRenderer.h"
#include "mapdraw/tests/MapTestSupport.h"

namespace {

TMapRendererSettings OneLoader() {
  TMapRendererSettings s;
  // A single loader thread for the renderers built in the zoom-limit loop.
  s.LoaderCount = 1;
  return s;
}

class RendererGeometry : public ::testing::Test {
 protected:
  void SetUp() override {
    auto params = std::make_shared<TMapNetworkParams>();
    params->SetOfflineMode(true);
    map = std::make_unique<TMapTilesRenderer>();
    map->SetNetworkParams(params);
    map->SetCachePath((station.path() / "mapdata").string());
    // Offline mode is set in the network params, so this URL is never contacted.
    ASSERT_NE(map->AddTileSrc("Offline", {"http://127.0.0.1:9/<Z>/<X>/<Y>.png"}, 18, 256), nullptr);
    map->SetTileSrc(0);
    map->Resize(1024 + 256, 768 + 256);
  }
  TempStationRoot station;
  std::unique_ptr<TMapTilesRenderer> map;
};

TEST_F(RendererGeometry, PixelsAndCoordinatesAgreeWithinAPixel) {
  const struct {
    double lat, lon;
    int zoom;
  } views[] = {{59.9386, 30.3141, 15}, {51.5074, -0.1278, 10}, {-33.9, 151.2, 6},
               {0.0, 179.9, 4},        {70.0, -20.0, 12},      {84.0, 0.0, 3}};
  for (const auto& v : views) {
    map->SetZoom(v.zoom);
    map->SetLatLon(v.lat, v.lon);
    map->PaintMap(true);
    // Pixels are sampled every 97 across and 89 down; each must survive pixel to coordinates and
    // back within one pixel.
    for (int x = 0; x < map->Width(); x += 97) {
      for (int y = 0; y < map->Height(); y += 89) {
        double lat = 0, lon = 0;
        map->GetLatLonFromPixelXY(x, y, lat, lon);
        int px = 0, py = 0;
        map->LatLonToPixelsXY(lat, lon, px, py);
        EXPECT_LE(std::abs(px - x), 1) << v.lat << " " << v.lon << " z" << v.zoom;
        EXPECT_LE(std::abs(py - y), 1) << v.lat << " " << v.lon << " z" << v.zoom;
      }
    }
    // The centre tile's north-west corner is where the offsets say.
    int tx = 0, ty = 0;
    // LatLonToTileXY and TileXYToLatLon take longitude before latitude, unlike the renderer's
    // methods.
    LatLonToTileXY(v.zoom, v.lon, v.lat, tx, ty);
    double clon = 0, clat = 0;
    TileXYToLatLon(v.zoom, tx, ty, clon, clat);
    int px = 0, py = 0;
    map->LatLonToPixelsXY(clat, clon, px, py);
    // OffsetX and OffsetY are the pixel position of the centre tile's north-west corner.
    EXPECT_EQ(px, map->OffsetX());
    EXPECT_EQ(py, map->OffsetY());
  }
}

TEST_F(RendererGeometry, TheCentreIsNearTheMiddleOfTheImage) {
  // Linear in latitude inside the centre tile, so only near the middle.
  map->SetZoom(14);
  map->SetLatLon(55.75, 37.62);
  map->PaintMap(true);
  int px = 0, py = 0;
  map->LatLonToPixelsXY(55.75, 37.62, px, py);
  EXPECT_LE(std::abs(px - map->Width() / 2), 1);
  EXPECT_LE(std::abs(py - map->Height() / 2), 2);
}

TEST_F(RendererGeometry, PanningStopsAt85AndWrapsAtTheAntimeridian) {
  map->SetZoom(4);
  map->SetLatLon(80, 0);
  map->PaintMap(true);
  // Fifty moves of 500 pixels would carry the view past the pole; the latitude stops at exactly 85
  // each way.
  for (int i = 0; i < 50; ++i) map->MovePixels(0, 500);  // content down: north
  EXPECT_DOUBLE_EQ(map->Lat(), 85.0);
  for (int i = 0; i < 100; ++i) map->MovePixels(0, -500);
  EXPECT_DOUBLE_EQ(map->Lat(), -85.0);

  map->SetLatLon(0, 179.0);
  map->PaintMap(true);
  map->MovePixels(-200, 0);  // content left: the centre goes east, past 180
  // At zoom 4 a 256-pixel tile spans 360 / 16 = 22.5 degrees, so 200 pixels move 17.578125
  // degrees: 179 + 17.578125 - 360 = -163.421875.
  EXPECT_NEAR(map->Lon(), 179.0 + 200 * 22.5 / 256 - 360, 1e-9);
  map->MovePixels(200, 0);
  EXPECT_NEAR(map->Lon(), 179.0, 1e-9);
  const double before = map->Lon();
  map->MovePixels(0, 0);
  // A zero move leaves the longitude bit-for-bit unchanged.
  EXPECT_EQ(map->Lon(), before);
}

TEST_F(RendererGeometry, ZoomingAboutAPointKeepsItUnderTheCursor) {
  map->SetZoom(8);
  map->SetLatLon(59.9, 30.3);
  map->PaintMap(true);
  const int x = 300, y = 200;
  double lat0 = 0, lon0 = 0;
  map->GetLatLonFromPixelXY(x, y, lat0, lon0);
  // With the last argument false the zoom turns about pixel (300, 200).
  map->ChangeZoom(9, x, y, false);
  EXPECT_EQ(map->Zoom(), 9);
  map->PaintMap(true);
  int px = 0, py = 0;
  map->LatLonToPixelsXY(lat0, lon0, px, py);
  EXPECT_LE(std::abs(px - x), 1);
  EXPECT_LE(std::abs(py - y), 1);
  // About the centre the centre stays.
  const double lat = map->Lat(), lon = map->Lon();
  map->ChangeZoom(10, 0, 0, true);
  EXPECT_EQ(map->Zoom(), 10);
  EXPECT_EQ(map->Lat(), lat);
  EXPECT_EQ(map->Lon(), lon);
}

TEST_F(RendererGeometry, TheLatitudeCorrectionGivesUpAfter51Steps) {
  // At zoom 1 a tile spans 85 degrees: the linear latitude is far off, and
  // the walk back ends after 51 one-pixel steps.
  map->ChangeZoom(1, 0, 0, true);
  map->SetLatLon(10, 0);
  map->PaintMap(true);
  const double startLat = map->Lat();
  // The point (640, 30) lies near the top middle of the 1280 x 1024 image.
  map->ChangeZoom(2, 640, 30, false);
  EXPECT_EQ(map->Zoom(), 2);
  EXPECT_LT(std::abs(map->Lat() - startLat), 90.0);
  // 85.06 leaves a little room above the Mercator limit of about 85.0511 degrees.
  EXPECT_LE(std::abs(map->Lat()), 85.06);
}

TEST_F(RendererGeometry, ZoomLimits) {
  map->SetZoom(40);
  EXPECT_EQ(map->Zoom(), 18);  // the source's maxzoom
  map->SetZoom(-3);
  // Below 1 the zoom is raised to 1.
  EXPECT_EQ(map->Zoom(), 1);
  map->ChangeZoom(25, 0, 0, true);
  EXPECT_EQ(map->Zoom(), 18);
  map->SetMainBufNeedRepaint();
  ASSERT_TRUE(SettleMap(*map));
  ASSERT_FALSE(map->MainBufNeedRepaint());
  map->ChangeZoom(18, 10, 10, false);  // already there: nothing marked
  EXPECT_FALSE(map->MainBufNeedRepaint());

  struct Case {
    int maxzoom, asked, got;
  };
  for (const Case c :
       {Case{18, 20, 15}, Case{10, 12, 10}, Case{18, 0, 1}, Case{18, 7, 7}, Case{3, 15, 3}}) {
    TMapTilesRenderer r(OneLoader());
    r.SetZoomMin(5);  // without a source: ignored
    EXPECT_EQ(r.ZoomMin(), 1);
    r.AddTileSrc("s", {"http://127.0.0.1:9/<Z>"}, c.maxzoom, 256);
    r.SetTileSrc(0);
    r.SetZoomMin(c.asked);
    EXPECT_EQ(r.ZoomMin(), c.got) << c.maxzoom << " " << c.asked;
    // The renderer's minimum is also copied into the zoommin of its loaded-tiles list.
    EXPECT_EQ(r.Loaded().zoommin.load(), c.got);
    // The current zoom is lifted to the new minimum.
    EXPECT_GE(r.Zoom(), c.got);
  }
}

TEST_F(RendererGeometry, SizesAndOutOfRangeInput) {
  map->Resize(100, 50);
  // A 100 x 50 request is raised to 480 x 200.
  EXPECT_EQ(map->Width(), 480);
  EXPECT_EQ(map->Height(), 200);
  map->SetLatLon(90, 10);
  // 90 is held at the Mercator limit, atan(sinh(pi)) in degrees.
  EXPECT_NEAR(map->Lat(), 85.0511287798, 1e-9);
  map->SetLatLon(std::nan(""), 10);
  // A NaN latitude leaves the previous one in place.
  EXPECT_NEAR(map->Lat(), 85.0511287798, 1e-9);
  map->SetTileSrc(5);  // no such source: ignored
  EXPECT_EQ(map->TileSrc(), 0);
  // With one source, index 1 is out of range.
  EXPECT_EQ(map->GetTileFromTilesList(1), nullptr);
  EXPECT_EQ(map->TilesSrcCount(), 1);
}

TEST_F(RendererGeometry, AtZoomOneTheWorldRepeats) {
  map->Resize(600, 400);
  // At zoom 1 the world is 512 pixels wide, so a 600-pixel image shows some tiles twice, yet the
  // set of coordinates seen is just the four tiles.
  map->ChangeZoom(1, 0, 0, true);
  map->SetLatLon(0, 0);
  ASSERT_TRUE(SettleMap(*map));
  std::set<std::pair<int, int>> seen;
  for (int i = 0; i < map->Loaded().Count(); ++i) {
    const TTile t = map->Loaded().At(i);
    EXPECT_EQ(t.Z, 1);
    seen.insert({t.X, t.Y});
  }
  EXPECT_EQ(seen, (std::set<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
  EXPECT_EQ(map->Counters().ErrorTiles991.load(), 4u);  // offline, nothing cached
}

}  // namespace
