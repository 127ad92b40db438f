// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers of the map tests.

#include <QImage>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "mapdraw/MapTilesRenderer.h"
#include "tilesrv/TileServer.h"

// Waits until pred() holds, looking every few milliseconds, at most
// timeout. True when it held. (The loaders work on their own threads; the
// test waits for a state, never for a time.)
bool WaitUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Repaints while the renderer's image is out of date, until the queue is
// empty and nothing is being loaded. True when the map settled in time.
bool SettleMap(TMapTilesRenderer& map,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));

// A test server without labels (plain colours), started.
std::unique_ptr<TTileServer> StartPlainServer(TTileServer::TOptions options = {});

// A renderer on cache folder `cache` with one source named `name` on the
// template, selected; the image 768 x 456; fast time-outs for tests.
std::unique_ptr<TMapTilesRenderer> MakeRenderer(const std::string& cache,
                                                const std::string& urlTemplate,
                                                const std::string& name = "Test",
                                                TMapRendererSettings settings = {});

// The colour at (x, y) without alpha.
QRgb PixelAt(const QImage& img, int x, int y);
