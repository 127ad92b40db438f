// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Little-endian field writers and readers for the hardware records and the
// recording. Readers take a position and never look past the span's end:
// the caller checks the length first.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace zmle {

template <typename T>
inline void PutInt(std::vector<uint8_t>& out, T value) {
  using U = std::make_unsigned_t<T>;
  U u = static_cast<U>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

inline void PutDouble(std::vector<uint8_t>& out, double v) {
  PutInt(out, std::bit_cast<uint64_t>(v));
}
inline void PutFloat(std::vector<uint8_t>& out, float v) {
  PutInt(out, std::bit_cast<uint32_t>(v));
}
inline void PutBool(std::vector<uint8_t>& out, bool v) {
  out.push_back(v ? 1 : 0);
}

template <typename T>
inline T GetInt(std::span<const uint8_t> in, std::size_t pos) {
  using U = std::make_unsigned_t<T>;
  U u = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i)
    u |= static_cast<U>(static_cast<U>(in[pos + i]) << (8 * i));
  return static_cast<T>(u);
}

inline double GetDouble(std::span<const uint8_t> in, std::size_t pos) {
  return std::bit_cast<double>(GetInt<uint64_t>(in, pos));
}
inline float GetFloat(std::span<const uint8_t> in, std::size_t pos) {
  return std::bit_cast<float>(GetInt<uint32_t>(in, pos));
}
// Any non-zero byte reads as true, as the stored Boolean of the old files.
inline bool GetBool(std::span<const uint8_t> in, std::size_t pos) {
  return in[pos] != 0;
}

}  // namespace zmle
