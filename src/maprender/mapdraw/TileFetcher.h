// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TTileFetcher: one HTTP GET of a tile. Each loader thread owns one (it
// holds a QNetworkAccessManager, so it is created and used on that thread
// only) and runs a local event loop per attempt. A request:
//  - goes only to http:// or https:// addresses; TLS peers are verified;
//  - follows no redirect (a 3xx comes back as its status);
//  - closes its connection afterwards ("Connection: close");
//  - uses the parameters' proxy with its credentials, or explicitly none
//    (never a proxy from the environment), and the parameters' User-Agent;
//  - ends when no byte arrived for the transfer time-out, or the whole
//    exchange took longer than the total time-out;
//  - gives up a body larger than the cap as soon as it is seen.
// Log texts name the host only: never the full URL, never a password.

#include <QByteArray>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "mapcore/MapNetworkParams.h"

class QNetworkAccessManager;

// Largest tile body taken.
inline constexpr qsizetype kMaxTileBodyBytes = 4 << 20;

struct TFetchRequest {
  std::string Url;
  TMapNetworkSettings Network;
  std::chrono::milliseconds TransferTimeout{5000};
  std::chrono::milliseconds TotalTimeout{30000};
  qsizetype MaxBody = kMaxTileBodyBytes;
  // Asked every few milliseconds while the request runs; true aborts it.
  std::function<bool()> Abort;
};

struct TFetchResult {
  enum Kind {
    Body,            // a 2xx reply with its whole body
    HttpStatus,      // a reply with another status (Status)
    NetworkFailure,  // no reply: refused, unreachable, time-out, cut short, TLS
    TooLarge,        // the body passed the cap
    Refused,         // not an http(s) address; nothing was sent
    Aborted,         // Abort said so
  };
  Kind Outcome = NetworkFailure;
  int Status = 0;
  QByteArray Data;
  std::string Host;   // for log lines
  std::string Error;  // a short text for log lines (no URL)
};

class TTileFetcher {
 public:
  TTileFetcher();
  ~TTileFetcher();
  TTileFetcher(const TTileFetcher&) = delete;
  TTileFetcher& operator=(const TTileFetcher&) = delete;

  TFetchResult Get(const TFetchRequest& request);

 private:
  std::unique_ptr<QNetworkAccessManager> manager_;
};
