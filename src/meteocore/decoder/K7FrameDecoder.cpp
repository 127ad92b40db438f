// SPDX-License-Identifier: GPL-3.0-or-later
#include "decoder/K7FrameDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "core/DateTimeValue.h"
#include "decoder/K7Frames.h"

namespace {

// Subtracted from the output share uout / 65536 before it is scaled to humidity; uout 32768 gives
// 0.5 - 0.1515 = 0.3485.
constexpr double kRhOffset = 0.1515;

// Limits a Navis velocity value to 0..90 m/s.
double ClampNavisSpeed(double v) {
  // Negative components become 0, so the stored velocity keeps no sign; 123.4 m/s becomes 90.
  if (v >= 90) return 90;
  if (v <= 0) return 0;
  return v;
}

// Frame coordinates are centimetres; packed fields are passed by value.
void SetPosition(zpUniPacket& p, std::int32_t x, std::int32_t y, std::int32_t z) {
  // 123456 cm becomes 1234.56 m; the smoothed position starts equal to the raw one.
  p.SRC.srcECEF_X_m = x / 100.0;
  p.SRC.srcECEF_Y_m = y / 100.0;
  p.SRC.srcECEF_Z_m = z / 100.0;
  p.filtECEF_X_m = p.SRC.srcECEF_X_m;
  p.filtECEF_Y_m = p.SRC.srcECEF_Y_m;
  p.filtECEF_Z_m = p.SRC.srcECEF_Z_m;
}

// Zeroes the raw and smoothed position and the raw velocity when too few satellites are seen.
void ClearPosition(zpUniPacket& p) {
  p.SRC.srcECEF_X_m = p.SRC.srcECEF_Y_m = p.SRC.srcECEF_Z_m = 0;
  p.filtECEF_X_m = p.filtECEF_Y_m = p.filtECEF_Z_m = 0;
  p.SRC.srcspdECEF_X_m = p.SRC.srcspdECEF_Y_m = p.SRC.srcspdECEF_Z_m = 0;
}

// True unless the sensor arithmetic fell back; coefficients that were not entered also give true,
// with all values 0.
bool ApplySensors(zpUniPacket& p, float tempR, std::uint16_t uout,
                  const TProbeCoefficients& probe) {
  const TK7SensorValues s = K7SensorValues(tempR, uout, probe);
  p.SRC.valTEMPgrad_src = s.tempSrc;
  p.SRC.valTEMPgrad_radc = s.tempRadc;
  p.SRC.valHUMpers = s.hum;
  return !s.fallback;
}

}  // namespace

TK7SensorValues K7SensorValues(float tempR, std::uint16_t uout, const TProbeCoefficients& probe) {
  TK7SensorValues r;
  // Without coefficients fallback stays false, so the caller counts no sensor fallback.
  if (!probe.Entered()) return r;
  // tempSrc is not touched here, so it keeps whatever was set before the failure.
  auto fail = [&r] {
    r.tempRadc = 100;
    r.hum = 50;
    r.fallback = true;
    return r;
  };
  // The ratio is checked before the logarithm: a zero A or a non-positive resistance is rejected.
  const double ratio = 1000.0 * static_cast<double>(tempR) / probe.A;
  if (!std::isfinite(ratio) || ratio <= 0) return fail();
  const double lnRatio = std::log(ratio);
  // A ratio of exactly 1 would make the next line divide by zero.
  if (lnRatio == 0) return fail();
  const double t = probe.B / lnRatio - probe.C - 273.15;
  if (!std::isfinite(t)) return fail();
  r.tempSrc = t;
  r.tempRadc = t;
  // Becomes zero only near t = 1.0546 / 0.00216, about 488 °C.
  const double denominator = (1.0546 - 0.00216 * t) * 0.00636;
  const double rh = (uout / 65536.0 - kRhOffset) / denominator;
  if (denominator == 0 || !std::isfinite(rh)) return fail();
  r.hum = rh;
  return r;
}

