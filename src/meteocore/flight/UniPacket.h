// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The universal telemetry packet: one decoded frame with everything derived
// from it. The layout is fixed (packed, little-endian) because flight files
// and the network servers copy packets verbatim; every offset is pinned by a
// static_assert below. Fields are unaligned: read them by value; never bind
// a reference or pointer to one (gtest's EXPECT_EQ takes references, so
// compare a copy).

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "core/Angles.h"

// One-byte Boolean for records that are copied from files and wires. A plain
// bool read from arbitrary bytes is undefined behaviour; this type treats any
// non-zero byte as true and always writes 0 or 1.
struct TPackedBool {
  std::uint8_t v;
  TPackedBool() = default;
  constexpr TPackedBool(bool b) : v(b ? 1 : 0) {}     // NOLINT: implicit by design
  constexpr operator bool() const { return v != 0; }  // NOLINT: implicit by design
};
static_assert(sizeof(TPackedBool) == 1);
static_assert(std::is_trivially_copyable_v<TPackedBool>);

// Sonde types (one byte where stored).
enum TSondeType : std::uint8_t {
  ddtNetworkTCPIP = 0,  // packets arrive from another station over the network
  ddtTZKK7_Neo = 1,     // u-blox receiver, 74-byte frames
  ddtTZKK7_NV08C = 2,   // Navis receiver, 58-byte frames
};

// Display name of a sonde type; empty text for an unknown value.
std::string FormatSondeTypeName(int sondeType);

#pragma pack(push, 1)

// The source part of a packet: the values as received. 121 bytes.
struct TSrcUniData {
  double srcECEF_X_m;  // sonde position, ECEF X, metres, as received
  double srcECEF_Y_m;
  double srcECEF_Z_m;
  double srcspdECEF_X_m;  // velocity values from the frame, m/s
  double srcspdECEF_Y_m;
  double srcspdECEF_Z_m;
  std::uint16_t Time[4];    // local hour, minute, second, sub-second count
  double dataquality;       // quality of the combined frame, percent
  double SpecTime;          // seconds of the sonde's day, with fraction
  double valTEMPgrad_src;   // air temperature before radiation correction, °C
  double valTEMPgrad_radc;  // air temperature after radiation correction, °C
  double valTEMPradcorr;    // the radiation correction applied, °C
  double valHUMpers;        // relative humidity, percent
  TPackedBool ValidCRC;     // the frame's own check value was right
  std::int64_t Ticks;       // frame position in the input, samples at 48 kHz
  double flytime;           // seconds since the first packet of the flight
};

// One decoded frame: source part, derived values and the raw frame.
// 951 bytes.
struct zpUniPacket {
  TSrcUniData SRC;
  double filtECEF_X_m;  // smoothed ECEF position, metres
  double filtECEF_Y_m;
  double filtECEF_Z_m;
  double Latitude;          // degrees, north positive
  double Longitude;         // degrees, east positive
  double HeightWgs84;       // above the WGS 84 ellipsoid, metres
  double HeightGeoid;       // above mean sea level, metres: the flight's height
  double pdDownRange;       // slant range from the station, metres
  double pdazimuth;         // azimuth from the station, degrees
  double pdElevationAngle;  // elevation angle from the station, degrees
  double RelativeHeight;    // height above the station, metres
  double Vx;
  double Vy;
  double Vz;
  double VaRad;   // wind direction (where it comes from), radians
  double VaGrad;  // wind direction, degrees
  double Vwind;   // wind speed, m/s
  double Vup;     // ascent speed, m/s
  double Vnorth;  // wind components, m/s
  double Veast;
  TPackedBool Voutlimit;    // wind speed above the limit for this height
  double Vlimit;            // wind speed limit for this height, m/s
  double valPressure;       // hPa
  std::uint32_t tunerFreq;  // receiver frequency at collection, Hz
  std::uint16_t tunerRSSI1;
  std::uint16_t tunerRSSI2;
  double tunerRSSIDBM;  // receiver signal level, dBm
  double TTemp1;        // sensor channel periods; zero for the sonde types handled
  double TTemp2;
  double Tbase;
  double THym1;
  double THym2;
  std::uint8_t SatCountGL;   // GLONASS satellites used
  TPackedBool isTimeValid;   // the sonde reports its time as valid
  std::uint8_t gpsFix;       // fix kind 0..7 as sent
  std::uint8_t PrecisionXZ;  // horizontal accuracy as sent, metres
  std::uint8_t PrecisionY;   // vertical accuracy as sent, metres
  std::uint8_t SatCount;     // GPS satellites used
  double DewPoint;           // °C
  double DeltaTimeAtTicks;   // estimated SpecTime of input sample 0, seconds
  double DeltaTimeOrig;      // the same estimate before any correction
  std::uint8_t Reserved[204];
  double WindGradients[11];         // wind shear per layer of the shear table, m/s
  TPackedBool WindGradientsOF[11];  // the shear value is above its limit
  double WindPrognoz;               // forecast wind for this height, m/s
  std::uint8_t zNordak[128];        // the combined raw frame, zero-padded
  std::uint8_t zHX4[128];           // raw area of a second frame family; zero

  // True unless at least one source ECEF coordinate is greater than zero.
  bool isZeroECEF() const {
    return !(SRC.srcECEF_X_m > 0 || SRC.srcECEF_Y_m > 0 || SRC.srcECEF_Z_m > 0);
  }
  // Sets the wind direction in radians and its degree value.
  void VaSetRad(double val) {
    VaRad = val;
    VaGrad = val / kDesignPi * 180.0;
  }
};

// A special point: the packet and the index of the flight record it was
// taken from. 955 bytes.
struct zpUniPacketForSpecPoint {
  zpUniPacket puni;
  std::int32_t srcdindex;
};

