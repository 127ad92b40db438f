// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TReplayTimeline: where the samples of a replayed recording sat on the
// recording's own clock. While a recording is replayed, every telemetry
// record handed to the decoder is noted with the decoder's stream position
// of its first sample (the numbering the decoder stamps on its packets,
// SRC.Ticks) and the record's time. A packet's stream position then tells
// the record whose samples carried it, and with the date of the recording's
// system-information record, the local date-time at which the recording
// machine received it.
//
// Thread-safe: one thread notes blocks while others ask. The lock is a leaf
// (held only inside these methods), so any thread may ask with any other
// lock held.

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

// The date of a recording: the local date-time of its system-information
// record (days since 1899-12-30) and that record's time on the recording's
// millisecond axis.
struct TRecordingDate {
  double DateTime = 0;
  uint32_t RecordTime = 0;
};

class TReplayTimeline {
 public:
  // A new replay: forgets every block. date: the recording's date, none
  // when the recording carries no usable one.
  void Start(std::optional<TRecordingDate> date);
  // The samples from streamPosition on came from the record of recordTime
  // (until the next block noted). A position below the last one noted means
  // the decoder's numbering started again: the blocks before are forgotten.
  void NoteBlock(int64_t streamPosition, uint32_t recordTime);

  // The time of the record whose samples held streamPosition: the last block
  // noted at or before it; the first block for a position before all of
  // them. None while no block was noted.
  std::optional<uint32_t> RecordTimeAt(int64_t streamPosition) const;
  // The recording's local date-time of that record: its date plus the
  // record's distance from the date's record. None without a date or block.
  std::optional<double> DateTimeAt(int64_t streamPosition) const;
  // The recording's date, none when it carries none.
  std::optional<TRecordingDate> Date() const;
  std::size_t BlockCount() const;
  // Counts the replays started: tells a reader that a new one began.
  uint64_t Generation() const;

 private:
  struct TBlock {
    int64_t Position;
    uint32_t RecordTime;
  };
  std::optional<uint32_t> RecordTimeAtLocked(int64_t streamPosition) const;

  mutable std::mutex cs_;
  std::optional<TRecordingDate> date_;
  std::vector<TBlock> blocks_;  // ascending positions
  uint64_t generation_ = 0;
};

// The local date-time of recordTime on a recording dated date.
double RecordingDateTime(const TRecordingDate& date, uint32_t recordTime);
