// SPDX-License-Identifier: GPL-3.0-or-later
// The map page through the real classes: control, renderer, loaders,
// options and the data collector, against the test tile server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <filesystem>
#include <fstream>

#include "core/GlobalVars.h"
#include "core/Options.h"
#include "core/tests/TestSupport.h"
#include "flight/DataCollector.h"
#include "mapcontrol/MapIcon.h"
#include "mapdraw/tests/MapTestSupport.h"
#include "mappageview/MapPageView.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The time lives behind a shared pointer, so the function given to the page keeps seeing later
// calls to advance. It starts one hour past the clock's epoch.
struct ManualClock {
  std::shared_ptr<std::chrono::steady_clock::time_point> now =
      std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::hours(1));
  TMapSteadyClock fn() const {
    auto n = now;
    return [n] { return *n; };
  }
  void advance(std::chrono::milliseconds d) { *now += d; }
};

// A packet with only position and time set; every other field stays zero.
zpUniPacket At(double lat, double lon, double t) {
  zpUniPacket p{};
  p.Latitude = lat;
  p.Longitude = lon;
  p.SRC.SpecTime = t;
  return p;
}

class MapPageTest : public ::testing::Test {
 protected:
  // The local tile server backs two sources from sources.ini: "Plain" with maximum zoom 18 and
  // "Second" with maximum zoom 16. Small red and blue images stand in the station folder as the
  // station and sonde pins, so MapDataFile finds them there. The station is placed at 59.9, 30.3.
  void SetUp() override {
    server = StartPlainServer();
    ASSERT_NE(server, nullptr);
    fs::create_directories(station.path() / "mapdata");
    std::ofstream(station.path() / "mapdata" / "sources.ini")
        << "; test sources\n[source1]\nname=Plain\nurl=" << server->UrlTemplate()
        << "\nsize=256\nmaxz=18\n[source2]\nname=Second\nurl=" << server->UrlTemplate()
        << "\nsize=256\nmaxz=16\n";
    QImage pin(20, 30, QImage::Format_ARGB32);
    pin.fill(Qt::red);
    pin.save(QString::fromStdString((station.path() / "mapdata" / "Station.png").string()));
    pin.fill(Qt::blue);
    pin.save(QString::fromStdString((station.path() / "mapdata" / "Probe.png").string()));
    options = std::make_unique<TOptions>("meteo");
    collector = std::make_unique<TMeteoDataCollector>(TDataCollectorLinks{});
    {
      TSafeLock l(collector->Data.RecordLock());
      collector->Data.FStation.Latitude = 59.9;
      collector->Data.FStation.Longitude = 30.3;
    }
  }
  std::unique_ptr<TMapPageView> MakePage() {
    TMapPageContext ctx;
    ctx.Options = options.get();
    ctx.Collector = collector.get();
    ctx.StationRoot = station.path();
    ctx.Clock = clock.fn();
    auto page = std::make_unique<TMapPageView>(ctx);
    page->resize(640, 480);
    // The page is shown at 640×480 so the map gets that size; the follow test relies on a width of
    // 640.
    page->show();  // lays the map out over the whole page
    return page;
  }
  // k is the record count before each add, so record k lies at 59.9 + 0.001·k, 30.3 + 0.002·k with
  // time 100 + k. The first record therefore sits on the station.
  void AddRecords(int n) {
    for (int i = 0; i < n; ++i) {
      const int k = collector->Data.Count();
      collector->Data.AddElemData(At(59.9 + 0.001 * k, 30.3 + 0.002 * k, 100 + k));
    }
  }

  TempStationRoot station;
  std::unique_ptr<TTileServer> server;
  std::unique_ptr<TOptions> options;
  std::unique_ptr<TMeteoDataCollector> collector;
  ManualClock clock;
};

