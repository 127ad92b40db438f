// SPDX-License-Identifier: GPL-3.0-or-later
// The renderer with its loaders against the test tile server on 127.0.0.1:
// what is drawn, stored, refused and asked for.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QTcpServer>
#include <filesystem>

#include "core/tests/TestSupport.h"
#include "mapcore/TileKey.h"
#include "mapcore/WebMercator.h"
#include "mapdraw/MapTilesRenderer.h"
#include "mapdraw/tests/MapTestSupport.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// One loader thread, so tiles are requested in queue order.
TMapRendererSettings OneLoader() {
  TMapRendererSettings s;
  s.LoaderCount = 1;
  return s;
}

// The view of most tests: zoom 5 around (50 N, 10 E) in a 768 x 456 image;
// its centre tile is (16, 10), 5 x 3 tiles are asked for, and the middles
// of tiles 15 .. 17 in rows 10 and 11 lie inside the image.
constexpr int kZoom = 5;
constexpr double kLat = 50.0, kLon = 10.0;
// At zoom 5 there are 32 tiles across: (10 + 180) / 360 * 32 = 16.9 gives x = 16, and 50 N maps to
// about 10.85, giving y = 10.
constexpr int kCx = 16, kCy = 10;

struct ManualClock {
  // The time point is shared, so a clock function handed to a renderer sees every later advance.
  std::shared_ptr<std::chrono::steady_clock::time_point> now =
      std::make_shared<std::chrono::steady_clock::time_point>();
  TMapSteadyClock fn() const {
    auto n = now;
    // Time starts at the clock's epoch and moves only through advance.
    return [n] { return *n; };
  }
  void advance(std::chrono::milliseconds d) { *now += d; }
};

// Each channel may differ by 12, enough for the error pictures, which are saved as lossy JPEG.
bool Near(QRgb a, QRgb b, int tolerance = 12) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

QByteArray Png(QColor c, int size = 256) {
  QImage img(size, size, QImage::Format_RGB32);
  img.fill(c);
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return bytes;
}

class RendererAgainstServer : public ::testing::Test {
 protected:
  void SetUp() override {
    server = StartPlainServer();
    ASSERT_NE(server, nullptr);
    // The cache folder is made before any renderer opens it.
    fs::create_directories(cache());
  }
  std::string cache() const { return (station.path() / "mapdata").string(); }

  std::unique_ptr<TMapTilesRenderer> Open(const std::string& tmpl, TMapRendererSettings s = {},
                                          std::shared_ptr<TMapNetworkParams> params = nullptr) {
    // Default settings here also get MakeRenderer's shorter 1500 ms transfer timeout.
    auto map = MakeRenderer(cache(), tmpl, "Test", s);
    if (params) map->SetNetworkParams(params);
    map->SetZoom(kZoom);
    map->SetLatLon(kLat, kLon);
    return map;
  }
  // The colour drawn in the middle of tile (x, y) of the view.
  static QRgb TileMiddle(TMapTilesRenderer& map, int x, int y) {
    double lon = 0, lat = 0;
    TileXYToLatLon(kZoom, x, y, lon, lat);
    int px = 0, py = 0;
    map.LatLonToPixelsXY(lat, lon, px, py);
    map.MainBufLock();
    // The tile's north-west corner plus 128 on each axis is the middle of a 256-pixel tile; the
    // pixel is read under the image's lock.
    const QRgb c = PixelAt(map.MainBuf(), px + 128, py + 128);
    map.MainBufUnLock();
    return c;
  }
  void PutErrorPicture(int code, QColor colour) {
    QImage img(256, 256, QImage::Format_RGB32);
    img.fill(colour);
    // Error pictures live in the cache folder as the code followed by .jpg, for example 404.jpg.
    ASSERT_TRUE(img.save(QString::fromStdString(cache() + "/" + std::to_string(code) + ".jpg")));
  }