#pragma pack(pop)

using zpUniArray = std::vector<zpUniPacket>;
using zpUniArrayForSP = std::vector<zpUniPacketForSpecPoint>;

// Euclidean length of (x, y, z).
double VectorLen(double x, double y, double z);

static_assert(std::is_trivially_copyable_v<TSrcUniData>);
static_assert(std::is_trivially_copyable_v<zpUniPacket>);
static_assert(std::is_standard_layout_v<zpUniPacket>);
static_assert(sizeof(TSrcUniData) == 121);
static_assert(sizeof(zpUniPacket) == 951);
static_assert(sizeof(zpUniPacketForSpecPoint) == 955);

static_assert(offsetof(TSrcUniData, srcECEF_X_m) == 0);
static_assert(offsetof(TSrcUniData, srcECEF_Y_m) == 8);
static_assert(offsetof(TSrcUniData, srcECEF_Z_m) == 16);
static_assert(offsetof(TSrcUniData, srcspdECEF_X_m) == 24);
static_assert(offsetof(TSrcUniData, srcspdECEF_Y_m) == 32);
static_assert(offsetof(TSrcUniData, srcspdECEF_Z_m) == 40);
static_assert(offsetof(TSrcUniData, Time) == 48);
static_assert(offsetof(TSrcUniData, dataquality) == 56);
static_assert(offsetof(TSrcUniData, SpecTime) == 64);
static_assert(offsetof(TSrcUniData, valTEMPgrad_src) == 72);
static_assert(offsetof(TSrcUniData, valTEMPgrad_radc) == 80);
static_assert(offsetof(TSrcUniData, valTEMPradcorr) == 88);
static_assert(offsetof(TSrcUniData, valHUMpers) == 96);
static_assert(offsetof(TSrcUniData, ValidCRC) == 104);
static_assert(offsetof(TSrcUniData, Ticks) == 105);
static_assert(offsetof(TSrcUniData, flytime) == 113);

static_assert(offsetof(zpUniPacket, SRC) == 0);
static_assert(offsetof(zpUniPacket, filtECEF_X_m) == 121);
static_assert(offsetof(zpUniPacket, filtECEF_Y_m) == 129);
static_assert(offsetof(zpUniPacket, filtECEF_Z_m) == 137);
static_assert(offsetof(zpUniPacket, Latitude) == 145);
static_assert(offsetof(zpUniPacket, Longitude) == 153);
static_assert(offsetof(zpUniPacket, HeightWgs84) == 161);
static_assert(offsetof(zpUniPacket, HeightGeoid) == 169);
static_assert(offsetof(zpUniPacket, pdDownRange) == 177);
static_assert(offsetof(zpUniPacket, pdazimuth) == 185);
static_assert(offsetof(zpUniPacket, pdElevationAngle) == 193);
static_assert(offsetof(zpUniPacket, RelativeHeight) == 201);
static_assert(offsetof(zpUniPacket, Vx) == 209);
static_assert(offsetof(zpUniPacket, Vy) == 217);
static_assert(offsetof(zpUniPacket, Vz) == 225);
static_assert(offsetof(zpUniPacket, VaRad) == 233);
static_assert(offsetof(zpUniPacket, VaGrad) == 241);
static_assert(offsetof(zpUniPacket, Vwind) == 249);
static_assert(offsetof(zpUniPacket, Vup) == 257);
static_assert(offsetof(zpUniPacket, Vnorth) == 265);
static_assert(offsetof(zpUniPacket, Veast) == 273);
static_assert(offsetof(zpUniPacket, Voutlimit) == 281);
static_assert(offsetof(zpUniPacket, Vlimit) == 282);
static_assert(offsetof(zpUniPacket, valPressure) == 290);
static_assert(offsetof(zpUniPacket, tunerFreq) == 298);
static_assert(offsetof(zpUniPacket, tunerRSSI1) == 302);
static_assert(offsetof(zpUniPacket, tunerRSSI2) == 304);
static_assert(offsetof(zpUniPacket, tunerRSSIDBM) == 306);
static_assert(offsetof(zpUniPacket, TTemp1) == 314);
static_assert(offsetof(zpUniPacket, TTemp2) == 322);
static_assert(offsetof(zpUniPacket, Tbase) == 330);
static_assert(offsetof(zpUniPacket, THym1) == 338);
static_assert(offsetof(zpUniPacket, THym2) == 346);
static_assert(offsetof(zpUniPacket, SatCountGL) == 354);
static_assert(offsetof(zpUniPacket, isTimeValid) == 355);
static_assert(offsetof(zpUniPacket, gpsFix) == 356);
static_assert(offsetof(zpUniPacket, PrecisionXZ) == 357);
static_assert(offsetof(zpUniPacket, PrecisionY) == 358);
static_assert(offsetof(zpUniPacket, SatCount) == 359);
static_assert(offsetof(zpUniPacket, DewPoint) == 360);
static_assert(offsetof(zpUniPacket, DeltaTimeAtTicks) == 368);
static_assert(offsetof(zpUniPacket, DeltaTimeOrig) == 376);
static_assert(offsetof(zpUniPacket, Reserved) == 384);
static_assert(offsetof(zpUniPacket, WindGradients) == 588);
static_assert(offsetof(zpUniPacket, WindGradientsOF) == 676);
static_assert(offsetof(zpUniPacket, WindPrognoz) == 687);
static_assert(offsetof(zpUniPacket, zNordak) == 695);
static_assert(offsetof(zpUniPacket, zHX4) == 823);
static_assert(offsetof(zpUniPacketForSpecPoint, srcdindex) == 951);