TEST_F(MapPageTest, InitializationSetsUpMapMenuIconsAndTrack) {
  // Option 1 selects "Second", whose maxz=16 lowers the design zoom of 17. Offline mode is set
  // before initialisation so that no tile request should go out.
  options->setint("$map.tilesrc", 1);
  options->setBoolean("map.followprobe", true);
  options->setBoolean("nw.offline", true);
  auto page = MakePage();
  ASSERT_TRUE(page->MapGuiInitialize());
  // An offline station is offline from the start: no request goes out.
  EXPECT_TRUE(page->NetworkParams()->OfflineMode());
  EXPECT_TRUE(page->OfflineAction()->isChecked());
  TGUITiledMapRenderer* map = page->Map();
  EXPECT_TRUE(map->Active());
  EXPECT_EQ(map->TileSources(), (QStringList{"Plain", "Second"}));
  EXPECT_EQ(map->TileSource(), 1);
  EXPECT_EQ(map->MapZoom(), 16);  // 17 at design, the source's limit
  EXPECT_EQ(map->PointViewMargin(), 60);
  EXPECT_EQ(map->imenu_backcolor(), 0xFF8000u);
  EXPECT_TRUE(page->FollowAction()->isChecked());
  EXPECT_NEAR(map->MapCenterLat(), 59.9, 1e-9);
  // The menu: the placeholder became the map types.
  const auto items = MenuItemsOf(page->MapMenu());
  // Follow, full screen, to station, offline, and the map-type submenu in fifth place, holding the
  // two sources.
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[4]->text(), QString::fromUtf8("Тип карты"));
  EXPECT_EQ(MenuItemsOf(items[4]->menu()).size(), 2u);
  // Picking a type stores it.
  MenuItemsOf(items[4]->menu())[0]->trigger();
  EXPECT_EQ(options->Getinteger("$map.tilesrc", -1), 0);
  // The icons: loaded, pins, the station on the station.
  ASSERT_NE(page->StationIcon(), nullptr);
  EXPECT_FALSE(page->StationIcon()->IsEmptyImage());
  EXPECT_FALSE(page->ProbeIcon()->IsEmptyImage());
  EXPECT_EQ(page->StationIcon()->DrawOffset(), miotBottomCenter);
  EXPECT_EQ(page->StationIcon()->Lat(), 59.9);
  // The track's style.
  {
    std::lock_guard l(map->Polylines().CSect);
    const TMapPolyline& track = *map->Polylines().Lines.at(0);
    EXPECT_EQ(track.DefBrushColor, 0xFF003000u);
    EXPECT_EQ(track.DefPenColor, 0xFF50FF45u);
    EXPECT_FLOAT_EQ(track.BackWidth, 4.6f);
    EXPECT_FLOAT_EQ(track.Width, 2.0f);
  }
  // The map is ticked until the loading queue is empty and the buffer no longer needs repainting.
  // The test then checks that the server saw no request at all.
  ASSERT_TRUE(WaitUntil([&] {
    map->tick();
    return map->LoadingQueueSize() == 0 && !map->Renderer().MainBufNeedRepaint();
  }));
  EXPECT_EQ(server->RequestCount(), 0u);
}

TEST_F(MapPageTest, TheTrackFollowsTheRecords) {
  auto page = MakePage();
  ASSERT_TRUE(page->MapGuiInitialize());
  auto track = page->Map()->PolyLine(0);
  // The test expects the track to hold one point fewer than there are records: 2 records give 1
  // point, 3 give 2, 4 give 3. With three records the sonde icon stands on record index 1.
  AddRecords(2);
  page->Refresh(false);
  EXPECT_EQ(track.PointsCount(), 1);
  AddRecords(1);
  page->Refresh(false);
  EXPECT_EQ(track.PointsCount(), 2);
  EXPECT_EQ(page->ProbeIcon()->Lat(), collector->Data.Data[1].Latitude);
  // Another flight: the track starts again.
  collector->ClearData();
  page->Refresh(false);
  EXPECT_EQ(track.PointsCount(), 0);
  EXPECT_FALSE(page->ProbeIcon()->isVisible());
  AddRecords(4);
  page->Refresh(false);
  EXPECT_EQ(track.PointsCount(), 3);
  EXPECT_TRUE(page->ProbeIcon()->isVisible());
}

