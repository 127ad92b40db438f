// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Back-off for tiles whose download failed for network reasons (no route,
// refused, time-out): such a tile is not asked for again until its wait is
// over, so a station without internet does not fetch the same tiles in a
// loop. The wait starts at First and doubles with each further failure up
// to Longest; a tile that arrives is forgotten. Also the rate limit of the
// loaders' log lines. Both run on an injected clock. Thread-safe.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

using TMapSteadyClock = std::function<std::chrono::steady_clock::time_point()>;

class TTileRetryBackoff {
 public:
  struct TSettings {
    std::chrono::milliseconds First{std::chrono::seconds(15)};
    std::chrono::milliseconds Longest{std::chrono::minutes(10)};
    std::size_t MaxTiles = 4096;  // the oldest waits are dropped beyond this
  };
  explicit TTileRetryBackoff(TMapSteadyClock clock = {});
  TTileRetryBackoff(TMapSteadyClock clock, TSettings settings);

  // False while the tile waits.
  bool MayRequest(std::int32_t x, std::int32_t y, std::int32_t z) const;
  // Starts the tile's wait, or doubles it.
  void NoteNetworkFailure(std::int32_t x, std::int32_t y, std::int32_t z);
  // The tile arrived (or failed for a reason a new try will not change).
  void Forget(std::int32_t x, std::int32_t y, std::int32_t z);
  void Clear();
  std::size_t Waiting() const;

 private:
  using TKey = std::tuple<std::int32_t, std::int32_t, std::int32_t>;
  struct TWait {
    std::chrono::steady_clock::time_point until;
    std::chrono::milliseconds wait;
  };
  TMapSteadyClock clock_;
  TSettings settings_;
  mutable std::mutex m_;
  std::map<TKey, TWait> waits_;
};

// Log lines of one kind per host at most once per period; the next line
// after a quiet spell tells how many were left out.
class TRateLimitedLog {
 public:
  using TSink = std::function<void(const std::string&)>;
  // sink: where the lines go (the working log when empty).
  TRateLimitedLog(TMapSteadyClock clock = {},
                  std::chrono::milliseconds period = std::chrono::minutes(1), TSink sink = {});
  // Writes "<text> (host <host>)" unless a line for this host was written
  // within the period.
  void Note(const std::string& host, const std::string& text);

 private:
  struct THostState {
    std::chrono::steady_clock::time_point last;
    unsigned suppressed = 0;
  };
  TMapSteadyClock clock_;
  std::chrono::milliseconds period_;
  TSink sink_;
  std::mutex m_;
  std::map<std::string, THostState> hosts_;
};
