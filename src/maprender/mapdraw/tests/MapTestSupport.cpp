// SPDX-License-Identifier: GPL-3.0-or-later
#include "mapdraw/tests/MapTestSupport.h"

#include <thread>

bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // pred is tested before the deadline, so a predicate that already holds succeeds even with a
  // zero timeout.
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool SettleMap(TMapTilesRenderer& map, std::chrono::milliseconds timeout) {
  return WaitUntil(
      [&] {
        if (map.MainBufNeedRepaint()) {
          // Painting can queue new tiles, so a round that painted never counts as settled.
          map.PaintMap(false);
          return false;
        }
        // The repaint flag is read again because a loader may set it after the check above.
        return map.LoadingQueueLength() == 0 && !map.MainBufNeedRepaint();
      },
      timeout);
}

std::unique_ptr<TTileServer> StartPlainServer(TTileServer::TOptions options) {
  options.Labels = false;
  auto server = std::make_unique<TTileServer>(options);
  if (!server->Start()) return nullptr;
  return server;
}

std::unique_ptr<TMapTilesRenderer> MakeRenderer(const std::string& cache,
                                                const std::string& urlTemplate,
                                                const std::string& name,
                                                TMapRendererSettings settings) {
  // Only the default 5000 ms is shortened; any other value chosen by a test stays.
  if (settings.TransferTimeout == std::chrono::milliseconds(5000))
    settings.TransferTimeout = std::chrono::milliseconds(1500);
  auto map = std::make_unique<TMapTilesRenderer>(settings);
  map->SetCachePath(cache);
  map->AddTileSrc(name, {urlTemplate}, 18, 256);
  map->SetTileSrc(0);
  map->Resize(768, 456);
  return map;
}

QRgb PixelAt(const QImage& img, int x, int y) {
  // Masking with 0xFFFFFF drops the alpha byte, so colours compare as plain RGB.
  return img.pixel(x, y) & 0xFFFFFF;
}
