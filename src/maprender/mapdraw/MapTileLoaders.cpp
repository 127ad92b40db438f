// SPDX-License-Identifier: GPL-3.0-or-later
// The loader threads of TMapTilesRenderer: each takes the newest tile of the
// zoom on screen from the queue, looks for it in the disk cache and, unless
// it only serves the cache, downloads it in up to eight attempts, with the
// enlarged parent tile or an error tile as fallbacks.
#include <QFile>
#include <QString>
#include <algorithm>

#include "core/SimpleThread.h"
#include "core/WorkingLog.h"
#include "mapcore/TileKey.h"
#include "mapdraw/MapTilesRenderer.h"
#include "mapdraw/TileFetcher.h"
#include "mapdraw/TileImage.h"

namespace {

// A small reply that says there is no such tile ("tile" within 11..99 bytes).
bool SaysNoTile(const QByteArray& body) {
  // LoaderProc takes a tile from LoadingTiles under loadersCs_ and hands it to LoadOneTile.
  // LoadOneTile tries the disk cache, then the network, and ends in AcceptImage or MakeErrorTile;
  // when every attempt fails, it leaves the tile to backoff_. Both AcceptImage and MakeErrorTile
  // store the picture in LoadedTiles only while srcGen_ still matches the tile's generation. Each
  // then drops queued copies of the tile and flags a repaint for screen tiles.
  // TryStretchedFallback cuts a tile out of a cached parent one or two zooms up, and counters_ are
  // bumped at each outcome by every loader.
  return body.size() > 10 && body.size() < 100 && body.contains("tile");
}

}  // namespace

std::uint32_t TMapTilesRenderer::LoaderProc(int index, std::atomic<bool>& running) {
  running = true;
  // Each loader works on its own record, found by its index.
  TLoaderThreadRec& rec = *Loaders[static_cast<std::size_t>(index)];
  TThread* self = TThread::CurrentThread();
  TTileFetcher fetcher;  // this thread's own network access
  // The loop ends when this loader is stopped, when the renderer stops, or when the thread is told
  // to end.
  while (running && !isStopping.load() && !self->Terminated()) {
    rec.Loading = false;
    rec.Cancelled = false;
    TTile tile;
    {
      // Picked and marked in one step: the queue length never misses it.
      std::unique_lock l(loadersCs_);
      // Pick chooses by the zoom on screen and by whether this loader only serves the cache. With
      // nothing to pick, the thread suspends, then checks again when woken.
      if (!LoadingTiles.Pick(tile, FZoom.load(), rec.OnlyCache)) {
        l.unlock();
        self->Suspend();
        continue;
      }
      rec.Tile = tile;
      // The record keeps the tile's coordinates but no picture.
      rec.Tile.BitMap = QImage();
      rec.Loading = true;
    }
    TDebugStep step("MapRenderer.TilesDownloader: loading a tile");
    LoadOneTile(rec, tile, fetcher);
  }
  rec.Loading = false;
  return kWorkerThreadDone;
}

bool TMapTilesRenderer::ShouldDrop(const TLoaderThreadRec& rec) const {
  return rec.Cancelled.load() || isStopping.load();
}

bool TMapTilesRenderer::ReadFromCache(TLoaderThreadRec& rec, TTile& tile) {
  if (tile.Z > kCacheMaxZoom) return false;  // keys above zoom 20 collide
  // Waits at most settings_.CacheWait for a cache that is still loading, and stops waiting once
  // the renderer stops.
  if (!cacher_->Loaded()) cacher_->WaitLoaded(settings_.CacheWait, &isStopping);
  std::string bytes;
  if (!cacher_->CacheRead(XYZ2Key(tile.X, tile.Y, tile.Z), bytes)) {
    counters_.CacheMisses.fetch_add(1);
    return false;
  }
  const TDecodedTile decoded = DecodeTileImage(bytes);
  // Cached bytes that don't decode count as a miss, so the tile is fetched from the network
  // instead.
  if (decoded.Verdict != TTileImageVerdict::Accepted) {
    counters_.CacheMisses.fetch_add(1);
    return false;
  }
  counters_.CacheHits.fetch_add(1);
  AcceptImage(rec, tile, decoded.Image);
  return true;
}

