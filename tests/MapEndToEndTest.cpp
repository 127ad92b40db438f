// SPDX-License-Identifier: GPL-3.0-or-later
// A sounding through the station and onto the map: zmeteo simulates and
// decodes a flight, which is then replayed record by record into the data
// collector while the map page (its control, renderer and loaders) shows
// it over the test tile server. The track, the station and the sonde must
// be on the screen, over tiles from the server.
#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <fstream>

#include "core/GlobalVars.h"
#include "core/Options.h"
#include "core/tests/TestSupport.h"
#include "files/FlightFile.h"
#include "flight/DataCollector.h"
#include "mapcontrol/MapIcon.h"
#include "mapcore/WebMercator.h"
#include "mapdraw/tests/MapTestSupport.h"
#include "mappageview/MapPageView.h"
#include "tests/ProcessRunner.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int kFlightSeconds = 300;
constexpr QRgb kStationColour = 0xFF00FF;  // the test's own icon pictures
constexpr QRgb kProbeColour = 0x00FFFF;

class MapEndToEnd : public ::testing::Test {
 protected:
  int Run(const std::vector<std::string>& args) {
    ChildProcess p(BuiltProgram("zmeteo"), args, root.path() / "zmeteo.out");
    auto r = p.Wait(300s);
    return r && r->exited ? r->code : -1;
  }
  TempStationRoot root;
};

TEST_F(MapEndToEnd, AReplayedFlightShowsTrackStationAndSonde) {
  const std::string rec = (root.path() / "sim.zmsl").string();
  const std::string zmdf = (root.path() / "flight.zmdf").string();
  ASSERT_EQ(
      Run({"simulate", "-o", rec, "--seconds", std::to_string(kFlightSeconds), "--ebn0", "20"}), 0);
  ASSERT_EQ(Run({"decode", rec, "-o", zmdf, "--root", root.path().string()}), 0);
  TMeteoDataRecords decoded;
  ASSERT_TRUE(FileImportMDRfromZMDF(decoded, zmdf, false));
  ASSERT_GT(decoded.Count(), 100);

  auto server = StartPlainServer();
  ASSERT_NE(server, nullptr);
  fs::create_directories(root.path() / "mapdata");
  std::ofstream(root.path() / "mapdata" / "sources.ini")
      << "[source1]\nname=Test tiles\nurl=" << server->UrlTemplate() << "\nsize=256\nmaxz=18\n";
  for (const auto& [name, colour] :
       {std::pair{"Station.png", kStationColour}, std::pair{"Probe.png", kProbeColour}}) {
    QImage pin(12, 16, QImage::Format_ARGB32);
    pin.fill(QColor::fromRgb(colour));
    ASSERT_TRUE(pin.save(QString::fromStdString((root.path() / "mapdata" / name).string())));
  }
  TOptions options("meteo");
  options.setint("$map.tilesrc", 0);
  TMeteoDataCollector collector{TDataCollectorLinks{}};
  ScopedGlobal stationStill(gmapstationchanged, false);
  {
    TSafeLock l(collector.Data.RecordLock());
    collector.Data.FStation = decoded.FStation;
  }
  TMapPageContext ctx;
  ctx.Options = &options;
  ctx.Collector = &collector;
  ctx.StationRoot = root.path();
  TMapPageView page(ctx);
  page.resize(800, 600);
  page.show();
  ASSERT_TRUE(page.MapGuiInitialize());
  TGUITiledMapRenderer* map = page.Map();
  map->SetMapZoom(13);

  // The replay: records arrive a few at a time, the page refreshes and the
  // map ticks in between, as with the window's timers.
  for (int i = 0; i < decoded.Count(); i += 7) {
    for (int k = i; k < std::min(i + 7, decoded.Count()); ++k)
      collector.Data.AddElemData(decoded.Data[static_cast<std::size_t>(k)]);
    page.Refresh(i == 0);
    map->tick();
  }
  ASSERT_TRUE(WaitUntil([&] {
    map->tick();
    return map->LoadingQueueSize() == 0 && !map->Renderer().MainBufNeedRepaint();
  }));
  map->tick();

  const int n = decoded.Count();
  EXPECT_EQ(map->PolyLine(0).PointsCount(), n - 1);
  EXPECT_GT(server->RequestCount(), 0u);
  const QImage& screen = map->BufCanvas();
  // The station and the sonde, each on its own position.
  const QRect station = page.StationIcon()->guirect;
  const QRect probe = page.ProbeIcon()->guirect;
  ASSERT_TRUE(screen.rect().contains(station.center())) << "station out of view";
  ASSERT_TRUE(screen.rect().contains(probe.center())) << "sonde out of view";
  EXPECT_EQ(screen.pixel(station.center()) & 0xFFFFFF, kStationColour);
  EXPECT_EQ(screen.pixel(probe.center()) & 0xFFFFFF, kProbeColour);
  const QPoint probeAt =
      map->ToControl(decoded.Data[n - 2].Latitude, decoded.Data[n - 2].Longitude);
  EXPECT_EQ(probe.left() + probe.width() / 2, probeAt.x());
  EXPECT_EQ(probe.bottom() + 1, probeAt.y());
  // The track: its line colour along the way, between station and sonde.
  int trackPixels = 0;
  for (int i = n / 4; i < n - 2; i += 5) {
    const QPoint p = map->ToControl(decoded.Data[i].Latitude, decoded.Data[i].Longitude);
    if (screen.rect().contains(p) && (screen.pixel(p) & 0xFFFFFF) == 0x50FF45u) ++trackPixels;
  }
  EXPECT_GT(trackPixels, 5);
  // Tiles from the server under it all, in a corner away from the overlays.
  const QPoint corner(map->width() - 5, map->height() - 5);
  double lat = 0, lon = 0;
  const QPoint ov = map->Overscan();
  map->Renderer().GetLatLonFromPixelXY(corner.x() + ov.x(), corner.y() + ov.y(), lat, lon);
  int tx = 0, ty = 0;
  LatLonToTileXY(13, lon, lat, tx, ty);
  EXPECT_EQ(screen.pixel(corner) & 0xFFFFFF, TTileServer::TileColour(13, tx, ty) & 0xFFFFFF);
}

}  // namespace
