// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TTileServer: a small tile server on 127.0.0.1 for tests and for trying the
// map without the internet. It serves "/<z>/<x>/<y>.png" as colour-coded PNG
// tiles (the colour comes from z, x and y; the numbers may be written on
// them), answers chosen paths with scripted replies (status codes,
// redirects, garbage, HTML, "no tile", wrong sizes, a decompression bomb,
// slow, stalled, cut or oversized bodies), can act as an HTTP proxy that
// asks for credentials (407), and logs every request with its headers.
//
// It runs on its own thread, so a test may block its main thread while the
// map's loaders talk to it. Every method is thread-safe.

#include <QRgb>
#include <QtGlobal>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QThread;
class TTileServerWorker;

struct TTileReply {
  enum Kind {
    Tile,               // the colour-coded PNG
    JpegTile,           // the same as JPEG
    StatusCode,         // Status with a short text body
    Redirect,           // 302 to Location
    Garbage,            // 200 with 600 random bytes
    Html,               // 200 with an HTML error page
    NoTile,             // 200 with a short body saying there is no tile
    WrongSize,          // a 200 x 200 PNG
    Bomb,               // a small PNG whose header claims 30000 x 30000
    Slow,               // the tile in 64-byte pieces, DelayMs apart
    Stall,              // headers and a promise of 1000 bytes, then silence
    MidBodyClose,       // 100 of 1000 promised bytes, then the connection closes
    Oversized,          // 6 MiB without a length header
    OversizedDeclared,  // a length header of 6 MiB
  };
  TTileReply() = default;
  TTileReply(Kind what, int status = 200) : What(what), Status(status) {}

  Kind What = Tile;
  int Status = 200;
  std::string Location;
  int DelayMs = 50;
};

struct TLoggedRequest {
  std::string Method;
  std::string Target;                          // as sent (absolute in proxy requests)
  std::string Path;                            // the path part
  std::map<std::string, std::string> Headers;  // names in lower case
};

class TTileServer {
 public:
  struct TOptions {
    bool ProxyMode = false;  // requests must come as to a proxy, with credentials
    std::string ProxyUser;
    std::string ProxyPassword;
    bool Labels = true;  // write z/x/y on the tiles
    int TileSize = 256;
  };

  TTileServer();
  explicit TTileServer(TOptions options);
  ~TTileServer();
  TTileServer(const TTileServer&) = delete;
  TTileServer& operator=(const TTileServer&) = delete;

  // Listens on 127.0.0.1:port (0 picks a free one). False when it cannot.
  bool Start(quint16 port = 0);
  quint16 Port() const;
  // "http://127.0.0.1:<port>/<Z>/<X>/<Y>.png"
  std::string UrlTemplate() const;

  // The reply for one path (e.g. "/5/10/12.png"), and for every path
  // without its own.
  void Script(const std::string& path, TTileReply reply);
  void ScriptDefault(TTileReply reply);

  std::vector<TLoggedRequest> Log() const;
  std::size_t RequestCount() const;
  // Requests whose path is this one.
  std::size_t RequestsFor(const std::string& path) const;
  void ClearLog();
  // Waits until at least n requests arrived. True when they did in time.
  bool WaitForRequests(std::size_t n, std::chrono::milliseconds timeout) const;

  // The colour of tile (z, x, y).
  static QRgb TileColour(int z, int x, int y);
  // "/<z>/<x>/<y>.png"
  static std::string TilePath(int z, int x, int y);

 private:
  std::unique_ptr<QThread> thread_;
  TTileServerWorker* worker_ = nullptr;  // lives on thread_
};
