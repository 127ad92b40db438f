// SPDX-License-Identifier: GPL-3.0-or-later
#include "mapcore/TileRetryBackoff.h"

#include <algorithm>

#include "core/WorkingLog.h"

namespace {

// An empty clock function falls back to the real steady clock, so the default constructors work
// without one; an injected clock takes its place when given.
TMapSteadyClock OrSteady(TMapSteadyClock c) {
  if (c) return c;
  return [] { return std::chrono::steady_clock::now(); };
}

}  // namespace

TTileRetryBackoff::TTileRetryBackoff(TMapSteadyClock clock)
    : TTileRetryBackoff(std::move(clock), TSettings{}) {}

TTileRetryBackoff::TTileRetryBackoff(TMapSteadyClock clock, TSettings settings)
    : clock_(OrSteady(std::move(clock))), settings_(settings) {}

bool TTileRetryBackoff::MayRequest(std::int32_t x, std::int32_t y, std::int32_t z) const {
  std::lock_guard l(m_);
  const auto it = waits_.find({x, y, z});
  // A tile with no entry may be requested, and a waiting one may be requested again once the clock
  // reaches until. The entry is not removed at that point, so a further failure doubles the old
  // wait.
  return it == waits_.end() || clock_() >= it->second.until;
}

void TTileRetryBackoff::NoteNetworkFailure(std::int32_t x, std::int32_t y, std::int32_t z) {
  std::lock_guard l(m_);
  const auto now = clock_();
  auto it = waits_.find({x, y, z});
  if (it == waits_.end()) {
    // When the map is full, the entry with the earliest until is found by a linear scan over all
    // entries and removed before the new tile is added.
    if (waits_.size() >= settings_.MaxTiles) {
      // Drop the wait that ends first: it is the least worth keeping.
      auto first = std::min_element(waits_.begin(), waits_.end(), [](const auto& a, const auto& b) {
        return a.second.until < b.second.until;
      });
      waits_.erase(first);
    }
    // A first failure sets wait to First; with the default settings the tile is held back for 15
    // seconds.
    waits_[{x, y, z}] = {now + settings_.First, settings_.First};
    return;
  }
  // Each further failure doubles the wait, counted from this failure: 15 s, 30 s, 60 s and so on.
  // The sixth doubling would give 16 minutes and is clamped to the 10-minute Longest.
  it->second.wait = std::min(it->second.wait * 2, settings_.Longest);
  it->second.until = now + it->second.wait;
}

void TTileRetryBackoff::Forget(std::int32_t x, std::int32_t y, std::int32_t z) {
  std::lock_guard l(m_);
  waits_.erase({x, y, z});
}

void TTileRetryBackoff::Clear() {
  std::lock_guard l(m_);
  waits_.clear();
}

std::size_t TTileRetryBackoff::Waiting() const {
  std::lock_guard l(m_);
  return waits_.size();
}

TRateLimitedLog::TRateLimitedLog(TMapSteadyClock clock, std::chrono::milliseconds period,
                                 TSink sink)
    : clock_(OrSteady(std::move(clock))), period_(period), sink_(std::move(sink)) {
  // An empty sink sends the lines to the working log with the "Work::" prefix.
  if (!sink_) sink_ = [](const std::string& line) { LogMsg("Work::" + line); };
}

void TRateLimitedLog::Note(const std::string& host, const std::string& text) {
  std::string line;
  {
    std::lock_guard l(m_);
    const auto now = clock_();
    auto it = hosts_.find(host);
    // A line that comes within period_ of the last written line for this host is counted and
    // dropped, whatever its text.
    if (it != hosts_.end() && now - it->second.last < period_) {
      ++it->second.suppressed;
      return;
    }
    line = text + " (host " + host + ")";
    if (it != hosts_.end() && it->second.suppressed > 0)
      line += "; " + std::to_string(it->second.suppressed) + " like it left out";
    // Resets the host's time and count. The sink is called after the lock is released, so a slow
    // sink does not block other callers; three dropped lines give "<text> (host h); 3 like it left
    // out".
    hosts_[host] = {now, 0};
  }
  sink_(line);
}
