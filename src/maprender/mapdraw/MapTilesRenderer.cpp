// SPDX-License-Identifier: GPL-3.0-or-later
#include "mapdraw/MapTilesRenderer.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "core/SimpleThread.h"
#include "mapcore/WebMercator.h"

namespace {

// The northern and southern edge of the tiling.
constexpr double kMaxMercatorLat = 85.0511287798066;
// MovePixels holds the centre inside these.
constexpr double kPanLatLimit = 85.0;
// Resize never makes the image narrower than this, nor lower than the next value, so a repaint
// always has at least a 480 x 200 area to fill.
constexpr int kMinImageWidth = 480;
constexpr int kMinImageHeight = 200;
// The image never grows beyond what a large screen needs (plus margins).
constexpr int kMaxImageEdge = 16384;
// SetZoomMin caps the lowest zoom at min(source maxzoom, 15), but never below 1: a source with
// maxzoom 19 allows 1..15, and one with maxzoom 0 allows only 1.
constexpr int kZoomMinCeiling = 15;
// ChangeZoom stops its latitude correction after this many one-pixel moves, even if the latitude
// under the anchor point has not been reached.
constexpr int kLatCorrectionSteps = 51;
// Fill colour of a new image before any tile has been drawn on it.
constexpr unsigned kEmptyMapRgb = 0xDADADA;

}  // namespace

// LoaderCount below 1 still gives one loader. With 6 or more loaders, records 0..2 are marked
// OnlyCache: 15 loaders give 3 cache-only records and 12 others, while 5 loaders give none.
TMapTilesRenderer::TMapTilesRenderer(TMapRendererSettings settings)
    : settings_(std::move(settings)),
      FCachePath("./"),
      cacher_(std::make_unique<TTilesCacher>()),
      backoff_(settings_.Clock, settings_.Backoff),
      netLog_(settings_.Clock) {
  // Both lists get the lowest zoom here, and SetZoomMin keeps them equal to FZoomMin afterwards.
  LoadingTiles.zoommin = FZoomMin;
  LoadedTiles.zoommin = FZoomMin;
  // A placeholder image until the first Resize sets the real size.
  mainBuf_ = QImage(600, 400, QImage::Format_RGB32);
  mainBuf_.fill(QColor::fromRgb(kEmptyMapRgb));
  const int count = std::max(1, settings_.LoaderCount);
  for (int i = 0; i < count; ++i) {
    auto rec = std::make_unique<TLoaderThreadRec>();
    rec->OnlyCache = count >= 6 && i < 3;
    Loaders.push_back(std::move(rec));
  }
  // Records first, threads second: a thread may look at any record.
  for (int i = 0; i < count; ++i) {
    // Each thread captures this and its index, so LoaderProc(i) works on record i for the life of
    // the thread.
    Loaders[static_cast<std::size_t>(i)]->Thread = TSimpleThread::CreateWT(
        [this, i](std::atomic<bool>& running) { return LoaderProc(i, running); },
        "MapRenderer.TilesDownloader");
  }
}

// The stop flags are raised before the wake-ups, so a loader woken from the cacher or from its
// pause sees them. The thread objects are released before the lists and the cacher that the
// loaders use.
TMapTilesRenderer::~TMapTilesRenderer() {
  isStopping = true;
  for (auto& rec : Loaders) rec->Cancelled = true;
  cacher_->WakeWaiters();
  WakeLoaders();
  for (auto& rec : Loaders) rec->Thread.reset();
  TilesSource.Clear();
  LoadingTiles.Reset();
  LoadedTiles.Reset();
  cacher_.reset();
}

TTileSource* TMapTilesRenderer::AddTileSrc(const std::string& Name,
                                           const std::vector<std::string>& Urls,
                                           std::int32_t maxzoom, std::int32_t TileSize) {
  return TilesSource.AddItem(Name, Urls, maxzoom, TileSize);
}

