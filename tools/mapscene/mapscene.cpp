// SPDX-License-Identifier: GPL-3.0-or-later
// mapscene: the scene "map" for a look on a real display (scripts/map-scene.sh
// runs it under Xvfb). The map page of the station over the test tile
// server, with a two-hour track drifting from the station, is shown, left
// until its tiles are in, and saved as a picture.
//   mapscene [--out FILE.png]
// Exit status 0 when the picture was written with every tile loaded.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <fstream>
#include <iostream>

#include "core/Options.h"
#include "core/StationPaths.h"
#include "flight/DataCollector.h"
#include "mappageview/MapPageView.h"
#include "tilesrv/TileServer.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::string out = "map-scene.png";
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--out") out = argv[++i];

  QTemporaryDir root;
  if (!root.isValid()) return 1;
  const std::filesystem::path station = root.path().toStdString();
  std::filesystem::create_directories(station / "zmetsysdata");
  std::filesystem::create_directories(station / "mapdata");
  SetStationRoot(station);

  TTileServer server;
  if (!server.Start()) {
    std::cerr << "mapscene: the tile server did not start\n";
    return 1;
  }
  std::ofstream(station / "mapdata" / "sources.ini")
      << "[source1]\nname=Test tiles\nurl=" << server.UrlTemplate()
      << "\nsize=256\nmaxz=18\n[source2]\nname=Test tiles again\nurl=" << server.UrlTemplate()
      << "\nsize=256\nmaxz=18\n";

  TOptions options("meteo");
  options.setint("$map.tilesrc", 0);
  options.setBoolean("map.followprobe", true);
  TMeteoDataCollector collector{TDataCollectorLinks{}};
  {
    TSafeLock l(collector.Data.RecordLock());
    collector.Data.FStation.Latitude = 59.94;
    collector.Data.FStation.Longitude = 30.31;
  }
  // Two hours at one record a second, drifting north-east in loops.
  for (int i = 0; i < 7200; ++i) {
    zpUniPacket p{};
    const double t = i / 7200.0;
    p.Latitude = 59.94 + 0.12 * t + 0.004 * std::sin(i / 300.0);
    p.Longitude = 30.31 + 0.45 * t + 0.008 * std::cos(i / 300.0) - 0.008;
    p.SRC.SpecTime = 36000 + i;
    collector.Data.AddElemData(p);
  }

  TMapPageContext ctx;
  ctx.Options = &options;
  ctx.Collector = &collector;
  TMapPageView page(ctx);
  page.setWindowTitle("ZaldekMeteo map");
  page.resize(1024, 640);
  page.show();
  if (!page.MapGuiInitialize()) return 1;
  page.Map()->SetMapZoom(10);
  page.PositionOnStation();
  page.Refresh(true);

  int status = 1;
  int rounds = 0;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    TGUITiledMapRenderer* map = page.Map();
    const bool settled = map->LoadingQueueSize() == 0 && !map->Renderer().MainBufNeedRepaint();
    if ((settled && rounds > 10) || ++rounds > 1000) {
      poll.stop();
      map->tick();
      status = settled && page.grab().save(QString::fromStdString(out)) ? 0 : 1;
      std::cout << "mapscene: " << (status == 0 ? "wrote " : "failed, ") << out << " ("
                << server.RequestCount() << " tile requests)" << std::endl;
      app.quit();
    }
  });
  poll.start(20);
  app.exec();
  return status;
}