void TMapTilesRenderer::LoadOneTile(TLoaderThreadRec& rec, TTile& tile, TTileFetcher& fetcher) {
  if (ReadFromCache(rec, tile)) return;
  if (rec.OnlyCache) {
    // The tile goes back into the queue marked CacheNotFound rather than getting an error tile.
    tile.CacheNotFound = true;
    LoadingTiles.AddTile(tile);
    return;
  }
  TMapNetworkSettings net;
  std::string cacheName;
  {
    std::lock_guard l(NWCS);
    if (FNetworkParams) net = FNetworkParams->Snapshot();
    // The cache name is taken together with the settings, so the write at the end is tied to the
    // source this tile was asked for.
    cacheName = srcCacheName_;
  }
  if (net.OfflineMode) {
    if (!TryStretchedFallback(rec, tile)) MakeErrorTile(tile, kErrorTileOffline);
    return;
  }
  for (int attempt = 1; attempt <= kTileAttempts; ++attempt) {
    // The final attempt is spent on a cached parent when one exists; only if there is none is the
    // network tried once more.
    if (attempt == kTileAttempts && TryStretchedFallback(rec, tile)) return;
    if (ShouldDrop(rec)) return;
    // The settings are read afresh for every attempt.
    {
      std::lock_guard l(NWCS);
      if (FNetworkParams) net = FNetworkParams->Snapshot();
    }
    if (net.OfflineMode) {
      if (!TryStretchedFallback(rec, tile)) MakeErrorTile(tile, kErrorTileOffline);
      return;
    }
    TFetchRequest request;
    request.Url = tile.UrlSrc;
    request.Network = net;
    request.TransferTimeout = settings_.TransferTimeout;
    request.TotalTimeout = settings_.TotalTimeout;
    // This lets the fetcher stop a transfer once the tile is cancelled or the renderer stops.
    request.Abort = [this, &rec] { return ShouldDrop(rec); };
    counters_.Requests.fetch_add(1);
    TFetchResult result = fetcher.Get(request);
    if (ShouldDrop(rec)) return;

    switch (result.Outcome) {
      case TFetchResult::Body: {
        // Such a body ends the attempts at once with a not-found tile, without trying a fallback.
        if (SaysNoTile(result.Data)) {
          MakeErrorTile(tile, kErrorTileNotFound);
          return;
        }
        const TDecodedTile decoded = DecodeTileImage(result.Data);
        if (decoded.Verdict == TTileImageVerdict::Accepted) {
          counters_.Downloaded.fetch_add(1);
          // A success clears any wait left over from earlier failed rounds.
          backoff_.Forget(tile.X, tile.Y, tile.Z);
          AcceptImage(rec, tile, decoded.Image);
          // Tiles above the cache's key range are shown but not stored. cacheName lets the cacher
          // refuse the write if the source has changed meanwhile.
          if (tile.Z <= kCacheMaxZoom)
            cacher_->CacheWriteNew(XYZ2Key(tile.X, tile.Y, tile.Z),
                                   std::string_view(result.Data.constData(),
                                                    static_cast<std::size_t>(result.Data.size())),
                                   &cacheName);
          return;
        }
        if (decoded.Verdict == TTileImageVerdict::Refused) {
          // A picture we will never take: trying again brings the same.
          counters_.RefusedBodies.fetch_add(1);
          netLog_.Note(result.Host, "map tile refused: the picture is larger than 4096 x 4096");
          if (!TryStretchedFallback(rec, tile)) MakeErrorTile(tile, kErrorTileOther);
          return;
        }
        counters_.NotImages.fetch_add(1);
        // A body that is not a picture uses up an attempt, just as a network failure does.
        continue;  // the next attempt
      }
      case TFetchResult::HttpStatus: {
        // 302 and 404 give the not-found tile, 403 the forbidden tile, and any other status the
        // general error tile.
        const int code = result.Status == 302 || result.Status == 404 ? kErrorTileNotFound
                         : result.Status == 403                       ? kErrorTileForbidden
                                                                      : kErrorTileOther;
        // The server did answer, so no retry wait is kept for this tile.
        backoff_.Forget(tile.X, tile.Y, tile.Z);
        if (!TryStretchedFallback(rec, tile)) MakeErrorTile(tile, code);
        return;
      }
      case TFetchResult::TooLarge:
        counters_.RefusedBodies.fetch_add(1);
        netLog_.Note(result.Host, "map tile refused: the reply is larger than the limit");
        if (!TryStretchedFallback(rec, tile)) MakeErrorTile(tile, kErrorTileOther);
        return;
      case TFetchResult::Refused:
        netLog_.Note(result.Host, "map tile not fetched: " + result.Error);
        if (!TryStretchedFallback(rec, tile)) MakeErrorTile(tile, kErrorTileOther);
        return;
      case TFetchResult::Aborted:
        // Nothing is shown and no wait is noted.
        return;
      case TFetchResult::NetworkFailure:
        counters_.NetworkFailures.fetch_add(1);
        netLog_.Note(result.Host, "map tile download failed: " + result.Error);
        // The next attempt starts right away; only after the loop runs out does the tile get a
        // wait.
        continue;
    }
  }
  // Given up; a later repaint asks again once the tile's wait is over.
  counters_.Dropped.fetch_add(1);
  backoff_.NoteNetworkFailure(tile.X, tile.Y, tile.Z);
}

