// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "decoder/K7Frames.h"

namespace {

const std::uint8_t* Bytes(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

TEST(K7Frames, CheckValuesOfKnownBlocks) {
  const std::string digits = "123456789";
  // CRC-16/MODBUS check value of the standard test string.
  EXPECT_EQ(NordakCRC16(Bytes(digits), digits.size()), 0x4B37);
  EXPECT_EQ(NordakCRC16(Bytes(digits), 0), 0xFFFF);
  // Byte sums: b = 0x31 + ... + 0x39 = 477 mod 256 = 0xDD; a = the sum of
  // the running sums = 2325 mod 256 = 0x15.
  EXPECT_EQ(NordakCRC16old(Bytes(digits), digits.size()), 0x15DD);
  EXPECT_EQ(CRC16K7Ex(ddtTZKK7_Neo, Bytes(digits), digits.size()), 0x15DD);
  EXPECT_EQ(CRC16K7Ex(ddtTZKK7_NV08C, Bytes(digits), digits.size()), 0x4B37);
  EXPECT_EQ(CRC16K7Ex(ddtNetworkTCPIP, Bytes(digits), digits.size()), 0);
  EXPECT_EQ(CRC16K7Ex(static_cast<TSondeType>(7), Bytes(digits), digits.size()), 0);
}

TEST(K7Frames, CheckLengthIsLimitedToOneByte) {
  std::string block(300, '\x5A');
  EXPECT_EQ(NordakCRC16(Bytes(block), 300), NordakCRC16(Bytes(block), 255));
  EXPECT_EQ(NordakCRC16old(Bytes(block), 300), NordakCRC16old(Bytes(block), 255));
}

TEST(K7Frames, SyncTableMatchesTheSyncBytes) {
  const std::uint8_t sync[4] = {0x55, 0x55, 0xFD, 0xAC};
  for (int b = 0; b < kK7SyncBits; ++b) {
    const bool one = (sync[b / 8] >> (b % 8)) & 1;
    EXPECT_EQ(k7_preamble[b], one ? 0xFF : 0x00) << "bit " << b;
  }
}

TEST(K7Frames, SealedFramesPassAndDamagedFramesFail) {
  for (TSondeType type : {ddtTZKK7_Neo, ddtTZKK7_NV08C}) {
    const int len = K7FrameLength(type);
    std::array<std::uint8_t, kK7FieldSize> frame{};
    for (int i = 4; i < len - 2; ++i) frame[i] = static_cast<std::uint8_t>(i * 37 + 11);
    K7FrameSeal(type, frame);
    EXPECT_EQ(frame[0], 0x55);
    EXPECT_EQ(frame[2], 0xFD);
    EXPECT_EQ(frame[3], 0xAC);
    EXPECT_TRUE(K7FrameCheckOk(type, std::span<const std::uint8_t>(frame.data(), len)));
    // The check covers bytes 4..L-3 and the check bytes themselves.
    for (int pos : {4, len / 2, len - 3, len - 2, len - 1}) {
      auto damaged = frame;
      damaged[pos] ^= 0x10;
      EXPECT_FALSE(K7FrameCheckOk(type, std::span<const std::uint8_t>(damaged.data(), len)))
          << "type " << int(type) << " byte " << pos;
    }
    // The sync bytes are outside the check.
    auto syncHit = frame;
    syncHit[1] ^= 0xFF;
    EXPECT_TRUE(K7FrameCheckOk(type, std::span<const std::uint8_t>(syncHit.data(), len)));
    // A block shorter than the frame never passes.
    EXPECT_FALSE(K7FrameCheckOk(type, std::span<const std::uint8_t>(frame.data(), len - 1)));
  }
  EXPECT_EQ(K7FrameLength(ddtNetworkTCPIP), 0);
}

TEST(K7Frames, Type1CheckBytesAreSumThenSumOfSums) {
  std::array<std::uint8_t, kK7FieldSize> frame{};
  frame[4] = 1;
  frame[5] = 2;
  K7FrameSeal(ddtTZKK7_Neo, frame);
  // Over bytes 4..71: b = 1 + 2 = 3; a = 1 + 3 + 66 zero bytes x 3 = 202.
  // Byte 72 carries b, byte 73 carries a.
  EXPECT_EQ(frame[72], 3);
  EXPECT_EQ(frame[73], 202);
}

}  // namespace