void TMapTilesRenderer::SetTileSrc(int index) {
  TTileSource* src = TilesSource.Item(index);
  if (src == nullptr) return;
  ACSrc = src;
  FTileSrc = index;
  // The current zoom is lowered to the new source's maxzoom but is never raised.
  if (FZoom.load() > src->maxzoom) FZoom = src->maxzoom;
  for (auto& rec : Loaders) rec->Cancelled = true;
  {
    // Under the list lock, so that no loader adds a tile of the old source
    // after the lists were emptied.
    std::lock_guard loaded(LoadedTiles);
    // Tiles queued from now on are stamped with the new generation (see StartPreloadTile). Only
    // tiles of this source remain once the list is reset under its own lock.
    srcGen_.fetch_add(1);
    LoadedTiles.Reset();
  }
  LoadingTiles.Reset();
  {
    std::lock_guard nw(NWCS);
    srcCacheName_ = src->Name;
  }
  // Back-off records from the old source would otherwise hold back requests to the new one.
  backoff_.Clear();
  cacher_->SetCacheName(src->Name);
  NeedRepMainBuf = true;
}

void TMapTilesRenderer::SetCachePath(const std::string& path) {
  // An empty path means "./", and a missing trailing slash is added, so "tiles" becomes "tiles/".
  std::string p = path.empty() ? std::string("./") : path;
  if (p.back() != '/') p += '/';
  FCachePath = p;
  {
    std::lock_guard l(errorTilesCs_);
    // The error pictures already read are dropped so that they are read again from the new folder.
    errorTiles_.clear();
  }
  cacher_->SetCacheRoot(p);
}

std::string TMapTilesRenderer::CachePath() const {
  return FCachePath;
}

void TMapTilesRenderer::SetErrorTilesFolder(const std::string& path) {
  std::lock_guard l(errorTilesCs_);
  errorTilesFolder_ = path;
  // An empty folder stays empty; any other path gets a trailing slash.
  if (!errorTilesFolder_.empty() && errorTilesFolder_.back() != '/') errorTilesFolder_ += '/';
  errorTiles_.clear();
}

void TMapTilesRenderer::SetNetworkParams(std::shared_ptr<TMapNetworkParams> params) {
  std::lock_guard l(NWCS);
  FNetworkParams = std::move(params);
}

std::shared_ptr<TMapNetworkParams> TMapTilesRenderer::NetworkParams() const {
  std::lock_guard l(NWCS);
  return FNetworkParams;
}

int TMapTilesRenderer::MaxZoomOfSource() const {
  return ACSrc != nullptr ? ACSrc->maxzoom : kMapMaxZoom;
}

void TMapTilesRenderer::SetZoom(int z) {
  // With a source the range is min(FZoomMin, maxzoom)..maxzoom. FZoomMin 5 and maxzoom 3 give
  // 3..3, so SetZoom(10) sets 3. Without a source the range is 0..kMapMaxZoom.
  const int lo = ACSrc != nullptr ? std::min(FZoomMin, MaxZoomOfSource()) : 0;
  FZoom = std::clamp(z, lo, MaxZoomOfSource());
  NeedRepMainBuf = true;
}

void TMapTilesRenderer::SetZoomMin(int z) {
  if (ACSrc == nullptr) return;
  FZoomMin = std::clamp(z, 1, std::max(1, std::min(ACSrc->maxzoom, kZoomMinCeiling)));
  LoadingTiles.zoommin = FZoomMin;
  LoadedTiles.zoommin = FZoomMin;
  // Called with centerzoom set, this clamps the current zoom into the new range. It does nothing
  // when the zoom already fits.
  ChangeZoom(FZoom.load(), 0, 0, true);
}

void TMapTilesRenderer::SetLatLon(double Lat, double Lon) {
  if (!std::isfinite(Lat) || !std::isfinite(Lon)) return;
  FLat = std::clamp(Lat, -kMaxMercatorLat, kMaxMercatorLat);
  // The longitude is kept as given; only MovePixels wraps it into -180..180.
  FLon = Lon;
  NeedRepMainBuf = true;
}

