// SPDX-License-Identifier: GPL-3.0-or-later
#include "tilesrv/TileServer.h"

#include <zlib.h>

#include <QBuffer>
#include <QFont>
#include <QHostAddress>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <condition_variable>
#include <mutex>
#include <random>

namespace {

// This is the most header bytes buffered before the blank line. A longer head aborts the
// connection.
constexpr int kMaxHeaderBytes = 64 * 1024;
// This is the body size of both oversized replies: 6 << 20 is 6291456 bytes.
constexpr int kOversizedBytes = 6 << 20;

// Any status not listed gets the generic reason "Status".
const char* ReasonOf(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 407:
      return "Proxy Authentication Required";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// An empty type leaves out Content-Type and a negative length leaves out Content-Length. Every
// head asks for the connection to close.
QByteArray Head(int status, const QByteArray& type, qint64 length,
                const QList<QByteArray>& extra = {}) {
  QByteArray h = "HTTP/1.1 " + QByteArray::number(status) + " " + ReasonOf(status) + "\r\n";
  if (!type.isEmpty()) h += "Content-Type: " + type + "\r\n";
  if (length >= 0) h += "Content-Length: " + QByteArray::number(length) + "\r\n";
  for (const QByteArray& e : extra) h += e + "\r\n";
  h += "Connection: close\r\n\r\n";
  return h;
}

// Appends one PNG chunk: a big-endian length, the four-letter type, the data, then a big-endian
// CRC-32 over type and data.
void PutChunk(QByteArray& png, const char* type, const QByteArray& data) {
  const quint32 len = static_cast<quint32>(data.size());
  const char lenBytes[4] = {static_cast<char>(len >> 24), static_cast<char>(len >> 16),
                            static_cast<char>(len >> 8), static_cast<char>(len)};
  png.append(lenBytes, 4);
  QByteArray body(type, 4);
  body += data;
  png += body;
  const uLong crc =
      crc32(0, reinterpret_cast<const Bytef*>(body.constData()), static_cast<uInt>(body.size()));
  const char crcBytes[4] = {static_cast<char>(crc >> 24), static_cast<char>(crc >> 16),
                            static_cast<char>(crc >> 8), static_cast<char>(crc)};
  png.append(crcBytes, 4);
}

// A PNG of a few hundred bytes whose header claims 30000 x 30000 pixels:
// decoding it would ask for gigabytes.
QByteArray BombPng() {
  // This is the 8-byte PNG signature.
  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  QByteArray ihdr;
  const quint32 edge = 30000;
  // Width and height are both written as big-endian 30000.
  for (int k = 0; k < 2; ++k) {
    const char e[4] = {static_cast<char>(edge >> 24), static_cast<char>(edge >> 16),
                       static_cast<char>(edge >> 8), static_cast<char>(edge)};
    ihdr.append(e, 4);
  }
  ihdr.append("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
  PutChunk(png, "IHDR", ihdr);
  // A few KB of compressed zeros make a valid zlib stream far smaller than the declared image.
  QByteArray zeros(4096, '\0');
  uLongf size = compressBound(static_cast<uLong>(zeros.size()));
  QByteArray packed(static_cast<qsizetype>(size), '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size,
           reinterpret_cast<const Bytef*>(zeros.constData()), static_cast<uLong>(zeros.size()));
  // compress stores the actual compressed length in size.
  packed.resize(static_cast<qsizetype>(size));
  PutChunk(png, "IDAT", packed);
  PutChunk(png, "IEND", {});
  return png;
}

}  // namespace

// The server's objects, all on the server thread.
class TTileServerWorker : public QObject {
 public:
  explicit TTileServerWorker(TTileServer::TOptions o) : options(std::move(o)) {}

  TTileServer::TOptions options;
  QTcpServer* server = nullptr;

  // The mutex m guards scripts, fallback, log and tileCache, which the test thread and the server
  // thread share. cv wakes WaitForRequests after each logged request.
  mutable std::mutex m;
  mutable std::condition_variable cv;
  std::map<std::string, TTileReply> scripts;
  TTileReply fallback;
  std::vector<TLoggedRequest> log;
  std::map<std::string, QByteArray> tileCache;

  // Runs on the server thread through Start and listens on localhost only. One newConnection
  // signal may cover several sockets, so all pending ones are taken.
  bool Listen(quint16 port) {
    server = new QTcpServer(this);
    QObject::connect(server, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = server->nextPendingConnection()) Accept(s);
    });
    return server->listen(QHostAddress::LocalHost, port);
  }

