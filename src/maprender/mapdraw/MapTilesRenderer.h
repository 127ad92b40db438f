// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TMapTilesRenderer: composes an off-screen image of the map around a centre
// point at a zoom level from the square tiles of the selected tile source,
// converts between geographic and pixel coordinates, pans and zooms, and
// runs a pool of loader threads ("MapRenderer.TilesDownloader") that bring
// missing tiles from the disk cache or from the tile server, with fallbacks
// when a tile cannot be had.
//
// Threads: every call but the loaders' is made on the user interface thread.
// The loaders only add tiles to the memory list and raise the out-of-date
// flag, which the map control's next tick picks up; nothing here ever waits
// for the network on the calling thread. Locks: each tile list's own, the
// loader records' (loadersCs_), the image lock (MainBufLock) and the
// cacher's; a repaint holds LoadedTiles and inside it the image lock; the
// loaders take LoadedTiles only inside list operations.

#include <QImage>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mapcore/MapNetworkParams.h"
#include "mapcore/TileRetryBackoff.h"
#include "mapcore/TileSources.h"
#include "mapcore/TilesCacher.h"
#include "mapdraw/TilesList.h"

class QPainter;
class TSimpleThread;
class TTileFetcher;

// Error tile codes (pictures <code>.jpg in the cache folder).
inline constexpr int kErrorTileNotFound = 404;
inline constexpr int kErrorTileForbidden = 403;
inline constexpr int kErrorTileOther = 900;
inline constexpr int kErrorTileOffline = 991;
// Download attempts per tile.
inline constexpr int kTileAttempts = 8;

struct TMapRendererSettings {
  int LoaderCount = 15;  // records 0..2 serve only the disk cache (with 6 or more)
  std::chrono::milliseconds TransferTimeout{5000};  // no byte for this long ends an attempt
  std::chrono::milliseconds TotalTimeout{30000};    // one attempt never takes longer
  std::chrono::milliseconds CacheWait{10000};       // longest wait for the cache to open, per tile
  TMapSteadyClock Clock;                            // back-off and log limits; steady when empty
  TTileRetryBackoff::TSettings Backoff;
};

// What the loaders did, for the operator's diagnostics and the tests.
struct TMapLoaderCounters {
  std::atomic<std::uint64_t> CacheHits{0};
  std::atomic<std::uint64_t> CacheMisses{0};
  std::atomic<std::uint64_t> Requests{0};    // HTTP GETs sent
  std::atomic<std::uint64_t> Downloaded{0};  // tiles taken from the network
  std::atomic<std::uint64_t> NetworkFailures{0};
  std::atomic<std::uint64_t> NotImages{0};      // bodies that did not decode
  std::atomic<std::uint64_t> RefusedBodies{0};  // too large, or a picture over 4096 x 4096
  std::atomic<std::uint64_t> Stretched{0};      // enlarged parents shown
  std::atomic<std::uint64_t> Dropped{0};        // tiles given up after all attempts
  std::atomic<std::uint64_t> BackoffSkips{0};   // requests held back by the back-off
  std::atomic<std::uint64_t> ErrorTiles404{0};
  std::atomic<std::uint64_t> ErrorTiles403{0};
  std::atomic<std::uint64_t> ErrorTiles900{0};
  std::atomic<std::uint64_t> ErrorTiles991{0};
};

class TMapTilesRenderer {
 public:
  explicit TMapTilesRenderer(TMapRendererSettings settings = {});
  // Stops the loaders (a running request is aborted), frees the lists, and
  // last the cacher, which saves its index.
  ~TMapTilesRenderer();
  TMapTilesRenderer(const TMapTilesRenderer&) = delete;
  TMapTilesRenderer& operator=(const TMapTilesRenderer&) = delete;

  // --- sources
  TTileSource* AddTileSrc(const std::string& Name, const std::vector<std::string>& Urls,
                          std::int32_t maxzoom, std::int32_t TileSize);
  TTileSource* GetTileFromTilesList(int index) const { return TilesSource.Item(index); }
  int TilesSrcCount() const { return TilesSource.Count(); }
  // Selects a source; an index outside the list is ignored. Cancels the
  // loads in progress, empties both lists and switches the disk cache.
  void SetTileSrc(int index);
  int TileSrc() const { return FTileSrc; }

  // --- settings
  // Folder of the disk cache and the error tile pictures; "./" when empty.
  void SetCachePath(const std::string& path);
  std::string CachePath() const;
  // A second folder for the error tile pictures (the programs' data).
  void SetErrorTilesFolder(const std::string& path);
  void SetNetworkParams(std::shared_ptr<TMapNetworkParams> params);
  std::shared_ptr<TMapNetworkParams> NetworkParams() const;

