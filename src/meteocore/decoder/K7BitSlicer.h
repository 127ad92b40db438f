// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sync search and bit slicing over a window of signed 8-bit discriminator
// samples. Pure functions: no state, no allocation.

#include <cstdint>
#include <span>

// Samples kept back at the end of a search window: one sync pattern (32 bits
// of 20 samples) and one sample, so that a sync word cut by the window end is
// found in the next window.
inline constexpr int kK7SyncTail = 641;

struct TK7SyncSearchResult {
  bool found = false;
  int offset = 0;  // start of the sync pattern in the window, samples
  int total = 0;   // correlation total of the chosen candidate
  int candidatesTested = 0;
  int candidatesMatched = 0;  // candidates that met the sync rule
};

// Looks for the sync pattern at the even offsets 0, 2, ... up to searchLimit.
// Every second sample of each bit period is compared with the expected bit
// (a sample > 0 reads as 1). A bit is valid when more of its samples agree
// than disagree; a candidate is given up once three of its bits are invalid
// and matches with at least 29 valid bits. Of a run of neighbouring matching
// candidates the one with the highest total wins (the earlier on a tie); the
// run's end stops the search. A candidate whose pattern would run past the
// window is not tested.
TK7SyncSearchResult K7FindSync(std::span<const std::int8_t> window, int searchLimit,
                               double frameTicks);

// Number of samples a frame of frameLen bytes needs for slicing.
int K7FrameSamples(int frameLen, double frameTicks);

// Slices frameLen * 8 bits from samples that start two samples before the
// frame. Within each bit period the samples after the first vote (only those
// more than margin samples away from both period ends when margin > 0); the
// bit is 1 when the vote is positive. Bit b lands in bit (b mod 8) of byte
// (b div 8) of out, which must hold frameLen bytes. samples must hold
// K7FrameSamples(frameLen, frameTicks) values.
void K7SliceBits(std::span<const std::int8_t> samples, int frameLen, double frameTicks, int margin,
                 std::uint8_t* out);