  TempStationRoot station;
  std::unique_ptr<TTileServer> server;
};

TEST_F(RendererAgainstServer, EachPointLiesOnTheColourOfItsTile) {
  auto map = Open(server->UrlTemplate());
  ASSERT_TRUE(SettleMap(*map));
  map->PaintMap(false);
  for (double dLat : {-1.3, 0.0, 2.1, 4.4}) {
    for (double dLon : {-9.7, -3.0, 0.5, 6.2, 12.9}) {
      const double lat = kLat + dLat, lon = kLon + dLon;
      int px = 0, py = 0;
      map->LatLonToPixelsXY(lat, lon, px, py);
      // Points that fall outside the 768 x 456 image are skipped.
      if (px < 0 || py < 0 || px >= map->Width() || py >= map->Height()) continue;
      int tx = 0, ty = 0;
      LatLonToTileXY(kZoom, lon, lat, tx, ty);
      map->MainBufLock();
      const QRgb drawn = PixelAt(map->MainBuf(), px, py);
      map->MainBufUnLock();
      EXPECT_EQ(drawn, TTileServer::TileColour(kZoom, tx, ty) & 0xFFFFFF)
          << lat << " " << lon << " tile " << tx << "," << ty;
    }
  }
  // Fifteen: the 5 x 3 tiles of the view, each fetched once.
  EXPECT_EQ(map->Counters().Downloaded.load(), 15u);
  EXPECT_EQ(server->RequestCount(), 15u);
}

TEST_F(RendererAgainstServer, DownloadedTilesAreStoredAndShownOfflineAfterARestart) {
  {
    auto map = Open(server->UrlTemplate());
    ASSERT_TRUE(SettleMap(*map));
    // All 15 downloads are in the cache before the renderer closes.
    EXPECT_EQ(map->Cacher().NumEntries(), 15u);
  }  // the index is saved with the renderer
  server->ClearLog();
  auto params = std::make_shared<TMapNetworkParams>();
  params->SetOfflineMode(true);
  auto map = Open(server->UrlTemplate(), {}, params);
  ASSERT_TRUE(SettleMap(*map));
  map->PaintMap(false);
  // Offline, every tile comes from the stored cache and none from the server.
  EXPECT_EQ(server->RequestCount(), 0u);
  EXPECT_EQ(map->Counters().CacheHits.load(), 15u);
  EXPECT_EQ(TileMiddle(*map, kCx, kCy), TTileServer::TileColour(kZoom, kCx, kCy) & 0xFFFFFF);
}

