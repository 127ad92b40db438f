// SPDX-License-Identifier: GPL-3.0-or-later
// The map's hot paths: a look-up in a 10 000-tile index, a tile read from a
// disk cache of that size, saving and loading that index, a repaint of a
// 1280 x 1024 map from tiles in memory, and the control's rebuild with a
// 7 200-point track (a two-hour sounding at one record per second).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>

#include "core/StationPaths.h"
#include "mapcontrol/GUITiledMapRenderer.h"
#include "mapcore/AATree.h"
#include "mapcore/TileKey.h"
#include "mapcore/TilesCacher.h"
#include "mapcore/WebMercator.h"
#include "mapdraw/MapTilesRenderer.h"

namespace fs = std::filesystem;

namespace {

// Size of the tile index and the disk cache in every benchmark below.
constexpr int kTiles = 10000;

// Builds keys for a 100 x 100 square of zoom-14 tiles, x 1000..1099 and y 2000..2099 (i = 250
// gives x 1050, y 2002). A fixed seed shuffles them, so inserts and look-ups come in the same
// scattered order on every run.
std::vector<std::int64_t> TileKeys() {
  std::vector<std::int64_t> keys;
  for (int i = 0; i < kTiles; ++i) keys.push_back(XYZ2Key(1000 + i % 100, 2000 + i / 100, 14));
  std::shuffle(keys.begin(), keys.end(), std::mt19937(1));
  return keys;
}

// Each key is stored with its place in the shuffled list as value. Look-ups then walk the same
// list, and the modulo wraps the index so any iteration count stays inside it.
void BM_IndexFind(benchmark::State& state) {
  TAATree tree;
  const auto keys = TileKeys();
  for (std::size_t i = 0; i < keys.size(); ++i) tree.Insert(keys[i], static_cast<std::int64_t>(i));
  std::size_t i = 0;
  for (auto _ : state) {
    std::int64_t v = 0;
    benchmark::DoNotOptimize(tree.Find(keys[i++ % keys.size()], v));
  }
}
BENCHMARK(BM_IndexFind);

// Argument 0 times saving the whole tree to a fresh string stream. Argument 1 times loading the
// bytes saved once before the loop into a new tree, so every load starts from an empty tree.
void BM_IndexSaveLoad(benchmark::State& state) {
  TAATree tree;
  for (std::int64_t k : TileKeys()) tree.Insert(k, k);
  const bool save = state.range(0) == 0;
  std::ostringstream saved;
  tree.SaveToStream(&saved);
  const std::string bytes = saved.str();
  for (auto _ : state) {
    if (save) {
      std::ostringstream out;
      benchmark::DoNotOptimize(tree.SaveToStream(&out));
    } else {
      TAATree loaded;
      std::istringstream in(bytes);
      benchmark::DoNotOptimize(loaded.LoadFromStream(&in));
    }
  }
  state.SetLabel(save ? "save" : "load (with the checks)");
}
BENCHMARK(BM_IndexSaveLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CacheRead(benchmark::State& state) {
  // The process id in the name keeps two runs at once out of each other's cache. The directory is
  // removed after the loop.
  const fs::path dir = fs::temp_directory_path() / ("zm-mapbench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const auto keys = TileKeys();
  {
    TTilesCacher c;
    c.SetCacheRoot(dir.string());
    c.SetCacheName("bench");
    c.WaitLoaded(std::chrono::seconds(10));
    std::string tile(12000, 'x');  // a typical PNG tile's size
    for (std::int64_t k : keys) c.CacheWriteNew(k, tile);
  }
  TTilesCacher c;
  c.SetCacheRoot(dir.string());
  c.SetCacheName("bench");
  c.WaitLoaded(std::chrono::seconds(10));
  std::size_t i = 0;
  std::string out;
  for (auto _ : state) {
    out.clear();
    // The output string is cleared before each read, so every iteration starts with an empty
    // buffer.
    benchmark::DoNotOptimize(c.CacheRead(keys[i++ % keys.size()], out));
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_CacheRead);

// The quiet-minute save as the cacher does it: to a temporary file, synced,
// rotated and renamed (one new tile before each, so that there is a change).
void BM_CacheIndexSaveToDisk(benchmark::State& state) {
  // Only SaveData(true) is timed. Writing the extra key runs with timing paused, so there is a
  // change for every save to write out.
  const fs::path dir = fs::temp_directory_path() / ("zm-mapbench-save-" + std::to_string(getpid()));
  fs::create_directories(dir);
  {
    TTilesCacher c;
    c.SetCacheRoot(dir.string());
    c.SetCacheName("bench");
    c.WaitLoaded(std::chrono::seconds(10));
    const auto keys = TileKeys();
    for (std::int64_t k : keys) c.CacheWriteNew(k, "t");
    std::int64_t extra = 1;
    for (auto _ : state) {
      state.PauseTiming();
      c.CacheWriteNew(extra++, "t");
      state.ResumeTiming();
      c.SaveData(true);
    }
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_CacheIndexSaveToDisk)->Unit(benchmark::kMillisecond);

// A renderer whose memory holds every tile of the view.
std::unique_ptr<TMapTilesRenderer> MapFromMemory(int width, int height) {
  auto params = std::make_shared<TMapNetworkParams>();
  // The parameters are set offline, and the source points at the loopback address.
  params->SetOfflineMode(true);
  TMapRendererSettings s;
  s.LoaderCount = 1;
  auto map = std::make_unique<TMapTilesRenderer>(s);
  map->SetNetworkParams(params);
  map->AddTileSrc("bench", {"http://127.0.0.1:9/<Z>/<X>/<Y>.png"}, 18, 256);
  map->SetTileSrc(0);
  map->Resize(width, height);
  map->SetZoom(12);
  map->SetLatLon(59.9, 30.3);
  map->PaintMap(true);
  int tx = 0, ty = 0;
  LatLonToTileXY(12, 30.3, 59.9, tx, ty);
  // Puts an 11 x 11 block of zoom-12 tiles, 121 in all, around the computed centre tile. At 256 px
  // that is 2 816 px square, more than the 1 280 x 1 024 view.
  for (int x = tx - 5; x <= tx + 5; ++x)
    for (int y = ty - 5; y <= ty + 5; ++y) {
      TTile t;
      t.X = x;
      t.Y = y;
      t.Z = 12;
      t.BitMap = QImage(256, 256, QImage::Format_RGB32);
      // The fill colour is derived from x and y, so each tile in the block gets its own fill.
      t.BitMap.fill(QColor::fromRgb(static_cast<QRgb>(x * 7919 + y * 104729)));
      map->Loaded().AddTileAndReplaceIfMax(t);
    }
  return map;
}

void BM_PaintMapFromMemory(benchmark::State& state) {
  auto map = MapFromMemory(1280, 1024);
  // Each iteration repaints with PaintMap(false), whereas the set-up above painted once with true.
  for (auto _ : state) map->PaintMap(false);
}
BENCHMARK(BM_PaintMapFromMemory)->Unit(benchmark::kMillisecond);

void BM_ControlRebuildWithTrack(benchmark::State& state) {
  TGUITiledMapRenderer control;
  auto params = std::make_shared<TMapNetworkParams>();
  params->SetOfflineMode(true);
  control.SetNetworkParams(params);
  control.AddTileSrc("bench", {"http://127.0.0.1:9/<Z>/<X>/<Y>.png"}, 18, 256);
  control.SetTileSource(0);
  control.resize(1024, 768);
  control.SetMapZoom(9);
  control.SetMapCenter(59.9, 30.3);
  control.SetActive(true);
  // One tick before the track is added keeps the control's first set-up out of the timed loop.
  control.tick();
  auto track = control.PolyLine(0);
  track.MakeIndexValid();
  track.DefValues(0xFF003000, 0xFF50FF45, 4.6f, 2.0f);
  // Two hours: 7 200 points drifting 100 km east and 40 km north in spirals.
  for (int i = 0; i < 7200; ++i) {
    // t runs from 0 to 1 over the track, giving 0.36° of latitude and 1.8° of longitude in all. At
    // 59.9° north that is about 40 km and 100 km. The sine and cosine add loops with a period of
    // about 377 points.
    const double t = i / 7200.0;
    track.AddPoint(59.9 + 0.36 * t + 0.01 * std::sin(i / 60.0),
                   30.3 + 1.8 * t + 0.02 * std::cos(i / 60.0), 0, kMapDefaultColor,
                   kMapDefaultColor, kMapDefaultColor, 0, 0);
  }
  for (auto _ : state) {
    // Marking for rebuild before each tick makes every iteration rebuild the track, not just
    // repaint it.
    control.MarkForRebuild();
    control.tick();
  }
}
BENCHMARK(BM_ControlRebuildWithTrack)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The offscreen platform is chosen only when none is set, so the benchmarks run without a
  // display. The station root in the temporary directory, with its zmetsysdata folder, exists
  // before QApplication starts, and it is removed after all benchmarks.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const fs::path station =
      fs::temp_directory_path() / ("zm-mapbench-root-" + std::to_string(getpid()));
  fs::create_directories(station / "zmetsysdata");
  SetStationRoot(station);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(station);
  return 0;
}
