// SPDX-License-Identifier: GPL-3.0-or-later
#include "decoder/MonitorConvert.h"

#include <algorithm>
#include <cmath>

namespace {
std::uint8_t ToAudio(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::nearbyint(v), 0.0, 255.0));
}
}  // namespace

void MonitorConvert(const std::int8_t* in, int len, std::uint8_t* out) {
  if (len <= 0) return;
  // The neighbours of each sample are read before it is overwritten.
  int before = in[0];
  const int first = in[0];
  const int last = in[len - 1];
  for (int i = 1; i < len - 1; ++i) {
    const int current = in[i];
    const int after = in[i + 1];
    out[i] = ToAudio((before * 0.5 + current + after * 0.5) / 2 + 127);
    before = current;
  }
  out[0] = ToAudio(first + 127);
  out[len - 1] = ToAudio(last + 127);
}