  // Each socket gets its own buffer shared with its read handler, and is deleted once it
  // disconnects.
  void Accept(QTcpSocket* s) {
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
      *buffer += s->readAll();
      // Only the head up to the blank line is used; any request body is ignored.
      const qsizetype end = buffer->indexOf("\r\n\r\n");
      if (end < 0) {
        if (buffer->size() > kMaxHeaderBytes) s->abort();
        return;
      }
      // Disconnecting stops later bytes from running Handle a second time on the same socket.
      QObject::disconnect(s, &QTcpSocket::readyRead, nullptr, nullptr);
      Handle(s, buffer->left(end));
    });
  }

  // Parses the request line and headers. Header names are lowercased and a repeated header keeps
  // its last value. The request is logged before any proxy check, so rejected requests also count.
  void Handle(QTcpSocket* s, const QByteArray& head) {
    const QList<QByteArray> lines = head.split('\n');
    TLoggedRequest req;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    req.Method = first.value(0).toStdString();
    req.Target = first.value(1).toStdString();
    for (int i = 1; i < lines.size(); ++i) {
      const QByteArray line = lines[i].trimmed();
      const qsizetype colon = line.indexOf(':');
      if (colon <= 0) continue;
      req.Headers[line.left(colon).trimmed().toLower().toStdString()] =
          line.mid(colon + 1).trimmed().toStdString();
    }
    std::string path = req.Target;
    if (path.rfind("http://", 0) == 0) {
      const auto slash = path.find('/', 7);
      path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    req.Path = path;
    TTileReply reply;
    {
      std::lock_guard l(m);
      log.push_back(req);
      const auto it = scripts.find(path);
      // A script for the exact path wins; otherwise the default reply is used.
      reply = it != scripts.end() ? it->second : fallback;
    }
    cv.notify_all();

    if (options.ProxyMode) {
      const std::string expected =
          "Basic " + QByteArray::fromStdString(options.ProxyUser + ":" + options.ProxyPassword)
                         .toBase64()
                         .toStdString();
      const auto auth = req.Headers.find("proxy-authorization");
      if (req.Target.rfind("http://", 0) != 0 || auth == req.Headers.end() ||
          auth->second != expected) {
        Send(s,
             Head(407, "text/plain", 4, {"Proxy-Authenticate: Basic realm=\"tilesrv\""}) + "auth");
        return;
      }
    }
    Reply(s, path, reply);
  }

  // ".../<z>/<x>/<y>.png": any prefix (a mirror's folder) before the numbers.
  static bool ParseTilePath(const std::string& path, int& z, int& x, int& y) {
    const QList<QByteArray> parts = QByteArray::fromStdString(path).split('/');
    if (parts.size() < 4 || !parts.back().endsWith(".png")) return false;
    bool okZ = false, okX = false, okY = false;
    z = parts[parts.size() - 3].toInt(&okZ);
    x = parts[parts.size() - 2].toInt(&okX);
    y = parts.back().chopped(4).toInt(&okY);
    return okZ && okX && okY;
  }

  // The key includes size and format, so PNG, JPEG and 200-pixel variants of a tile are cached
  // apart. Drawing happens outside the lock, so two requests may both draw a tile and the later
  // store wins.
  QByteArray TileImageBytes(int z, int x, int y, int size, const char* format) {
    const std::string key = std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y) +
                            "/" + std::to_string(size) + format;
    {
      std::lock_guard l(m);
      const auto it = tileCache.find(key);
      if (it != tileCache.end()) return it->second;
    }
    QImage img(size, size, QImage::Format_RGB32);
    img.fill(TTileServer::TileColour(z, x, y));
    // Labels draw "z/x/y" in the top left corner and a faint border.
    if (options.Labels) {
      QPainter p(&img);
      QFont f("DejaVu Sans");
      f.setPixelSize(std::max(8, size / 12));
      p.setFont(f);
      p.setPen(Qt::black);
      p.drawText(QRect(4, 4, size - 8, size / 6), Qt::AlignLeft | Qt::AlignTop,
                 QString("%1/%2/%3").arg(z).arg(x).arg(y));
      p.setPen(QColor(0, 0, 0, 90));
      p.drawRect(0, 0, size - 1, size - 1);
    }
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format);
    std::lock_guard l(m);
    tileCache[key] = bytes;
    return bytes;
  }

  void Send(QTcpSocket* s, const QByteArray& bytes) {
    s->write(bytes);
    // The disconnect comes after the write, so the reply is sent before the socket closes.
    s->disconnectFromHost();
  }

  void Reply(QTcpSocket* s, const std::string& path, const TTileReply& r) {
    int z = 0, x = 0, y = 0;
    const bool isTile = ParseTilePath(path, z, x, y);
    switch (r.What) {
      case TTileReply::Tile:
      case TTileReply::JpegTile: {
        // Picture replies need a tile-shaped path; any other path gets 404.
        if (!isTile) {
          Send(s, Head(404, "text/plain", 9) + "not found");
          return;
        }
        const bool jpeg = r.What == TTileReply::JpegTile;
        const QByteArray png = TileImageBytes(z, x, y, options.TileSize, jpeg ? "JPG" : "PNG");
        Send(s, Head(200, jpeg ? "image/jpeg" : "image/png", png.size()) + png);
        return;
      }
      case TTileReply::StatusCode: {
        const QByteArray body = "status " + QByteArray::number(r.Status) +
                                " from the test server, nothing to show here at all";
        Send(s, Head(r.Status, "text/plain", body.size()) + body);
        return;
      }
      case TTileReply::Redirect:
        Send(s, Head(302, "text/plain", 5, {"Location: " + QByteArray::fromStdString(r.Location)}) +
                    "moved");
        return;
      case TTileReply::Garbage: {
        // The fixed seed makes the junk the same on every request.
        std::mt19937 rng(7);
        QByteArray junk(600, '\0');
        for (auto& c : junk) c = static_cast<char>(rng());
        junk[0] = 'J';  // never a picture's signature
        Send(s, Head(200, "image/png", junk.size()) + junk);
        return;
      }
      case TTileReply::Html: {
        const QByteArray html =
            "<!DOCTYPE html><html><head><title>Service unavailable</title></head><body><h1>"
            "The service is unavailable</h1><p>Please come back later. This page is much "
            "longer than a hundred bytes.</p></body></html>";
        Send(s, Head(200, "text/html", html.size()) + html);
        return;
      }
      case TTileReply::NoTile:
        Send(s, Head(200, "text/plain", 12) + "no tile here");
        return;
      case TTileReply::WrongSize: {
        // The tile is always 200 pixels, whatever TileSize is set, and z is 0 when the path is not
        // a tile.
        const QByteArray png = TileImageBytes(isTile ? z : 0, x, y, 200, "PNG");
        Send(s, Head(200, "image/png", png.size()) + png);
        return;
      }
      case TTileReply::Bomb: {
        const QByteArray png = BombPng();
        Send(s, Head(200, "image/png", png.size()) + png);
        return;
      }
      // Sends the head at once, then 64 body bytes each DelayMs and closes after the last piece.
      // The guard stops the ticks if the socket is gone, and the timer is the socket's child, so
      // it goes with the socket.
      case TTileReply::Slow: {
        const QByteArray png = TileImageBytes(isTile ? z : 0, x, y, options.TileSize, "PNG");
        s->write(Head(200, "image/png", png.size()));
        auto offset = std::make_shared<qsizetype>(0);
        auto* timer = new QTimer(s);
        QPointer<QTcpSocket> guard(s);
        QObject::connect(timer, &QTimer::timeout, s, [guard, timer, png, offset] {
          if (!guard) return;
          guard->write(png.mid(*offset, 64));
          *offset += 64;
          if (*offset >= png.size()) {
            timer->stop();
            guard->disconnectFromHost();
          }
        });
        timer->start(r.DelayMs);
        return;
      }
      // Declares 1000 bytes but sends none of them.
      case TTileReply::Stall:
        s->write(Head(200, "image/png", 1000));
        s->flush();
        return;  // silence; the socket stays open
      // Sends 100 of the 1000 declared bytes and then closes.
      case TTileReply::MidBodyClose:
        s->write(Head(200, "image/png", 1000) + QByteArray(100, 'x'));
        s->flush();
        s->disconnectFromHost();
        return;
      // Gives no Content-Length, so only the close marks the end of the 6 MiB body.
      case TTileReply::Oversized: {
        QByteArray h = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n\r\n";
        s->write(h);
        s->write(QByteArray(kOversizedBytes, 'o'));
        s->disconnectFromHost();
        return;
      }
      case TTileReply::OversizedDeclared:
        s->write(Head(200, "image/png", kOversizedBytes));
        s->write(QByteArray(kOversizedBytes, 'o'));
        s->disconnectFromHost();
        return;
    }
  }
};