TEST_F(RendererAgainstServer, ErrorTilesOrTheEnlargedParent) {
  PutErrorPicture(404, QColor(200, 30, 30));
  PutErrorPicture(403, QColor(30, 200, 30));
  PutErrorPicture(900, QColor(30, 30, 200));
  struct Case {
    const char* label;
    TTileReply reply;
    int x, y;
    bool parentCached;
    QRgb expected;
  };
  TTileReply r404{TTileReply::StatusCode, 404}, r403{TTileReply::StatusCode, 403},
      r500{TTileReply::StatusCode, 500}, r302{TTileReply::Redirect};
  // The redirect points at another path on the same server.
  r302.Location = "http://127.0.0.1:" + std::to_string(server->Port()) + "/elsewhere.png";
  const QRgb parent = qRgb(240, 200, 40);
  const Case cases[] = {
      {"404", r404, 15, 10, false, qRgb(200, 30, 30)},
      {"404 with the parent cached", r404, 16, 10, true, parent},
      {"403", r403, 17, 10, false, qRgb(30, 200, 30)},
      {"403 with the parent cached", r403, 15, 11, true, parent},
      {"500", r500, 16, 11, false, qRgb(30, 30, 200)},
      {"302 shows 404", r302, 17, 11, false, qRgb(200, 30, 30)},
      {"no tile", {TTileReply::NoTile}, 16, 10, false, qRgb(200, 30, 30)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The source's three cache files are removed so each case starts with an empty cache.
    fs::remove(cache() + "/Test.ind");
    fs::remove(cache() + "/Test.inb");
    fs::remove(cache() + "/Test.dat");
    server->ClearLog();
    const std::string path = TTileServer::TilePath(kZoom, c.x, c.y);
    server->Script(path, c.reply);
    auto map = Open(server->UrlTemplate());
    if (c.parentCached) {
      // Waits for the cache to be loaded before writing into it.
      ASSERT_TRUE(map->Cacher().WaitLoaded(10s));
      const QByteArray png = Png(QColor(parent));
      // The parent is the tile one zoom up at half the coordinates: (16, 10) at zoom 5 has parent
      // (8, 5) at zoom 4.
      ASSERT_TRUE(map->Cacher().CacheWriteNew(
          XYZ2Key(c.x / 2, c.y / 2, kZoom - 1),
          std::string_view(png.constData(), static_cast<std::size_t>(png.size()))));
    }
    ASSERT_TRUE(SettleMap(*map));
    map->PaintMap(false);
    EXPECT_TRUE(Near(TileMiddle(*map, c.x, c.y), c.expected))
        << std::hex << TileMiddle(*map, c.x, c.y);
    // These replies are asked for once only, unlike the HTML reply below.
    EXPECT_EQ(server->RequestsFor(path), 1u);
    // Error tiles are never stored; the next run asks again.
    std::string out;
    EXPECT_FALSE(map->Cacher().CacheRead(XYZ2Key(c.x, c.y, kZoom), out));
    // The path is put back to a normal tile, so a later case on the same tile starts from it.
    server->Script(path, {TTileReply::Tile});
  }
  EXPECT_EQ(server->RequestsFor("/elsewhere.png"), 0u);  // a redirect is never followed
}

TEST_F(RendererAgainstServer, AnHtmlReplyIsTriedEightTimesThenDropped) {
  const std::string path = TTileServer::TilePath(kZoom, kCx, kCy);
  server->Script(path, {TTileReply::Html});
  auto map = Open(server->UrlTemplate());
  ASSERT_TRUE(SettleMap(*map));
  // The same tile is requested 8 times, each reply counted as not an image, and then dropped once.
  EXPECT_EQ(server->RequestsFor(path), 8u);
  EXPECT_EQ(map->Counters().Dropped.load(), 1u);
  EXPECT_EQ(map->Counters().NotImages.load(), 8u);
  // Nothing was drawn there: the image keeps its first content.
  map->PaintMap(false);
  // 0xDADADA is what the image holds where no tile was drawn.
  EXPECT_EQ(TileMiddle(*map, kCx, kCy), 0xDADADAu);
  // Repaints within its wait do not ask for it again.
  map->SetMainBufNeedRepaint();
  ASSERT_TRUE(SettleMap(*map));
  EXPECT_EQ(server->RequestsFor(path), 8u);
}

TEST_F(RendererAgainstServer, BombsOversizeAndWrongSizesAreNeverDrawn) {
  PutErrorPicture(900, QColor(30, 30, 200));
  const struct {
    int x, y;
    TTileReply reply;
  } refused[] = {{15, 10, {TTileReply::Bomb}},
                 {16, 10, {TTileReply::Oversized}},
                 {16, 11, {TTileReply::OversizedDeclared}}};
  // Each refused reply sits on its own tile of the view.
  for (const auto& r : refused) server->Script(TTileServer::TilePath(kZoom, r.x, r.y), r.reply);
  server->Script(TTileServer::TilePath(kZoom, 17, 10), {TTileReply::WrongSize});
  auto map = Open(server->UrlTemplate());
  ASSERT_TRUE(SettleMap(*map));
  map->PaintMap(false);
  std::string out;
  for (const auto& r : refused) {
    // Each refused body is shown with the 900 error picture.
    EXPECT_TRUE(Near(TileMiddle(*map, r.x, r.y), qRgb(30, 30, 200))) << r.x << "," << r.y;
    EXPECT_EQ(server->RequestsFor(TTileServer::TilePath(kZoom, r.x, r.y)), 1u);
    EXPECT_FALSE(map->Cacher().CacheRead(XYZ2Key(r.x, r.y, kZoom), out));
  }
  // Only the three refused bodies count; the wrong-size tile is not among them.
  EXPECT_EQ(map->Counters().RefusedBodies.load(), 3u);
  // The 200-pixel tile is a picture (and stored as such) but is never
  // drawn, and not asked for again while it is in memory.
  EXPECT_EQ(TileMiddle(*map, 17, 10), 0xDADADAu);
  map->SetMainBufNeedRepaint();
  ASSERT_TRUE(SettleMap(*map));
  EXPECT_EQ(server->RequestsFor(TTileServer::TilePath(kZoom, 17, 10)), 1u);
  EXPECT_EQ(TileMiddle(*map, 17, 10), 0xDADADAu);
}

TEST_F(RendererAgainstServer, MirrorsTakeTurnsStartingWithTheSecond) {
  const std::string base = "http://127.0.0.1:" + std::to_string(server->Port());
  // One loader, so the three tiles go out in queue order and the mirror rotation can be seen.
  auto map = std::make_unique<TMapTilesRenderer>(OneLoader());
  map->SetCachePath(cache());
  TTileSource* src = map->AddTileSrc("Mirrors", {base + "/a/<Z>/<X>/<Y>.png"}, 18, 256);
  ASSERT_NE(src, nullptr);
  src->AddUrlSrc(base + "/b/<Z>/<X>/<Y>.png");
  src->AddUrlSrc(base + "/c/<Z>/<X>/<Y>.png");
  map->SetTileSrc(0);
  // Three tiles of one row, asked for west to east.
  map->LoadSquareTiles(10, 0, 10, 3 * 360.0 / 8 - 1, 3, 3);
  map->WakeLoaders();
  ASSERT_TRUE(WaitUntil([&] { return map->LoadingQueueLength() == 0; }));
  int tx = 0, ty = 0;
  LatLonToTileXY(3, 0, 10, tx, ty);
  // The first tile goes to the second URL (b), the next to the third (c), the last back to the
  // first (a).
  EXPECT_EQ(server->RequestsFor("/b/3/" + std::to_string(tx) + "/" + std::to_string(ty) + ".png"),
            1u);
  EXPECT_EQ(
      server->RequestsFor("/c/3/" + std::to_string(tx + 1) + "/" + std::to_string(ty) + ".png"),
      1u);
  EXPECT_EQ(
      server->RequestsFor("/a/3/" + std::to_string(tx + 2) + "/" + std::to_string(ty) + ".png"),
      1u);
}

TEST_F(RendererAgainstServer, OfflineSendsNothing) {
  PutErrorPicture(991, QColor(120, 120, 240));
  // The parent of (16, 10) is cached; nothing else is.
  auto params = std::make_shared<TMapNetworkParams>();
  params->SetOfflineMode(true);
  auto map = Open(server->UrlTemplate(), {}, params);
  ASSERT_TRUE(map->Cacher().WaitLoaded(10s));
  const QByteArray png = Png(QColor(250, 120, 10));
  ASSERT_TRUE(map->Cacher().CacheWriteNew(XYZ2Key(kCx / 2, kCy / 2, kZoom - 1),
                                          std::string_view(png.constData(), png.size())));
  ASSERT_TRUE(SettleMap(*map));
  map->PaintMap(false);
  EXPECT_EQ(server->RequestCount(), 0u);
  // Not even a request is counted; tiles come only from the cache or as error pictures.
  EXPECT_EQ(map->Counters().Requests.load(), 0u);
  EXPECT_TRUE(Near(TileMiddle(*map, kCx, kCy), qRgb(250, 120, 10)));
  // The west neighbour (15, 10) has parent (7, 5), which is not cached, so the 991 picture is
  // shown.
  EXPECT_TRUE(Near(TileMiddle(*map, kCx - 1, kCy), qRgb(120, 120, 240)));
  // The enlarged parent serves all four of its children.
  EXPECT_EQ(map->Counters().Stretched.load(), 4u);
}

TEST_F(RendererAgainstServer, ARefusedPortKeepsCachedTilesAndBoundsTheRequests) {
  {
    auto map = Open(server->UrlTemplate());
    map->Resize(480, 200);  // 3 x 3 tiles around the centre, stored
    ASSERT_TRUE(SettleMap(*map));
  }
  QTcpServer probe;
  // A port the system has just handed out is closed again, so connections to it are refused.
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  const std::string dead =
      "http://127.0.0.1:" + std::to_string(probe.serverPort()) + "/<Z>/<X>/<Y>.png";
  probe.close();
  ManualClock clock;
  TMapRendererSettings s;
  // The renderer's waits run on the manual clock, so they end only when the test advances it.
  s.Clock = clock.fn();
  auto map = Open(dead, s);
  // 7 x 3 = 21 tiles, minus the 9 stored earlier, leaves 12.
  map->Resize(1200, 456);  // 7 x 3 tiles: 12 not in the cache
  ASSERT_TRUE(SettleMap(*map));
  map->PaintMap(false);
  // The stored centre tile is still drawn although its server is gone.
  EXPECT_EQ(TileMiddle(*map, kCx, kCy), TTileServer::TileColour(kZoom, kCx, kCy) & 0xFFFFFF);
  const auto first = map->Counters().Requests.load();
  // Each of the 12 missing tiles is tried kTileAttempts times and then dropped.
  EXPECT_EQ(first, 12u * kTileAttempts);
  EXPECT_EQ(map->Counters().Dropped.load(), 12u);
  // While the tiles wait, repaints send nothing.
  for (int i = 0; i < 3; ++i) {
    map->SetMainBufNeedRepaint();
    ASSERT_TRUE(SettleMap(*map));
  }
  EXPECT_EQ(map->Counters().Requests.load(), first);
  // At least one skip for each waiting tile.
  EXPECT_GE(map->Counters().BackoffSkips.load(), 12u);
  // Once the wait is over they are asked for again, once each round.
  clock.advance(15s);
  map->SetMainBufNeedRepaint();
  ASSERT_TRUE(SettleMap(*map));
  // One more full round of attempts for each of the 12 tiles doubles the count.
  EXPECT_EQ(map->Counters().Requests.load(), 2 * first);
}

TEST_F(RendererAgainstServer, ThroughTheProxyWithCredentials) {
  TTileServer::TOptions o;
  o.ProxyMode = true;
  o.ProxyUser = "u";
  o.ProxyPassword = "p";
  auto proxy = StartPlainServer(o);
  ASSERT_NE(proxy, nullptr);
  auto params = std::make_shared<TMapNetworkParams>();
  params->SetProxyActive(true);
  params->SetProxyHost("127.0.0.1");
  params->SetProxyPort(proxy->Port());
  params->SetProxyUserName("u");
  params->SetProxyPassword("p");
  // A .invalid host name never resolves, so tiles can arrive only through the proxy.
  auto map = Open("http://tiles.invalid/<Z>/<X>/<Y>.png", {}, params);
  ASSERT_TRUE(SettleMap(*map));
  EXPECT_EQ(map->Counters().Downloaded.load(), 15u);
  // The plain server on its own port sees no request.
  EXPECT_EQ(server->RequestCount(), 0u);
  // At least 15 proxy requests, one for each tile of the view.
  EXPECT_GE(proxy->RequestCount(), 15u);
}

}  // namespace
