// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sound-card input's arithmetic on one block: 16-bit interleaved frames
// become signed 8-bit samples of one channel (s >> 8, negative samples
// rounded toward zero), then, each when switched on and in this order:
//  1. inversion (−128 saturates to 127);
//  2. DC removal: minus the mean of the last second (from before this
//     block), limited to −127 .. 127;
//  3. dead-band hold: a change smaller than 10 from the previous input
//     keeps the value held;
//  4. automatic gain: × the gain level, which drops to keep |y| ≤ 125 and
//     creeps up by 0.0001 per sample while below 4;
//  5. slicer: a running weighted mean, out as −125 (≤ 0) or +125.
// After the block the DC estimate becomes the mean of the last second.
//
// Pure: no threads, no clock. The station's line input, the WAV reader and
// the benchmarks run the same function.

#include <cstddef>
#include <cstdint>
#include <vector>

struct TLineInSettings {
  int channels = 2;  // interleaved channels of a frame
  int channel = 0;   // the one taken, 0 .. channels − 1
  bool invert = false;
  bool dcOffset = false;  // DC removal
  bool deadBand = true;   // dead-band hold
  bool agc = false;       // automatic gain
  bool filter = false;    // slicer
  int ffl = 7;            // slicer weight of the old state; the divisor is ffl + 1
};

// The running state of the steps, kept from block to block.
struct TLineInState {
  // freq: samples per second, the length of the DC estimate's window.
  explicit TLineInState(std::uint32_t freq = 48000);
  // Empties the DC window (its sum and estimate stay until the next block).
  void ClearDC();

  std::uint32_t freq;
  std::vector<std::int8_t> dcRing;  // the last second of samples
  std::uint32_t dcPos = 0;
  std::int64_t dcSum = 0;
  std::int16_t dcOffsetVal = 0;  // the DC estimate
  int heldValue = 0;             // dead band: the value held
  int lastInput = 0;             // dead band: the previous input
  double agcLevel = 1.0;
  int filterVal = 0;
};

// One 16-bit sample as the 8-bit sample of the input.
inline std::int8_t ConvertSample16(std::int16_t s) {
  const int v = s;
  return static_cast<std::int8_t>(v < 0 ? (v + 255) >> 8 : v >> 8);
}

// Converts frameCount frames and runs the steps; out receives frameCount
// samples. Returns frameCount.
std::size_t ProcessLineInBlock(const std::int16_t* frames, std::size_t frameCount,
                               const TLineInSettings& settings, TLineInState& state,
                               std::int8_t* out);