TTileServer::TTileServer() : TTileServer(TOptions{}) {}

// The worker lives on its own thread and is deleted there with deleteLater once the thread
// finishes.
TTileServer::TTileServer(TOptions options) : thread_(std::make_unique<QThread>()) {
  worker_ = new TTileServerWorker(std::move(options));
  worker_->moveToThread(thread_.get());
  QObject::connect(thread_.get(), &QThread::finished, worker_, &QObject::deleteLater);
  thread_->setObjectName("tilesrv");
  thread_->start();
}

// Closing the server and aborting its sockets runs on the server thread and blocks until done,
// before the thread quits and is joined.
TTileServer::~TTileServer() {
  QMetaObject::invokeMethod(
      worker_,
      [w = worker_] {
        if (w->server) w->server->close();
        // Stalled connections end with the server.
        for (QTcpSocket* s : w->findChildren<QTcpSocket*>()) s->abort();
      },
      Qt::BlockingQueuedConnection);
  thread_->quit();
  thread_->wait();
}

// Blocks until Listen has run on the server thread and returns whether it succeeded.
bool TTileServer::Start(quint16 port) {
  bool ok = false;
  QMetaObject::invokeMethod(
      worker_, [&] { ok = worker_->Listen(port); }, Qt::BlockingQueuedConnection);
  return ok;
}

