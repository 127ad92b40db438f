// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/WorkLogRecordTimes.h"

#include <optional>

namespace {

// True when `to` can come right after `from` in a sound file.
bool Follows(uint32_t from, uint32_t to) {
  const int64_t step = static_cast<int64_t>(to) - static_cast<int64_t>(from);
  return step >= -kRecordTimeJitter && step <= kRecordTimeMaxStep;
}

}  // namespace

int RepairRecordTimes(std::vector<TSimulRecord>& records) {
  int damaged = 0;
  std::optional<uint32_t> trusted;  // the time of the last record found sound
  std::size_t undated = 0;          // damaged records before the first sound one
  const std::size_t n = records.size();
  for (std::size_t i = 0; i < n; ++i) {
    TSimulRecord& r = records[i];
    const uint32_t t = r.hdr.time;
    const bool hasNext = i + 1 < n;
    const uint32_t next = hasNext ? records[i + 1].hdr.time : 0;
    bool sound;
    if (!trusted) {
      // Nothing before to compare with: the first record is sound unless it
      // lies ahead of the two after it while they agree with each other. One
      // behind them is taken as a real pause after it.
      sound = !hasNext || Follows(t, next) || next > t ||
              !(i + 2 < n && Follows(next, records[i + 2].hdr.time));
    } else if (Follows(*trusted, t)) {
      // In line with the previous record, unless it lies ahead of a next
      // record that is itself in line with the previous one.
      sound = !hasNext || Follows(t, next) || !Follows(*trusted, next);
    } else {
      // A jump: real only when the next record goes on from it.
      sound = hasNext && Follows(t, next) && !Follows(*trusted, next);
    }
    if (sound) {
      r.time = t;
      r.timeDamaged = false;
      if (!trusted) {
        // Damaged records before the first sound one play with it.
        for (std::size_t k = i - undated; k < i; ++k) records[k].time = t;
      }
      trusted = t;
    } else {
      ++damaged;
      r.timeDamaged = true;
      if (trusted) {
        r.time = *trusted;
      } else {
        ++undated;
      }
    }
  }
  return damaged;
}
