// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/ReplayTimeline.h"

#include <algorithm>

#include "core/DateTimeValue.h"

namespace {
constexpr double kMsPerDay = kSecondsPerDay * 1000.0;
}  // namespace

double RecordingDateTime(const TRecordingDate& date, uint32_t recordTime) {
  // Record times are unsigned milliseconds since the logger started; a
  // record may come before the system information (signed difference).
  const double ms = static_cast<double>(recordTime) - static_cast<double>(date.RecordTime);
  return date.DateTime + ms / kMsPerDay;
}

void TReplayTimeline::Start(std::optional<TRecordingDate> date) {
  std::lock_guard lock(cs_);
  date_ = date;
  blocks_.clear();
  ++generation_;
}

void TReplayTimeline::NoteBlock(int64_t streamPosition, uint32_t recordTime) {
  std::lock_guard lock(cs_);
  if (!blocks_.empty() && streamPosition < blocks_.back().Position) blocks_.clear();
  // An empty block leaves the position where it was: the later record owns it.
  if (!blocks_.empty() && streamPosition == blocks_.back().Position) {
    blocks_.back().RecordTime = recordTime;
    return;
  }
  blocks_.push_back({streamPosition, recordTime});
}

std::optional<uint32_t> TReplayTimeline::RecordTimeAtLocked(int64_t streamPosition) const {
  if (blocks_.empty()) return std::nullopt;
  // The first block that starts after the position; the one before holds it.
  const auto after =
      std::upper_bound(blocks_.begin(), blocks_.end(), streamPosition,
                       [](int64_t pos, const TBlock& b) { return pos < b.Position; });
  if (after == blocks_.begin()) return blocks_.front().RecordTime;
  return std::prev(after)->RecordTime;
}

std::optional<uint32_t> TReplayTimeline::RecordTimeAt(int64_t streamPosition) const {
  std::lock_guard lock(cs_);
  return RecordTimeAtLocked(streamPosition);
}

std::optional<double> TReplayTimeline::DateTimeAt(int64_t streamPosition) const {
  std::lock_guard lock(cs_);
  if (!date_) return std::nullopt;
  const std::optional<uint32_t> t = RecordTimeAtLocked(streamPosition);
  if (!t) return std::nullopt;
  return RecordingDateTime(*date_, *t);
}

std::optional<TRecordingDate> TReplayTimeline::Date() const {
  std::lock_guard lock(cs_);
  return date_;
}

std::size_t TReplayTimeline::BlockCount() const {
  std::lock_guard lock(cs_);
  return blocks_.size();
}

uint64_t TReplayTimeline::Generation() const {
  std::lock_guard lock(cs_);
  return generation_;
}
