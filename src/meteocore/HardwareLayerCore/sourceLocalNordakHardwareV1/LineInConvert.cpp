// SPDX-License-Identifier: GPL-3.0-or-later
#include "sourceLocalNordakHardwareV1/LineInConvert.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
constexpr int kDeadBand = 10;
constexpr double kAgcLimit = 125;
constexpr double kAgcMaxLevel = 4;
constexpr double kAgcStep = 0.0001;
constexpr int kSlicerHigh = 125;
}  // namespace

// A frequency of 0 becomes 1, so the DC window has at least one slot and the division at the end
// of each block never divides by zero.
TLineInState::TLineInState(std::uint32_t f) : freq(f == 0 ? 1 : f), dcRing(freq, 0) {}

// Only the window is emptied: dcOffsetVal keeps the old estimate until ProcessLineInBlock
// recomputes it from the zeroed sum at the end of the next block.
void TLineInState::ClearDC() {
  std::fill(dcRing.begin(), dcRing.end(), 0);
  dcPos = 0;
  dcSum = 0;
}

std::size_t ProcessLineInBlock(const std::int16_t* frames, std::size_t frameCount,
                               const TLineInSettings& s, TLineInState& st, std::int8_t* out) {
  const std::size_t stride = static_cast<std::size_t>(std::max(s.channels, 1));
  // The channel is clamped into the frame, e.g. channel 5 with 2 channels reads channel 1, so the
  // index never leaves the frame.
  const std::size_t channel =
      static_cast<std::size_t>(std::clamp(s.channel, 0, static_cast<int>(stride) - 1));
  const int ffla = s.ffl + 1;
  for (std::size_t i = 0; i < frameCount; ++i) {
    int v = ConvertSample16(frames[i * stride + channel]);
    // Negating −128 would give 128, which does not fit the int8 output.
    if (s.invert) v = v == -128 ? 127 : -v;
    if (s.dcOffset) {
      // The outgoing sample leaves the sum before its slot is overwritten, so dcSum stays the sum
      // of the ring.
      st.dcSum -= st.dcRing[st.dcPos];
      st.dcRing[st.dcPos] = static_cast<std::int8_t>(v);
      st.dcSum += v;
      if (++st.dcPos >= st.freq) st.dcPos = 0;
      // The estimate subtracted is the one from the end of the previous block, not the running
      // sum.
      v = std::clamp(v - st.dcOffsetVal, -127, 127);
    }
    if (s.deadBand) {
      // Compared with the previous input, not the held value: held 0, last 5, input 12 gives |12 −
      // 5| = 7, so 0 stays held.
      if (std::abs(v - st.lastInput) >= kDeadBand) st.heldValue = v;
      st.lastInput = v;
      v = st.heldValue;
    }
    if (s.agc) {
      const long y = std::lrint(v * st.agcLevel);
      if (std::labs(y) >= static_cast<long>(kAgcLimit)) {
        // Example: v = 50 at level 3 gives y = 150, so the level becomes 2.5 and v becomes 125; v
        // cannot be 0 here, since then y would be 0.
        st.agcLevel = kAgcLimit / std::abs(v);
        v = static_cast<int>(std::lrint(v * st.agcLevel));
      } else {
        v = static_cast<int>(y);
        if (st.agcLevel < kAgcMaxLevel) st.agcLevel += kAgcStep;
      }
    }
    if (s.filter) {
      // Integer mean with ffl 7: state 0 and v = 80 give 80 / 8 = 10, sliced to +125.
      st.filterVal = (v + st.filterVal * s.ffl) / ffla;
      v = st.filterVal <= 0 ? -kSlicerHigh : kSlicerHigh;
    }
    out[i] = static_cast<std::int8_t>(v);
  }
  // Unfilled slots count as zero, so the estimate grows toward the true mean over the first
  // second.
  st.dcOffsetVal = static_cast<std::int16_t>(st.dcSum / static_cast<std::int64_t>(st.freq));
  return frameCount;
}