TK7DecodeResult K7DecodeFrame(TSondeType sondeType, zpUniPacket& p,
                              const TProbeCoefficients& probe) {
  TK7DecodeResult r;
  zpK7PacketField f;
  std::memcpy(f.Bytes, p.zNordak, sizeof f.Bytes);
  // Only the Neo type reads the first layout; every other type is read as the Navis layout.
  if (sondeType == ddtTZKK7_Neo) {
    const zpK7Packet1& k = f.P1;
    // Counts outside 5..24 are taken as 0, so that no position is set.
    p.SatCount = (k.SatCount >= 5 && k.SatCount <= 24) ? k.SatCount : 0;
    p.SatCountGL = 0;
    r.positionTaken = p.SatCount != 0;
    if (r.positionTaken) {
      SetPosition(p, k.WGS84Coord[0], k.WGS84Coord[1], k.WGS84Coord[2]);
      p.SRC.srcspdECEF_X_m = k.WGS84LastSpeed[0] / 100.0;
      p.SRC.srcspdECEF_Y_m = k.WGS84LastSpeed[1] / 100.0;
      p.SRC.srcspdECEF_Z_m = k.WGS84LastSpeed[2] / 100.0;
    } else {
      ClearPosition(p);
    }
    const int hour = k.GPSFix_Hr & 0x1F;
    const int minute = k.Act_Min & 0x7F;
    // Neo frames carry the time-valid flag in the top bit of the minute byte; Navis frames carry
    // it in bit 5 of the hour byte.
    p.isTimeValid = (k.Act_Min & 0x80) != 0;
    p.SRC.Time[0] = static_cast<std::uint16_t>(hour);
    p.SRC.Time[1] = static_cast<std::uint16_t>(minute);
    p.SRC.Time[2] = k.Sec;
    p.SRC.Time[3] = k.msec60;
    // msec60 30000 adds 0.5 s.
    p.SRC.SpecTime = hour * 3600.0 + minute * 60.0 + k.Sec + k.msec60 / 60000.0;
    p.PrecisionXZ = k.PosPrecision;
    p.PrecisionY = k.VertPrecision;
    p.gpsFix = static_cast<std::uint8_t>(k.GPSFix_Hr >> 5);
    r.sensorsOk = ApplySensors(p, k.TempR, k.UOutSensor, probe);
    return r;
  }
  const zpK7Packet2& k = f.P2;
  // High nibble is GPS and low nibble is GLONASS; 0x52 gives 5 + 2 = 7 satellites, enough for a
  // position.
  p.SatCount = static_cast<std::uint8_t>(k.SatCount >> 4);
  p.SatCountGL = static_cast<std::uint8_t>(k.SatCount & 0x0F);
  r.positionTaken = p.SatCount + p.SatCountGL >= 3;
  if (r.positionTaken) {
    SetPosition(p, k.WGS84Coord[0], k.WGS84Coord[1], k.WGS84Coord[2]);
    p.SRC.srcspdECEF_X_m = ClampNavisSpeed(k.WGS84LastSpeed[0] / 100.0);
    p.SRC.srcspdECEF_Y_m = ClampNavisSpeed(k.WGS84LastSpeed[1] / 100.0);
    p.SRC.srcspdECEF_Z_m = ClampNavisSpeed(k.WGS84LastSpeed[2] / 100.0);
  } else {
    ClearPosition(p);
  }
  const int hour = k.GPSFix_Hr & 0x1F;
  const int minute = k.Act_Min & 0x7F;
  p.isTimeValid = (k.GPSFix_Hr & 0x20) != 0;
  p.SRC.Time[0] = static_cast<std::uint16_t>(hour);
  p.SRC.Time[1] = static_cast<std::uint16_t>(minute);
  p.SRC.Time[2] = k.Sec;
  p.SRC.Time[3] = k.msec001;
  // msec001 50 adds 0.5 s.
  p.SRC.SpecTime = hour * 3600.0 + minute * 60.0 + k.Sec + k.msec001 / 100.0;
  p.PrecisionXZ = k.PosPrecision;
  p.PrecisionY = k.VertPrecision;
  p.gpsFix = static_cast<std::uint8_t>(k.GPSFix_Hr >> 5);
  r.sensorsOk = ApplySensors(p, k.TempR, k.UOutSensor, probe);
  return r;
}

void K7SetLocalHour(zpUniPacket& p, int timeZoneBiasMinutes) {
  // Bias -180 turns hour 3 into 6. Bias 300 turns hour 2 into -3, then 21. The division truncates,
  // so bias -330 shifts by 5 h only.
  int hour = (p.SRC.Time[0] - timeZoneBiasMinutes / 60) % 24;
  if (hour < 0) hour += 24;
  p.SRC.Time[0] = static_cast<std::uint16_t>(hour);
}

int SystemTimeZoneBiasMinutes() {
  // The offset for the current moment is negated and turned into minutes; 7200 s gives -120.
  return static_cast<int>(-LocalUtcOffsetSeconds(static_cast<double>(std::time(nullptr))) / 60);
}