  // --- view
  // Zoom limited to ZoomMin .. the source's maxzoom (0 .. 30 without a source).
  void SetZoom(int z);
  int Zoom() const { return FZoom.load(); }
  // Ignored without a source; limited to 1 .. min(maxzoom, 15).
  void SetZoomMin(int z);
  int ZoomMin() const { return FZoomMin; }
  // A latitude beyond the tiling (about 85.05 degrees) is held at its edge;
  // values that are not numbers are ignored.
  void SetLatLon(double Lat, double Lon);
  double Lat() const { return FLat; }
  double Lon() const { return FLon; }
  // The image becomes at least 480 x 200.
  void Resize(int SizeX, int SizeY);
  int Width() const;
  int Height() const;

  void PaintMap(bool OnlyRecalc);
  void ChangeZoom(int NewZoom, int x, int y, bool centerzoom);
  void MovePixels(int dx, int dy);
  void LatLonToPixelsXY(double xLat, double xLon, int& X, int& Y) const;
  void GetLatLonFromPixelXY(int X, int Y, double& xLat, double& xLon) const;
  // Queues (PaintID 0) every tile of the box for every zoom of the range.
  void LoadSquareTiles(double LatLeft, double LonTop, double LatRight, double LonBottom,
                       int ZoomFrom, int ZoomTo);
  // Wakes every loader (a repaint does so when it asked for tiles).
  void WakeLoaders();

  // --- the image
  void MainBufLock() { mainBufCs_.lock(); }
  void MainBufUnLock() { mainBufCs_.unlock(); }
  // The image itself; hold MainBufLock while using it.
  QImage& MainBuf() { return mainBuf_; }
  // Copies w x h pixels from (x, y) of the image to (0, 0) of the painter.
  void CopyMainBufToCanvas(QPainter& canvas, int x, int y, int w, int h);
  bool MainBufNeedRepaint() const { return NeedRepMainBuf.load(); }
  void SetMainBufNeedRepaint() { NeedRepMainBuf.store(true); }

  // Tiles queued plus loaders at work.
  int LoadingQueueLength();
  TTilesList& Loaded() { return LoadedTiles; }
  TTilesList& Loading() { return LoadingTiles; }
  TTilesCacher& Cacher() { return *cacher_; }
  const TMapLoaderCounters& Counters() const { return counters_; }
  // Offsets and the centre tile of the last repaint.
  int OffsetX() const { return offsetx; }
  int OffsetY() const { return offsety; }

 private:
  struct TLoaderThreadRec {
    std::unique_ptr<TSimpleThread> Thread;
    std::atomic<bool> Loading{false};
    TTile Tile;  // guarded by loadersCs_
    std::atomic<bool> Cancelled{false};
    bool OnlyCache = false;
  };

  // Loaders (MapTileLoaders.cpp).
  std::uint32_t LoaderProc(int index, std::atomic<bool>& running);
  void LoadOneTile(TLoaderThreadRec& rec, TTile& tile, TTileFetcher& fetcher);
  bool ReadFromCache(TLoaderThreadRec& rec, TTile& tile);
  bool TryStretchedFallback(TLoaderThreadRec& rec, TTile& tile);
  void AcceptImage(TLoaderThreadRec& rec, TTile& tile, const QImage& image);
  void MakeErrorTile(TTile& tile, int code);
  QImage ErrorTileImage(int code);
  bool ShouldDrop(const TLoaderThreadRec& rec) const;

  void StartPreloadTile(std::int32_t X, std::int32_t Y, std::int32_t PaintID, std::int32_t Z);
  int MaxZoomOfSource() const;

  TMapRendererSettings settings_;
  std::shared_ptr<TMapNetworkParams> FNetworkParams;
  mutable std::mutex NWCS;
  int FZoomMin = 1;
  int TileX = 0, TileY = 0;
  std::atomic<bool> isStopping{false};
  std::string FCachePath;
  std::string errorTilesFolder_;
  TTileSource* ACSrc = nullptr;
  int FTileSrc = -1;
  std::atomic<std::uint64_t> srcGen_{0};  // bumped by every source change
  std::string srcCacheName_;              // guarded by NWCS: the source loaders write for
  TTilesList LoadingTiles;
  TTilesList LoadedTiles;
  QImage mainBuf_;
  std::atomic<int> FZoom{3};
  double FLat = 0, FLon = 0;
  std::recursive_mutex mainBufCs_;
  std::atomic<bool> NeedRepMainBuf{true};
  int offsetx = 0, offsety = 0;
  int TileW = 0;
  TTileSources TilesSource;
  std::unique_ptr<TTilesCacher> cacher_;
  TTileRetryBackoff backoff_;
  TRateLimitedLog netLog_;
  TMapLoaderCounters counters_;
  std::mutex errorTilesCs_;
  std::map<int, QImage> errorTiles_;  // pictures read so far, by code

  std::mutex loadersCs_;
  std::vector<std::unique_ptr<TLoaderThreadRec>> Loaders;
};
