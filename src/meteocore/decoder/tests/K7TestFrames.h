// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Frames of the simulated sonde for the decoder core's tests: the content
// and bytes of one flight second, and the ideal samples of a frame.

#include <cstdint>
#include <vector>

#include "decoder/K7Frames.h"
#include "sondesim/SondeFlight.h"
#include "sondesim/SondeFrameBuilder.h"

// What the sonde sends in flight second `second` (a standard flight).
inline TSondeFrameContent ContentOfSecond(int second) {
  TSondeFlight flight{TSondeFlightParams{}};
  return MakeFrameContent(flight.AtSecond(second), 41400 + second, TSimProbe{});
}

// The frame bytes of a content, zero-padded to a packet's frame field.
inline std::vector<std::uint8_t> FrameOf(TSondeType type, const TSondeFrameContent& content) {
  std::vector<std::uint8_t> f = BuildK7Frame(type, content);
  f.resize(kK7FieldSize, 0);
  return f;
}

inline std::vector<std::uint8_t> FrameOfSecond(TSondeType type, int second) {
  return FrameOf(type, ContentOfSecond(second));
}

// Ideal samples of a frame: +/-100 over 20 samples per bit.
inline std::vector<std::int8_t> FrameSamples(const std::vector<std::uint8_t>& frame, int len) {
  std::vector<std::int8_t> s;
  for (int b = 0; b < len * 8; ++b) {
    const bool one = (frame[b / 8] >> (b % 8)) & 1;
    s.insert(s.end(), 20, static_cast<std::int8_t>(one ? 100 : -100));
  }
  return s;
}
