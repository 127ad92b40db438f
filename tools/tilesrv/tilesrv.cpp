// SPDX-License-Identifier: GPL-3.0-or-later
// tilesrv: the test tile server as a program. Listens on 127.0.0.1 (port 0
// picks a free one, which is printed) and logs every request.
//   tilesrv [--port N] [--proxy USER:PASSWORD] [--no-labels] [--size PX]
//           [--script PATH=KIND[:ARG]]...
// KIND: tile jpeg status:<code> redirect:<location> garbage html notile
// wrongsize bomb slow:<ms> stall midclose oversized oversizeddeclared
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "tilesrv/TileServer.h"

namespace {

// Splits the text at its first colon into a kind and an argument, fills r, and returns true only
// for a known kind with a usable argument; "status:503" gives StatusCode with Status 503. The
// kinds in the table below take no argument and ignore one if given, so "tile:x" is still
// accepted.
bool ParseReply(const std::string& reply, TTileReply& r) {
  const auto colon = reply.find(':');
  const std::string kind = reply.substr(0, colon);
  const std::string arg = colon == std::string::npos ? "" : reply.substr(colon + 1);
  static const std::pair<const char*, TTileReply::Kind> plain[] = {
      {"tile", TTileReply::Tile},
      {"jpeg", TTileReply::JpegTile},
      {"garbage", TTileReply::Garbage},
      {"html", TTileReply::Html},
      {"notile", TTileReply::NoTile},
      {"wrongsize", TTileReply::WrongSize},
      {"bomb", TTileReply::Bomb},
      {"stall", TTileReply::Stall},
      {"midclose", TTileReply::MidBodyClose},
      {"oversized", TTileReply::Oversized},
      {"oversizeddeclared", TTileReply::OversizedDeclared},
  };
  for (const auto& [name, what] : plain)
    if (kind == name) {
      r.What = what;
      return true;
    }
  // atoi gives 0 for text that is not a number, and 0 fails the 100…999 range, so "status:abc" is
  // rejected.
  if (kind == "status" && !arg.empty()) {
    r.What = TTileReply::StatusCode;
    r.Status = std::atoi(arg.c_str());
    return r.Status >= 100 && r.Status <= 999;
  }
  if (kind == "redirect" && !arg.empty()) {
    r.What = TTileReply::Redirect;
    r.Location = arg;
    return true;
  }
  // Without an argument the delay stays at 50 ms, the same as TTileReply's default; "slow:0" or
  // "slow:x" yields 0 and is rejected.
  if (kind == "slow") {
    r.What = TTileReply::Slow;
    r.DelayMs = arg.empty() ? 50 : std::atoi(arg.c_str());
    return r.DelayMs > 0;
  }
  return false;
}

// Returns 2 so that main can return it directly as the exit status.
int Usage() {
  std::cerr << "usage: tilesrv [--port N] [--proxy USER:PASSWORD] [--no-labels] [--size PX]\n"
               "               [--script PATH=KIND[:ARG]]...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Tiles are drawn with fonts: an offscreen platform when there is no display.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr)
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  TTileServer::TOptions options;
  quint16 port = 0;
  std::vector<std::pair<std::string, TTileReply>> scripts;
  // Options that take a value also need hasValue, so "--port" given as the last argument falls
  // through to Usage.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--port" && hasValue) {
      // atoi yields 0 for text that is not a number, which picks a free port. The cast wraps
      // larger values, so 70000 becomes 4464.
      port = static_cast<quint16>(std::atoi(argv[++i]));
    } else if (a == "--proxy" && hasValue) {
      const std::string v = argv[++i];
      // Only the first colon splits the value, so "user:pa:ss" gives the password "pa:ss"; an
      // empty user or password is accepted.
      const auto colon = v.find(':');
      if (colon == std::string::npos) return Usage();
      options.ProxyMode = true;
      options.ProxyUser = v.substr(0, colon);
      options.ProxyPassword = v.substr(colon + 1);
    } else if (a == "--no-labels") {
      options.Labels = false;
    } else if (a == "--size" && hasValue) {
      options.TileSize = std::atoi(argv[++i]);
      if (options.TileSize < 16 || options.TileSize > 4096) return Usage();
    } else if (a == "--script" && hasValue) {
      const std::string v = argv[++i];
      // The path is everything before the first '=' and may be empty; everything after it is
      // parsed by ParseReply.
      const auto eq = v.find('=');
      TTileReply r;
      if (eq == std::string::npos || !ParseReply(v.substr(eq + 1), r)) return Usage();
      scripts.emplace_back(v.substr(0, eq), r);
    } else {
      return Usage();
    }
  }
  TTileServer server(options);
  // Scripts are set before Start, so they are in place before the first request can arrive.
  for (const auto& [path, r] : scripts) server.Script(path, r);
  if (!server.Start(port)) {
    std::cerr << "tilesrv: cannot listen on 127.0.0.1:" << port << "\n";
    return 1;
  }
  // endl flushes, so a process reading stdout sees the URL template at once.
  std::cout << "tilesrv listening on " << server.UrlTemplate() << std::endl;
  // The log is never cleared here, so it only grows; shown counts the entries already printed, and
  // each timer tick prints only the newer ones.
  std::size_t shown = 0;
  QTimer printer;
  QObject::connect(&printer, &QTimer::timeout, [&] {
    const auto log = server.Log();
    for (; shown < log.size(); ++shown) {
      std::cout << log[shown].Method << " " << log[shown].Target;
      for (const auto& [k, v] : log[shown].Headers)
        std::cout << " | " << k << ": " << (k == "proxy-authorization" ? "(given)" : v);
      std::cout << std::endl;
    }
  });
  // Polls the log every 200 ms; app.exec runs until the process is stopped.
  printer.start(200);
  return app.exec();
}