bool TMapTilesRenderer::TryStretchedFallback(TLoaderThreadRec& rec, TTile& tile) {
  // Zooms 0 to 2 get no stretched fallback.
  if (tile.Z < 3) return false;
  for (int k = 1; k <= 2; ++k) {
    // With k = 1, the parent one zoom up is split 2 × 2; with k = 2, the parent two zooms up is
    // split 4 × 4. For example, tile (13, 6) at zoom 10 first tries parent (6, 3) at zoom 9 and
    // takes part (1, 0).
    const int n = 1 << k;
    const int pz = tile.Z - k;
    if (pz > kCacheMaxZoom) continue;
    std::string bytes;
    if (!cacher_->CacheRead(XYZ2Key(tile.X / n, tile.Y / n, pz), bytes)) continue;
    const TDecodedTile parent = DecodeTileImage(bytes);
    if (parent.Verdict != TTileImageVerdict::Accepted || parent.Image.width() == 0) continue;
    const QImage part = EnlargedPartOfParent(parent.Image, n, tile.X % n, tile.Y % n);
    if (part.isNull()) continue;
    counters_.Stretched.fetch_add(1);
    AcceptImage(rec, tile, part);
    return true;
  }
  return false;
}

void TMapTilesRenderer::AcceptImage(TLoaderThreadRec& rec, TTile& tile, const QImage& image) {
  // A picture from a cancelled loader is dropped.
  if (rec.Cancelled.load()) return;
  tile.BitMap = image;
  {
    std::lock_guard loaded(LoadedTiles);
    if (tile.SrcGen != srcGen_.load()) return;  // asked for under another source
    LoadedTiles.AddTileAndReplaceIfMax(tile);
  }
  // Other queued requests for the same tile are removed, since it is now loaded.
  LoadingTiles.DeleteDuplicates(tile.X, tile.Y, tile.Z);
  // Only tiles painted to the screen trigger a redraw of the main buffer.
  if (tile.PaintID == kPaintIdScreen) NeedRepMainBuf = true;
}

QImage TMapTilesRenderer::ErrorTileImage(int code) {
  std::lock_guard l(errorTilesCs_);
  auto it = errorTiles_.find(code);
  // Each code's picture is loaded once and kept, whatever the load returned, so later error tiles
  // of that code don't touch the disk.
  if (it != errorTiles_.end()) return it->second;
  const std::string name = std::to_string(code) + ".jpg";
  QString path = QString::fromStdString(FCachePath + name);
  // The file <code>.jpg is looked for in the cache path first, then in errorTilesFolder_.
  if (!QFile::exists(path) && !errorTilesFolder_.empty())
    path = QString::fromStdString(errorTilesFolder_ + name);
  QImage img = LoadErrorTileImage(path);
  errorTiles_[code] = img;
  return img;
}

void TMapTilesRenderer::MakeErrorTile(TTile& tile, int code) {
  // Counts each error tile by kind; any code not listed here counts in ErrorTiles900.
  switch (code) {
    case kErrorTileNotFound:
      counters_.ErrorTiles404.fetch_add(1);
      break;
    case kErrorTileForbidden:
      counters_.ErrorTiles403.fetch_add(1);
      break;
    case kErrorTileOffline:
      counters_.ErrorTiles991.fetch_add(1);
      break;
    default:
      counters_.ErrorTiles900.fetch_add(1);
      break;
  }
  // Shown even when the loader was cancelled (never stored in the disk cache).
  tile.BitMap = ErrorTileImage(code);
  {
    std::lock_guard loaded(LoadedTiles);
    // A tile asked for under an earlier source generation is not stored.
    if (tile.SrcGen != srcGen_.load()) return;
    LoadedTiles.AddTileAndReplaceIfMax(tile);
  }
  LoadingTiles.DeleteDuplicates(tile.X, tile.Y, tile.Z);
  if (tile.PaintID == kPaintIdScreen) NeedRepMainBuf = true;
}
