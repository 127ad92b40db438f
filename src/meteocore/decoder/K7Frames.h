// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two telemetry frame layouts of the K7 sondes and their check values.
// Bits go on air least significant bit first within each byte; multi-byte
// fields are little-endian. Every frame starts with the 32-bit sync pattern
// 55 55 FD AC. Qt-free, no state.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "flight/UniPacket.h"

inline constexpr std::uint16_t kK7Preambule = 0x5555;
inline constexpr std::uint16_t kK7Barker = 0xACFD;
inline constexpr int kK7SyncBits = 32;
inline constexpr int kK7Frame1Length = 74;
inline constexpr int kK7Frame2Length = 58;
inline constexpr int kK7FieldSize = 128;          // room for either layout inside a packet
inline constexpr double kK7NominalTicks = 20.0;   // samples per bit at 48 000 samples/s
inline constexpr double kK7SampleRate = 48000.0;  // samples per second of the input stream
// The sonde's time fields: hour, minute, second and fraction (type 1 to
// byte 8, type 2 to byte 7).
inline constexpr int kK7TimeFieldFrom = 4;
constexpr int K7TimeFieldEnd(TSondeType t) {
  return t == ddtTZKK7_Neo ? 9 : 8;
}

// The sync pattern as received, one entry per bit: 0xFF for a 1, 0x00 for a 0.
extern const std::array<std::uint8_t, kK7SyncBits> k7_preamble;

#pragma pack(push, 1)
// Frame of a sonde with a u-blox receiver.
struct zpK7Packet1 {
  std::uint16_t Preambule;
  std::uint16_t Barker;
  std::uint8_t GPSFix_Hr;  // bits 0-4 hour, bits 5-7 fix kind
  std::uint8_t Act_Min;    // bits 0-6 minute, bit 7 time valid
  std::uint8_t Sec;
  std::uint16_t msec60;  // fraction of the second in 1/60 000 s
  std::uint32_t HeightOnSea;
  std::uint8_t VertPrecision;
  std::int32_t WGS84Coord[3];      // ECEF, cm
  std::int32_t WGS84LastSpeed[3];  // ECEF velocity, cm/s
  std::int32_t WGS84Speed[3];
  std::uint8_t SatCount;
  std::uint8_t PosPrecision;
  std::uint16_t SpeedPrecision;
  float TempR;  // temperature sensor resistance, kOhm
  std::uint32_t BasePeriod;
  std::uint32_t TempPeriod;
  std::uint16_t UOutSensor;  // humidity output as a fraction of the supply x 65 536
  std::uint32_t Reserved;
  std::uint8_t CRC[2];
};

// Frame of a sonde with a Navis receiver.
struct zpK7Packet2 {
  std::uint16_t Preambule;
  std::uint16_t Barker;
  std::uint8_t GPSFix_Hr;  // bits 0-4 hour, bit 5 time valid, bits 5-7 fix kind
  std::uint8_t Act_Min;    // bits 0-6 minute
  std::uint8_t Sec;
  std::uint8_t msec001;  // hundredths of the second
  std::uint8_t VertPrecision;
  std::int32_t WGS84Coord[3];      // ECEF, cm
  std::int16_t WGS84LastSpeed[3];  // cm/s
  std::int16_t WGS84Speed[3];
  std::uint8_t SatCount;  // high nibble GPS, low nibble GLONASS
  std::uint8_t PosPrecision;
  std::uint8_t SpeedPrecision;
  float TempR;
  std::uint32_t BasePeriod;
  std::uint32_t TempPeriod;
  float AddChannelT;
  std::uint16_t UOutSensor;
  std::uint16_t UOutSensorAdd;
  std::uint8_t CRC[2];  // low byte first
};

// Either layout, as kept in the raw-frame area of a packet.
union zpK7PacketField {
  std::uint8_t Bytes[kK7FieldSize];
  zpK7Packet1 P1;
  zpK7Packet2 P2;
};
#pragma pack(pop)

static_assert(sizeof(zpK7Packet1) == kK7Frame1Length);
static_assert(sizeof(zpK7Packet2) == kK7Frame2Length);
static_assert(sizeof(zpK7PacketField) == kK7FieldSize);
static_assert(offsetof(zpK7Packet1, TempR) == 54 && offsetof(zpK7Packet1, UOutSensor) == 66);
static_assert(offsetof(zpK7Packet2, TempR) == 36 && offsetof(zpK7Packet2, UOutSensor) == 52);

// Frame length in bytes of a sonde type; 0 for a type without frames.
int K7FrameLength(TSondeType sondeType);

// Fletcher-style pair of byte sums b (running sum) and a (sum of sums), both
// modulo 256. Result a * 256 + b. The u-blox frames carry it.
std::uint16_t NordakCRC16old(const std::uint8_t* data, std::size_t len);
// CRC-16/MODBUS: reflected polynomial 0xA001, initial 0xFFFF, no final
// inversion. The Navis frames carry it.
std::uint16_t NordakCRC16(const std::uint8_t* data, std::size_t len);
// The check value of a sonde type: the old form for type 1, the new form for
// type 2, 0 for any other type. len is limited to 255 like the other two.
std::uint16_t CRC16K7Ex(TSondeType sondeType, const std::uint8_t* data, std::size_t len);

// True when the last two bytes of a whole frame (low byte first) equal the
// check value of bytes 4..L-3. frame.size() must be the type's frame length.
bool K7FrameCheckOk(TSondeType sondeType, std::span<const std::uint8_t> frame);
// Writes sync words and check value into a whole frame of the type.
void K7FrameSeal(TSondeType sondeType, std::span<std::uint8_t> frame);