// Returns 0 before a successful Start.
quint16 TTileServer::Port() const {
  quint16 port = 0;
  QMetaObject::invokeMethod(
      worker_, [&] { port = worker_->server ? worker_->server->serverPort() : 0; },
      Qt::BlockingQueuedConnection);
  return port;
}

std::string TTileServer::UrlTemplate() const {
  return "http://127.0.0.1:" + std::to_string(Port()) + "/<Z>/<X>/<Y>.png";
}

// Scripts match the path after any proxy prefix is stripped. Scripting the same path again
// replaces the earlier reply.
void TTileServer::Script(const std::string& path, TTileReply reply) {
  std::lock_guard l(worker_->m);
  worker_->scripts[path] = std::move(reply);
}

void TTileServer::ScriptDefault(TTileReply reply) {
  std::lock_guard l(worker_->m);
  worker_->fallback = std::move(reply);
}

// Returns a copy taken under the lock, so the caller can read it while requests keep arriving.
std::vector<TLoggedRequest> TTileServer::Log() const {
  std::lock_guard l(worker_->m);
  return worker_->log;
}

std::size_t TTileServer::RequestCount() const {
  std::lock_guard l(worker_->m);
  return worker_->log.size();
}

std::size_t TTileServer::RequestsFor(const std::string& path) const {
  std::lock_guard l(worker_->m);
  std::size_t n = 0;
  for (const auto& r : worker_->log)
    if (r.Path == path) ++n;
  return n;
}

void TTileServer::ClearLog() {
  std::lock_guard l(worker_->m);
  worker_->log.clear();
}

// Returns true once the log holds at least n requests, counted since the last ClearLog, or false
// when the timeout passes first.
bool TTileServer::WaitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock l(worker_->m);
  return worker_->cv.wait_for(l, timeout, [&] { return worker_->log.size() >= n; });
}

// Mixes x, y and z into a hash that picks a fixed colour per tile. Each channel lies between 40
// and 219.
QRgb TTileServer::TileColour(int z, int x, int y) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^
                    static_cast<std::uint32_t>(y) * 19349663u ^
                    static_cast<std::uint32_t>(z) * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  // Bright enough for black labels, never white (the "on white" colour).
  return qRgb(40 + static_cast<int>(h & 0xFF) % 180, 40 + static_cast<int>((h >> 8) & 0xFF) % 180,
              40 + static_cast<int>((h >> 16) & 0xFF) % 180);
}

// Gives the path form that ParseTilePath accepts and that the scripts are keyed by.
std::string TTileServer::TilePath(int z, int x, int y) {
  return "/" + std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y) + ".png";
}
