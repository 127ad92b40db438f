// SPDX-License-Identifier: GPL-3.0-or-later
#include "sondesim/SondeFrameBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/DateTimeValue.h"
#include "decoder/K7Frames.h"

namespace {

std::int32_t ToCentimetres(double metres) {
  // Rounds to the nearest centimetre (or cm/s for velocities).
  return static_cast<std::int32_t>(std::llround(metres * 100.0));
}

std::int16_t ToInt16(std::int32_t v) {
  // Saturates instead of wrapping: 40000 cm/s becomes 32767.
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, INT16_MIN, INT16_MAX));
}

}  // namespace

float SensorResistance(double temperature, const TSimProbe& probe) {
  // Example with the default probe at 15 °C: 0.0000775 x exp(3450 / 288.65), about 12.0 kOhm.
  return static_cast<float>(probe.A / 1000.0 *
                            std::exp(probe.B / (temperature + probe.C + 273.15)));
}

std::uint16_t HumidityOutput(double humidity, double temperature) {
  // Example: 80 % at 15 °C gives U = 80 x 1.0222 x 0.00636 + 0.1515, about 0.6716, which becomes
  // 44014. Results outside 0..65535 are clamped.
  const double u = humidity * (1.0546 - 0.00216 * temperature) * 0.00636 + 0.1515;
  return static_cast<std::uint16_t>(std::clamp(std::llround(u * 65536.0), 0LL, 65535LL));
}

TSondeFrameContent MakeFrameContent(const TSondeState& state, double sondeTime,
                                    const TSimProbe& probe) {
  TSondeFrameContent c;
  // fmod keeps the sign of its first argument, so a negative time is moved up by one day. For
  // example, -1 s reads as 23:59:59.
  double t = std::fmod(sondeTime, kSecondsPerDay);
  if (t < 0) t += kSecondsPerDay;
  const long whole = static_cast<long>(std::floor(t));
  c.hour = static_cast<int>(whole / 3600);
  c.minute = static_cast<int>(whole / 60 % 60);
  c.second = static_cast<int>(whole % 60);
  c.fraction = t - static_cast<double>(whole);
  for (int i = 0; i < 3; ++i) {
    c.ecefCm[i] = ToCentimetres(state.ecef[i]);
    c.velocityCms[i] = ToCentimetres(state.velocity[i]);
  }
  c.tempR = SensorResistance(state.temperature, probe);
  c.uout = HumidityOutput(state.humidity, state.temperature);
  return c;
}

std::vector<std::uint8_t> BuildK7Frame(TSondeType sondeType, const TSondeFrameContent& c) {
  zpK7PacketField f;
  // Zeroing the whole union leaves every field not set below, and any padding, as 0 in the frame.
  std::memset(&f, 0, sizeof f);
  // Only ddtTZKK7_Neo takes the first layout; every other type is packed in the second one.
  if (sondeType == ddtTZKK7_Neo) {
    zpK7Packet1& k = f.P1;
    // The hour takes the low 5 bits and the fix kind the top 3. Example: hour 10 and fix kind 3
    // give 10 | 96 = 106.
    k.GPSFix_Hr = static_cast<std::uint8_t>((c.hour & 0x1F) | (c.fixKind << 5));
    k.Act_Min = static_cast<std::uint8_t>((c.minute & 0x7F) | (c.timeValid ? 0x80 : 0));
    k.Sec = static_cast<std::uint8_t>(c.second);
    // The cap keeps a fraction close to 1 from rounding up to 60000.
    k.msec60 = static_cast<std::uint16_t>(std::min(59999L, std::lround(c.fraction * 60000)));
    k.HeightOnSea = 0;
    k.VertPrecision = c.verticalAccuracy;
    for (int i = 0; i < 3; ++i) {
      k.WGS84Coord[i] = c.ecefCm[i];
      k.WGS84LastSpeed[i] = c.velocityCms[i];
      k.WGS84Speed[i] = c.velocityCms[i];
    }
    k.SatCount = c.gpsSatellites;
    k.PosPrecision = c.horizontalAccuracy;
    k.SpeedPrecision = 20;
    k.TempR = c.tempR;
    k.UOutSensor = c.uout;
  } else {
    zpK7Packet2& k = f.P2;
    // Bit 5 is both the time-valid flag and the low bit of the fix kind.
    std::uint8_t fix = static_cast<std::uint8_t>(c.fixKind & 0x06);
    if (c.timeValid) fix |= 1;
    k.GPSFix_Hr = static_cast<std::uint8_t>((c.hour & 0x1F) | (fix << 5));
    k.Act_Min = static_cast<std::uint8_t>(c.minute & 0x7F);
    k.Sec = static_cast<std::uint8_t>(c.second);
    k.msec001 = static_cast<std::uint8_t>(std::min(99L, std::lround(c.fraction * 100)));
    k.VertPrecision = c.verticalAccuracy;
    for (int i = 0; i < 3; ++i) {
      k.WGS84Coord[i] = c.ecefCm[i];
      k.WGS84LastSpeed[i] = ToInt16(c.velocityCms[i]);
      k.WGS84Speed[i] = ToInt16(c.velocityCms[i]);
    }
    // The GPS count goes in the high 4 bits and the GLONASS count in the low 4. Example: 9 and 6
    // give 0x96.
    k.SatCount =
        static_cast<std::uint8_t>(((c.gpsSatellites & 0x0F) << 4) | (c.glonassSatellites & 0x0F));
    k.PosPrecision = c.horizontalAccuracy;
    k.SpeedPrecision = 20;
    k.TempR = c.tempR;
    k.UOutSensor = c.uout;
  }
  const int len = K7FrameLength(sondeType);
  // Only the first len bytes of the union become the frame. The seal call comes after every field
  // has been filled.
  std::vector<std::uint8_t> frame(f.Bytes, f.Bytes + len);
  K7FrameSeal(sondeType, frame);
  return frame;
}
