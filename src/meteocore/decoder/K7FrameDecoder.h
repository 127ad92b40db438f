// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Field decoding of a combined K7 frame into a universal packet: satellites,
// position, velocity, sonde time, temperature and humidity, accuracies; the
// local hour. Pure functions without state (the time check against the
// flight record is TK7SondeClock).

#include <cstdint>

#include "decoder/DecoderLink.h"
#include "flight/UniPacket.h"

// Temperature and humidity from the sensor readings.
struct TK7SensorValues {
  double tempSrc = 0;     // valTEMPgrad_src, °C
  double tempRadc = 0;    // valTEMPgrad_radc, °C
  double hum = 0;         // valHUMpers, %
  bool fallback = false;  // the arithmetic failed and the fixed values were used
};

// T = B / ln(1000 R / A) - C - 273.15 with R the sensor resistance in kOhm;
// RH = (U - 0.1515) / ((1.0546 - 0.00216 T) x 0.00636) with U = uout / 65 536.
// Coefficients not entered give all zeros. When the logarithm or a division
// cannot be done (or gives no finite number) the stored temperature becomes
// 100 °C and the humidity 50 %; the sensor temperature keeps what was
// computed before the failure (0 when the temperature itself failed).
TK7SensorValues K7SensorValues(float tempR, std::uint16_t uout, const TProbeCoefficients& probe);

struct TK7DecodeResult {
  bool positionTaken = false;  // enough satellites: position and velocity set
  bool sensorsOk = true;       // false when the sensor arithmetic fell back
};

// Fills the packet from the frame bytes in puni.zNordak (type 1 or 2):
// satellite counts, source and smoothed position and velocity (zero without
// enough satellites; Navis velocity values limited to 0..90 m/s), time valid
// flag, Time[0..3] in sonde time, SpecTime, temperature and humidity,
// PrecisionXZ, PrecisionY and gpsFix.
TK7DecodeResult K7DecodeFrame(TSondeType sondeType, zpUniPacket& puni,
                              const TProbeCoefficients& probe);

// Time[0] := the sonde hour in local time: (hour - bias div 60) mod 24, the
// bias being minutes west of UTC (UTC = local + bias).
void K7SetLocalHour(zpUniPacket& puni, int timeZoneBiasMinutes);

// The computer's current time-zone bias in minutes (UTC - local).
int SystemTimeZoneBiasMinutes();
