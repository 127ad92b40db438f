// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Builds the telemetry frames a K7 sonde sends: the reading of one second
// (time, position, velocity, sensors) packed into the 74-byte u-blox or the
// 58-byte Navis layout, with sync words and check value.

#include <cstdint>
#include <vector>

#include "flight/UniPacket.h"
#include "sondesim/SondeFlight.h"

// Temperature sensor coefficients of the simulated probe.
struct TSimProbe {
  double A = 0.0775;
  double B = 3450;
  double C = 0.5;
};

// What one second's frames carry, in the units of the frame.
struct TSondeFrameContent {
  int hour = 0;
  int minute = 0;
  int second = 0;
  double fraction = 0;  // of the second, 0..1
  bool timeValid = true;
  std::uint8_t fixKind = 3;  // 0..7
  std::int32_t ecefCm[3] = {0, 0, 0};
  std::int32_t velocityCms[3] = {0, 0, 0};
  std::uint8_t gpsSatellites = 9;
  std::uint8_t glonassSatellites = 6;  // Navis only
  std::uint8_t horizontalAccuracy = 3;
  std::uint8_t verticalAccuracy = 5;
  float tempR = 0;         // kOhm
  std::uint16_t uout = 0;  // fraction of the supply x 65 536
};

// Sensor resistance (kOhm) that the probe shows at the temperature (°C):
// the inverse of T = B / ln(1000 R / A) - C - 273.15.
float SensorResistance(double temperature, const TSimProbe& probe);
// Humidity sensor output for a relative humidity at a temperature: the
// inverse of RH = (U - 0.1515) / ((1.0546 - 0.00216 T) x 0.00636).
std::uint16_t HumidityOutput(double humidity, double temperature);

// Content of the frames of one flight second reported at the sonde time
// (seconds of the day; wrapped into one day).
TSondeFrameContent MakeFrameContent(const TSondeState& state, double sondeTime,
                                    const TSimProbe& probe);

// The whole frame, sync words and check value included. Navis velocity
// values are limited to the 16-bit range.
std::vector<std::uint8_t> BuildK7Frame(TSondeType sondeType, const TSondeFrameContent& content);
