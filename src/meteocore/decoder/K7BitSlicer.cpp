// SPDX-License-Identifier: GPL-3.0-or-later
#include "decoder/K7BitSlicer.h"

#include <cmath>
#include <cstring>

#include "decoder/K7Frames.h"

namespace {

struct TCandidateScore {
  bool matches = false;
  int total = 0;
};

// Correlates the sync pattern with the window at offset k. bitStart holds the
// first sample index of each of the 33 bit boundaries.
TCandidateScore ScoreCandidate(const std::int8_t* w, const int* bitStart) {
  TCandidateScore r;
  int valid = 0;
  int invalid = 0;
  for (int j = 0; j < kK7SyncBits; ++j) {
    const bool expectOne = k7_preamble[j] != 0;
    int score = 0;
    // Every second sample, counted from the candidate start.
    for (int i = bitStart[j] + (bitStart[j] & 1); i < bitStart[j + 1]; i += 2) {
      const bool one = w[i] > 0;
      score += (one == expectOne) ? 1 : -1;
    }
    if (score > 0) {
      ++valid;
    } else {
      ++invalid;
    }
    r.total += score;
    if (j >= 3 && invalid > 2) return r;
  }
  r.matches = valid >= 29;
  return r;
}

}  // namespace

TK7SyncSearchResult K7FindSync(std::span<const std::int8_t> window, int searchLimit,
                               double frameTicks) {
  TK7SyncSearchResult res;
  int bitStart[kK7SyncBits + 1];
  for (int j = 0; j <= kK7SyncBits; ++j) {
    bitStart[j] = static_cast<int>(std::lround(j * frameTicks));
  }
  const int span = bitStart[kK7SyncBits];
  const int count = static_cast<int>(window.size());
  bool inRun = false;
  for (int k = 0; k <= searchLimit && k + span <= count; k += 2) {
    ++res.candidatesTested;
    const TCandidateScore c = ScoreCandidate(window.data() + k, bitStart);
    if (c.matches) {
      ++res.candidatesMatched;
      if (!inRun || c.total > res.total) {
        res.offset = k;
        res.total = c.total;
      }
      inRun = true;
    } else if (inRun) {
      break;
    }
  }
  // A run that reaches the end of the search range still names its best
  // candidate: dropping it would consume the frame's start with the window.
  res.found = inRun;
  return res;
}

int K7FrameSamples(int frameLen, double frameTicks) {
  return static_cast<int>(std::lround(frameLen * 8 * frameTicks + 1));
}

void K7SliceBits(std::span<const std::int8_t> samples, int frameLen, double frameTicks, int margin,
                 std::uint8_t* out) {
  const int bits = frameLen * 8;
  std::memset(out, 0, static_cast<std::size_t>(frameLen));
  const int last = static_cast<int>(std::lround(bits * frameTicks));
  const int periodWhole = static_cast<int>(std::floor(frameTicks));
  const int available = static_cast<int>(samples.size());
  auto store = [&](int bit, int vote) {
    if (bit >= 0 && bit < bits && vote > 0) {
      out[bit / 8] = static_cast<std::uint8_t>(out[bit / 8] | (1u << (bit % 8)));
    }
  };
  int current = 0;
  int vote = 0;
  int place = 0;  // place of the sample within its bit period
  for (int p = 0; p <= last && p < available; ++p) {
    const int bit = static_cast<int>(std::floor(p / frameTicks));
    if (bit != current) {
      store(current, vote);
      current = bit;
      vote = 0;
      place = 0;
    }
    if (place > margin && place < periodWhole - margin) {
      vote += samples[p] > 0 ? 1 : -1;
    }
    ++place;
    if (p == last) store(current, vote);
  }
}