void TMapTilesRenderer::Resize(int SizeX, int SizeY) {
  std::lock_guard l(mainBufCs_);
  const int w = std::clamp(SizeX, kMinImageWidth, kMaxImageEdge);
  const int h = std::clamp(SizeY, kMinImageHeight, kMaxImageEdge);
  // The image is replaced only when its size changes, but every call marks it for repaint.
  if (mainBuf_.width() != w || mainBuf_.height() != h) {
    mainBuf_ = QImage(w, h, QImage::Format_RGB32);
    mainBuf_.fill(QColor::fromRgb(kEmptyMapRgb));
  }
  NeedRepMainBuf = true;
}

int TMapTilesRenderer::Width() const {
  return mainBuf_.width();
}
int TMapTilesRenderer::Height() const {
  return mainBuf_.height();
}

void TMapTilesRenderer::PaintMap(bool OnlyRecalc) {
  if (ACSrc == nullptr) return;
  const int W = mainBuf_.width(), H = mainBuf_.height();
  // TileX/TileY become the tile under the centre, and offsetx/offsety the pixel where that tile's
  // top-left corner lands. With W 800, TileW 256, and FLon a quarter of the way across the tile,
  // offsetx = 400 - 64 = 336.
  const int Cx = W / 2, Cy = H / 2;
  TileW = ACSrc->TileSize;
  const int zoom = FZoom.load();
  LatLonToTileXY(zoom, FLon, FLat, TileX, TileY);
  double Lon2 = 0, Lat2 = 0, Lon3 = 0, Lat3 = 0;
  TileXYToLatLon(zoom, TileX, TileY, Lon2, Lat2);
  TileXYToLatLon(zoom, TileX + 1, TileY + 1, Lon3, Lat3);
  // The latitude is interpolated linearly inside the centre tile.
  offsetx = Cx - RoundToInt32((FLon - Lon2) * TileW / (Lon3 - Lon2));
  offsety = Cy - RoundToInt32((FLat - Lat2) * TileW / (Lat3 - Lat2));
  // ChangeZoom uses this recalculation-only mode to read coordinates without drawing.
  if (OnlyRecalc) return;

  bool requested = false;
  {
    std::lock_guard loaded(LoadedTiles);
    // Columns run from -TilesX to TilesX around the centre tile. With W 800 and TileW 256: 800/256
    // = 3, 3/2 = 1, plus 1 gives 2, so five columns (1280 px) cover the width. The lock order is
    // the list first, then the image.
    const int TilesX = (W / TileW) / 2 + 1, TilesY = (H / TileW) / 2 + 1;
    std::lock_guard image(mainBufCs_);
    QPainter painter(&mainBuf_);
    const int maxzoom = ACSrc->maxzoom;
    for (int i = -TilesX; i <= TilesX; ++i) {
      for (int j = -TilesY; j <= TilesY; ++j) {
        const int idx = LoadedTiles.TileIndexFromXYZAndmoveTop(TileX + i, TileY + j, maxzoom, zoom);
        const int left = TileW * i + offsetx, top = TileW * j + offsety;
        const QImage* img = idx >= 0 ? LoadedTiles.ImageAtLocked(idx) : nullptr;
        // A tile whose width differs from the source's TileSize counts as missing and is requested
        // again.
        if (img != nullptr && !img->isNull() && img->width() == TileW) {
          // Only tiles that are present are skipped when off screen; missing ones in the margin
          // are still requested.
          if (left + TileW < 0 || top + TileW < 0 || top > H || left > W) continue;
          painter.drawImage(left, top, *img);
        } else {
          StartPreloadTile(TileX + i, TileY + j, kPaintIdScreen, zoom);
          requested = true;
        }
      }
    }
    NeedRepMainBuf = false;
  }
  // The loaders are woken after both locks have been released.
  if (requested) WakeLoaders();
}

