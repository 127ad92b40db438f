// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// History of received frames, newest first, and the bit vote over a group of
// copies of one frame. The 101 packet slots are allocated once and rotated;
// nothing is allocated per frame. Not thread-safe.

#include <cstdint>
#include <vector>

#include "flight/UniPacket.h"

class TK7PacketStack {
 public:
  static constexpr int kSlots = 101;
  static constexpr int kMaxStacked = 100;
  // Stack indices looked at when forming a group of copies.
  static constexpr int kGroupSearchDepth = 16;

  TK7PacketStack();

  // Valid entries (0..100).
  int StackedPckts() const { return stacked_; }
  void Clear() { stacked_ = 0; }
  // Entry i, 0 = newest; i must be below StackedPckts().
  const zpUniPacket& At(int i) const;
  // Puts a packet on top; the oldest slot is reused.
  void StackPacket(const zpUniPacket& puni);

  // Number of entries, counted from the newest, that form the group of the
  // newest frame: one more than the highest index among 0..15 whose frame
  // lies within maxDistance samples of the newest one. 0 when empty.
  int GroupSize(double maxDistance) const;

  // Votes every bit of the first frameLen raw bytes over entries
  // 0..groupSize-1: a frame with a valid check weighs 2, others 1; a bit is
  // 1 when the weight for 1 is larger. Writes the voted bytes to out and
  // returns the quality in percent: (sum of |w1 - w0| / (groupSize - 1) /
  // bits - 1) x 100. groupSize must be at least 2.
  // weightSum (when given) receives the sum of |w1 - w0| itself, for exact
  // comparisons of the quality.
  double Vote(int groupSize, int frameLen, std::uint8_t* out, long* weightSum = nullptr) const;

  // Stream position of the oldest entry among 0..groupSize-1 whose raw bytes
  // from..to-1 equal those of frame: where the first copy of that content
  // arrived. Entry 0's position when none matches.
  std::int64_t FirstCopyTicks(int groupSize, const std::uint8_t* frame, int from, int to) const;

 private:
  std::vector<zpUniPacket> slots_;
  int top_ = 0;  // slot of entry 0
  int stacked_ = 0;
};