TEST_F(MapPageTest, FollowingResumesFiveSecondsAfterTheLastDrag) {
  // Source 0 allows zoom 18, so the design zoom of 17 stays. With the station flag held false,
  // Refresh does not re-centre on the station and only following can move the map.
  options->setBoolean("map.followprobe", true);
  options->setint("$map.tilesrc", 0);
  ScopedGlobal stationStill(gmapstationchanged, false);
  auto page = MakePage();
  ASSERT_TRUE(page->MapGuiInitialize());
  TGUITiledMapRenderer* map = page->Map();
  map->tick();
  // The sonde far to the east, out of view.
  for (int k = 0; k < 3; ++k) collector->Data.AddElemData(At(59.9, 31.0 + k * 0.01, k));
  // The user drags.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(300, 200), QPointF(300, 200), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  // A press, a 10-pixel move and a release make one drag. That sets off OnMapMoveByUserMouse and
  // restarts the delayer at the current manual time.
  QApplication::sendEvent(map, &press);
  QMouseEvent move(QEvent::MouseMove, QPointF(310, 200), QPointF(310, 200), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(map, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(310, 200), QPointF(310, 200),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(map, &release);
  const double lon = map->MapCenterLon();
  // At 4900 ms after the drag the pause still holds, so the centre must not change.
  clock.advance(4900ms);
  page->Refresh(false);
  for (int i = 0; i < 5; ++i) map->tick();
  EXPECT_EQ(map->MapCenterLon(), lon);
  // The extra 100 ms brings it to 5000 ms, where following resumes and the centre moves east.
  clock.advance(100ms);
  page->Refresh(false);
  for (int i = 0; i < 10; ++i) map->tick();
  EXPECT_GT(map->MapCenterLon(), lon);
  ASSERT_EQ(map->width(), 640);
  // The sonde shown at longitude 31.01 must end up just inside the right margin of 60 pixels. With
  // a width of 640, its x must be between 577 and 580.
  const QPoint probe = map->ToControl(59.9, 31.01);
  EXPECT_LE(probe.x(), map->width() - 60);
  EXPECT_GE(probe.x(), map->width() - 62 - 1);
}

TEST_F(MapPageTest, FullScreenAndBack) {
  auto page = MakePage();
  ASSERT_TRUE(page->MapGuiInitialize());
  TGUITiledMapRenderer* map = page->Map();
  const double lat = map->MapCenterLat();
  // trigger() emits triggered with the item checked, just as a click in the menu does, and so
  // reaches SetFullScreen(true).
  page->FullScreenAction()->trigger();  // as the menu does
  ASSERT_TRUE(page->IsFullScreen());
  EXPECT_TRUE(page->FullScreenAction()->isChecked());
  EXPECT_EQ(map->parentWidget(), page->FullScreenWindow());
  EXPECT_EQ(map->MapCenterLat(), lat);
  QScreen* screen = page->FullScreenWindow()->screen();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(page->FullScreenWindow()->geometry(), screen->geometry());
  // Moved away: the next check puts it back over its screen.
  page->FullScreenWindow()->setGeometry(10, 10, 100, 100);
  page->CheckFullScreenGeometry();
  EXPECT_EQ(page->FullScreenWindow()->geometry(), screen->geometry());
  // Closing the window gives the map back and unchecks the item.
  page->FullScreenWindow()->close();
  EXPECT_FALSE(page->IsFullScreen());
  EXPECT_FALSE(page->FullScreenAction()->isChecked());
  EXPECT_EQ(map->parentWidget(), page.get());
  // And the menu item again, both ways.
  page->FullScreenAction()->trigger();
  EXPECT_TRUE(page->IsFullScreen());
  page->FullScreenAction()->trigger();
  EXPECT_FALSE(page->IsFullScreen());
  EXPECT_EQ(map->parentWidget(), page.get());
}

TEST_F(MapPageTest, OfflineIsWrittenOnTheUsersClickOnly) {
  auto page = MakePage();
  ASSERT_TRUE(page->MapGuiInitialize());
  // The option is changed behind the page's back. The reload must mark the item without writing
  // anything, and only the simulated click below may write the option.
  options->setBoolean("nw.offline", true);
  page->LoadNetworkParams();
  EXPECT_TRUE(page->OfflineAction()->isChecked());
  EXPECT_TRUE(page->NetworkParams()->OfflineMode());
  page->OfflineAction()->trigger();  // the user clicks
  EXPECT_FALSE(options->getBoolean("nw.offline"));
  EXPECT_FALSE(page->NetworkParams()->OfflineMode());
  EXPECT_FALSE(page->OfflineAction()->isChecked());
}

TEST_F(MapPageTest, TheStationMovedAndTheMapFollows) {
  auto page = MakePage();
  ASSERT_TRUE(page->MapGuiInitialize());
  {
    TSafeLock l(collector->Data.RecordLock());
    collector->Data.FStation.Latitude = 55.75;
    collector->Data.FStation.Longitude = 37.62;
  }
  // The global flag is raised as if the station had moved. Refresh must re-centre on the new
  // station and clear the flag; the test also checks that the station icon's longitude follows.
  ScopedGlobal moved(gmapstationchanged, true);
  page->Refresh(false);
  EXPECT_NEAR(page->Map()->MapCenterLat(), 55.75, 1e-9);
  EXPECT_EQ(page->StationIcon()->Lon(), 37.62);
  EXPECT_FALSE(gmapstationchanged.load());
}

}  // namespace