void TMapTilesRenderer::StartPreloadTile(std::int32_t X, std::int32_t Y, std::int32_t PaintID,
                                         std::int32_t Z) {
  if (ACSrc == nullptr) return;
  std::int32_t maxzoom = ACSrc->maxzoom;
  // Coordinates are normalised before the lookups, so the checks below and the queued tile use the
  // same X, Y, Z.
  LoadingTiles.NormalizeXYZ(X, Y, maxzoom, Z);
  if (LoadedTiles.TileIndexFromXYZ(X, Y, maxzoom, Z) >= 0) return;
  if (!backoff_.MayRequest(X, Y, Z)) {
    counters_.BackoffSkips.fetch_add(1);
    return;
  }
  TTile tile;
  tile.X = X;
  tile.Y = Y;
  tile.Z = Z;
  tile.PaintID = PaintID;
  tile.UrlSrc = ACSrc->FormatUrl(X, Y, Z);
  // The tile carries the source generation current when it was queued, which SetTileSrc bumps.
  tile.SrcGen = srcGen_.load();
  {
    std::lock_guard l(loadersCs_);
    for (const auto& rec : Loaders)
      if (rec->Loading.load() && rec->Tile.IsCoordEq(X, Y, Z)) return;
  }
  LoadingTiles.AddTile(tile);
}

void TMapTilesRenderer::WakeLoaders() {
  for (auto& rec : Loaders)
    if (rec->Thread) rec->Thread->Resume();
}

void TMapTilesRenderer::MovePixels(int dx, int dy) {
  if (dx == 0 && dy == 0) return;
  const int zoom = FZoom.load();
  // Degrees per pixel are taken from the span of the centre tile of the last repaint. The tile
  // index is held at 0..n-2 so that tx + 1 is still a tile; at zoom 3, n = 8 and tiles 0..6 are
  // used.
  const std::int64_t n = std::int64_t{1} << std::clamp(zoom, 0, kMapMaxZoom);
  const int hi = static_cast<int>(std::max<std::int64_t>(0, n - 2));
  const int tx = std::clamp(TileX, 0, hi), ty = std::clamp(TileY, 0, hi);
  double Lon2 = 0, Lat2 = 0, Lon3 = 0, Lat3 = 0;
  TileXYToLatLon(zoom, tx, ty, Lon2, Lat2);
  TileXYToLatLon(zoom, tx + 1, ty + 1, Lon3, Lat3);
  const int size = ACSrc != nullptr ? ACSrc->TileSize : 256;
  FLat -= (Lat3 - Lat2) * dy / size;
  // Dragging right (dx > 0) moves the centre west by the tile's longitude span times dx/TileSize.
  FLon -= (Lon3 - Lon2) * dx / size;
  // Panning holds the latitude at ±85 degrees, slightly inside the ±85.05 that SetLatLon allows.
  if (FLat <= -kPanLatLimit) FLat = -kPanLatLimit;
  if (FLat >= kPanLatLimit) FLat = kPanLatLimit;
  while (FLon < -180) FLon += 360;
  while (FLon > 180) FLon -= 360;
  NeedRepMainBuf = true;
}

