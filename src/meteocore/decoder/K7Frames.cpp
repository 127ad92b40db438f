// SPDX-License-Identifier: GPL-3.0-or-later
#include "decoder/K7Frames.h"

#include <algorithm>

const std::array<std::uint8_t, kK7SyncBits> k7_preamble = {
    // 0x55 0x55: sixteen alternating bits starting with 1
    0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00,
    // 0xFD 0xAC, least significant bit first
    0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0xFF};

namespace {
// The check routines take a byte-wide length.
std::size_t ClampCheckLength(std::size_t len) {
  // Whole frames stay under this cap: type 1 checks 74 - 6 = 68 bytes and type 2 checks 58 - 6 =
  // 52, so only a longer length given by a caller is cut to 255.
  return std::min<std::size_t>(len, 255);
}
}  // namespace

// The check and seal functions below treat a length of 0 as "no frames": they return false or
// write nothing.
int K7FrameLength(TSondeType sondeType) {
  switch (sondeType) {
    case ddtTZKK7_Neo:
      return kK7Frame1Length;
    case ddtTZKK7_NV08C:
      return kK7Frame2Length;
    default:
      return 0;
  }
}

std::uint16_t NordakCRC16old(const std::uint8_t* data, std::size_t len) {
  len = ClampCheckLength(len);
  std::uint8_t a = 0;
  std::uint8_t b = 0;
  for (std::size_t i = 0; i < len; ++i) {
    // b sums the bytes and a sums the running values of b, both wrapping at 256; for bytes 1, 2: b
    // = 1, a = 1, then b = 3, a = 4, giving 4 * 256 + 3 = 1027.
    b = static_cast<std::uint8_t>(b + data[i]);
    a = static_cast<std::uint8_t>(a + b);
  }
  return static_cast<std::uint16_t>(a * 256 + b);
}

std::uint16_t NordakCRC16(const std::uint8_t* data, std::size_t len) {
  len = ClampCheckLength(len);
  std::uint16_t crc = 0xFFFF;
  for (std::size_t i = 0; i < len; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                      : static_cast<std::uint16_t>(crc >> 1);
    }
  }
  return crc;
}

std::uint16_t CRC16K7Ex(TSondeType sondeType, const std::uint8_t* data, std::size_t len) {
  switch (sondeType) {
    case ddtTZKK7_Neo:
      return NordakCRC16old(data, len);
    case ddtTZKK7_NV08C:
      return NordakCRC16(data, len);
    default:
      return 0;
  }
}

bool K7FrameCheckOk(TSondeType sondeType, std::span<const std::uint8_t> frame) {
  const int len = K7FrameLength(sondeType);
  if (len == 0 || frame.size() < static_cast<std::size_t>(len)) return false;
  const std::uint16_t carried = static_cast<std::uint16_t>(frame[len - 2] | (frame[len - 1] << 8));
  // The check skips the 4 sync bytes and the 2 check bytes: for type 1 it covers bytes 4..71 and
  // is compared with bytes 72 (low) and 73 (high).
  return CRC16K7Ex(sondeType, frame.data() + 4, static_cast<std::size_t>(len - 6)) == carried;
}

void K7FrameSeal(TSondeType sondeType, std::span<std::uint8_t> frame) {
  const int len = K7FrameLength(sondeType);
  if (len == 0 || frame.size() < static_cast<std::size_t>(len)) return;
  // The sync words lie outside the checked range, so their order against the check value does not
  // matter; the payload must already be in place.
  frame[0] = kK7Preambule & 0xFF;
  frame[1] = kK7Preambule >> 8;
  frame[2] = kK7Barker & 0xFF;
  frame[3] = kK7Barker >> 8;
  const std::uint16_t crc =
      CRC16K7Ex(sondeType, frame.data() + 4, static_cast<std::size_t>(len - 6));
  frame[len - 2] = crc & 0xFF;
  frame[len - 1] = crc >> 8;
}