void TMapTilesRenderer::ChangeZoom(int NewZoom, int x, int y, bool centerzoom) {
  if (ACSrc == nullptr) return;
  NewZoom = std::clamp(NewZoom, std::min(FZoomMin, ACSrc->maxzoom), ACSrc->maxzoom);
  // An unchanged zoom returns without marking the image for repaint.
  if (NewZoom == FZoom.load()) return;
  const int Cx = mainBuf_.width() / 2, Cy = mainBuf_.height() / 2;
  const int dx = x - Cx, dy = y - Cy;
  if (centerzoom) {
    FZoom = NewZoom;
  } else {
    // Keep the point under (x, y) in place.
    double oLat = 0, oLon = 0;
    // The offsets must match the old zoom before reading the point under (x, y).
    PaintMap(true);
    GetLatLonFromPixelXY(x, y, oLat, oLon);
    SetLatLon(oLat, oLon);
    FZoom = NewZoom;
    PaintMap(true);
    double lat = 0, lon = 0;
    // Centring on the point mirrored through the centre puts the anchor back at (x, y). With Cx
    // 400 and x 500, dx is 100, so the new centre is the point at 300, and the anchor lies 100 px
    // right of it.
    GetLatLonFromPixelXY(Cx - dx, Cy - dy, lat, lon);
    SetLatLon(lat, lon);
    PaintMap(true);
    // The latitude is linear inside a tile only: walk it back pixel by pixel.
    GetLatLonFromPixelXY(x, y, lat, lon);
    int steps = 0;
    if (lat < oLat) {
      // Each one-pixel move shifts the latitude under (x, y) toward oLat, then recalculates; there
      // are at most 51 moves.
      while (lat < oLat && steps++ < kLatCorrectionSteps) {
        MovePixels(0, 1);
        PaintMap(true);
        GetLatLonFromPixelXY(x, y, lat, lon);
      }
    } else if (lat > oLat) {
      while (lat > oLat && steps++ < kLatCorrectionSteps) {
        MovePixels(0, -1);
        PaintMap(true);
        GetLatLonFromPixelXY(x, y, lat, lon);
      }
    }
  }
  NeedRepMainBuf = true;
}

void TMapTilesRenderer::LatLonToPixelsXY(double xLat, double xLon, int& X, int& Y) const {
  double tx = 0, ty = 0;
  LatLonToTileXYWOT(FZoom.load(), xLon, xLat, tx, ty);
  // The result is exact only for the centre and offsets of the last PaintMap. A point at tx =
  // TileX + 0.5 maps to offsetx + TileW/2.
  X = RoundToInt32(offsetx - (TileX - tx) * TileW);
  Y = RoundToInt32(offsety - (TileY - ty) * TileW);
}

void TMapTilesRenderer::GetLatLonFromPixelXY(int X, int Y, double& xLat, double& xLon) const {
  // Before the first PaintMap TileW is 0, and the outputs are left untouched.
  if (TileW == 0) return;
  const double tx = TileX - static_cast<double>(offsetx - X) / TileW;
  const double ty = TileY - static_cast<double>(offsety - Y) / TileW;
  TileXYWOTToLatLon(FZoom.load(), tx, ty, xLon, xLat);
}

void TMapTilesRenderer::LoadSquareTiles(double LatLeft, double LonTop, double LatRight,
                                        double LonBottom, int ZoomFrom, int ZoomTo) {
  if (ACSrc == nullptr) return;
  ZoomFrom = std::max(ZoomFrom, 0);
  ZoomTo = std::min(ZoomTo, ACSrc->maxzoom);
  for (int z = ZoomFrom; z <= ZoomTo; ++z) {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    LatLonToTileXY(z, LonTop, LatLeft, x1, y1);
    LatLonToTileXY(z, LonBottom, LatRight, x2, y2);
    // The loops run on 64-bit values, so a range ending at the largest int32 cannot overflow.
    // Corners that give x1 > x2 or y1 > y2 queue nothing.
    for (std::int64_t x = x1; x <= x2; ++x)
      for (std::int64_t y = y1; y <= y2; ++y)
        StartPreloadTile(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                         kPaintIdPreload, z);
  }
}

void TMapTilesRenderer::CopyMainBufToCanvas(QPainter& canvas, int x, int y, int w, int h) {
  std::lock_guard l(mainBufCs_);
  // The image is read under its lock, so a concurrent repaint or Resize cannot change it mid-copy.
  canvas.drawImage(0, 0, mainBuf_, x, y, w, h);
}

int TMapTilesRenderer::LoadingQueueLength() {
  std::lock_guard l(loadersCs_);
  // The queued count and the busy loaders are read under loadersCs_, so a tile passing from queue
  // to loader is not missed between the two.
  int n = LoadingTiles.Count();
  for (const auto& rec : Loaders)
    if (rec->Loading.load()) ++n;
  return n;
}
