// SPDX-License-Identifier: GPL-3.0-or-later
// Field decoding of combined frames: formulas, limits and time handling as
// tables of labelled cases.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "decoder/K7FrameDecoder.h"
#include "decoder/K7Frames.h"
#include "decoder/K7SondeClock.h"
#include "decoder/tests/PackedValue.h"

namespace {

// With these coefficients the temperature is B / ln(1000 R / A) - C - 273.15, and the tests derive
// their resistances and expected readings from that.
const TProbeCoefficients kProbe{0.0775, 3450, 0.5};

// Each case fixes the three outputs and the fallback flag. A zero A or C yields zeros without
// fallback. An impossible logarithm yields the stored fallback values of 0, 100 and 50.
TEST(K7SensorValues, FormulasAndTheirFailures) {
  // R at 20 °C for the probe: A / 1000 x exp(B / (20 + C + 273.15)).
  const float r20 = static_cast<float>(kProbe.A / 1000 * std::exp(kProbe.B / 293.65));
  // U for 50 % at 20 °C.
  const double u50 = 50 * (1.0546 - 0.00216 * 20) * 0.00636 + 0.1515;
  // The humidity voltage is carried as uout / 65536. For 50 % at 20 °C, U ≈ 0.47313 becomes 31007
  // after rounding, which is well within the 1e-2 humidity tolerance.
  const auto uout50 = static_cast<std::uint16_t>(std::lround(u50 * 65536));
  // A NaN resistance has to reach the fallback path just as a zero or negative one does.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct TCase {
    const char* name;
    float tempR;
    std::uint16_t uout;
    TProbeCoefficients probe;
    double tSrc, tRadc, hum;
    bool fallback;
  };
  // In "hot but finite", uout 0 gives a negative humidity of about -42 %. It is kept as computed
  // and does not count as a fallback.
  const TCase cases[] = {
      {"normal", r20, uout50, kProbe, 20, 20, 50, false},
      {"A not entered", r20, uout50, {0, 3450, 0.5}, 0, 0, 0, false},
      {"C not entered", r20, uout50, {0.0775, 3450, 0}, 0, 0, 0, false},
      {"zero resistance: log of 0", 0.0f, uout50, kProbe, 0, 100, 50, true},
      {"negative resistance", -1.0f, uout50, kProbe, 0, 100, 50, true},
      {"negative A", r20, uout50, {-0.0775, 3450, 0.5}, 0, 100, 50, true},
      {"ratio 1: division by a zero logarithm", 0.5f, uout50, {500, 3450, 0.5}, 0, 100, 50, true},
      {"NaN resistance", nan, uout50, kProbe, 0, 100, 50, true},
      // T = 3450 / ln(1000 x 1 / 1) - C - 273.15 = 499.45 - 0.5 - 273.15 = 225.8 °C; fine.
      {"hot but finite",
       1.0f,
       0,
       {1, 3450, 0.5},
       3450 / std::log(1000.0) - 273.65,
       3450 / std::log(1000.0) - 273.65,
       (0 - 0.1515) / ((1.0546 - 0.00216 * (3450 / std::log(1000.0) - 273.65)) * 0.00636),
       false},
  };
  for (const TCase& c : cases) {
    const TK7SensorValues v = K7SensorValues(c.tempR, c.uout, c.probe);
    EXPECT_NEAR(v.tempSrc, c.tSrc, 1e-3) << c.name;
    EXPECT_NEAR(v.tempRadc, c.tRadc, 1e-3) << c.name;
    EXPECT_NEAR(v.hum, c.hum, 1e-2) << c.name;
    EXPECT_EQ(v.fallback, c.fallback) << c.name;
  }
  // Humidity denominator zero: 1.0546 - 0.00216 T = 0 at T = 488.24 °C. The
  // sensor temperature keeps its value, the stored ones become 100 / 50.
  const double tZero = 1.0546 / 0.00216;
  // B is chosen so that B / ln(1000 x 1 / 1) - 1 - 273.15 equals tZero exactly, which puts the
  // humidity denominator at zero.
  const TProbeCoefficients hot{1, (tZero + 274.15) * std::log(1000.0), 1};
  // Only the zero denominator triggers the fallback here. The temperature is finite and keeps its
  // value, while the stored pair becomes 100 and 50.
  const TK7SensorValues v = K7SensorValues(1.0f, 30000, hot);
  EXPECT_TRUE(v.fallback);
  EXPECT_NEAR(v.tempSrc, tZero, 1e-6);
  EXPECT_EQ(v.tempRadc, 100);
  EXPECT_EQ(v.hum, 50);
}

zpUniPacket PacketWithFrame(TSondeType type, const zpK7PacketField& f) {
  zpUniPacket p{};
  std::memcpy(p.zNordak, f.Bytes, sizeof p.zNordak);
  (void)type;
  return p;
}

// NV08C speeds arrive in cm/s and are stored in m/s, clamped to the range 0 to 90. For example,
// 1234 becomes 12.34, -500 becomes 0 and 32767 becomes 90.
TEST(K7DecodeFrame, NavisVelocityIsLimitedToZeroToNinety) {
  struct TCase {
    std::int16_t cms;
    double navis;  // stored for type 2
  };
  const TCase cases[] = {{-32768, 0},   {-500, 0},     {0, 0},     {1, 0.01},
                         {1234, 12.34}, {8999, 89.99}, {9000, 90}, {32767, 90}};
  for (const TCase& c : cases) {
    zpK7PacketField f{};
    // The high nibble is the GPS count and the low nibble the GLONASS count. Nine satellites in
    // all is enough for the position to be taken.
    f.P2.SatCount = 0x54;  // 5 GPS, 4 GLONASS
    f.P2.WGS84Coord[0] = 284986713;
    f.P2.WGS84LastSpeed[0] = c.cms;
    f.P2.WGS84LastSpeed[1] = c.cms;
    f.P2.WGS84LastSpeed[2] = c.cms;
    zpUniPacket p = PacketWithFrame(ddtTZKK7_NV08C, f);
    ASSERT_TRUE(K7DecodeFrame(ddtTZKK7_NV08C, p, kProbe).positionTaken);
    EXPECT_DOUBLE_EQ(Unpacked(p.SRC.srcspdECEF_X_m), c.navis) << c.cms;
    EXPECT_DOUBLE_EQ(Unpacked(p.SRC.srcspdECEF_Y_m), c.navis) << c.cms;
    EXPECT_DOUBLE_EQ(Unpacked(p.SRC.srcspdECEF_Z_m), c.navis) << c.cms;
  }
  // The u-blox frame keeps the sign.
  zpK7PacketField f{};
  // A count of 9 lies inside the u-blox range of 5 to 24, so this frame is decoded with its
  // position.
  f.P1.SatCount = 9;
  f.P1.WGS84LastSpeed[2] = -500;
  zpUniPacket p = PacketWithFrame(ddtTZKK7_Neo, f);
  K7DecodeFrame(ddtTZKK7_Neo, p, kProbe);
  EXPECT_DOUBLE_EQ(Unpacked(p.SRC.srcspdECEF_Z_m), -5.0);
}

// u-blox takes the position only for 5 to 24 satellites, and otherwise stores zero counts. NV08C
// takes it when the GPS and GLONASS nibbles add up to at least 3, so 0x11 is refused and 0x12 is
// taken. It stores both counts either way.
TEST(K7DecodeFrame, SatelliteRulesDecideWhetherThePositionIsTaken) {
  struct TCase {
    TSondeType type;
    std::uint8_t sats;
    bool taken;
    int gps, glonass;
  };
  const TCase cases[] = {
      {ddtTZKK7_Neo, 4, false, 0, 0},      {ddtTZKK7_Neo, 5, true, 5, 0},
      {ddtTZKK7_Neo, 24, true, 24, 0},     {ddtTZKK7_Neo, 25, false, 0, 0},
      {ddtTZKK7_NV08C, 0x11, false, 1, 1}, {ddtTZKK7_NV08C, 0x12, true, 1, 2},
      {ddtTZKK7_NV08C, 0x30, true, 3, 0},  {ddtTZKK7_NV08C, 0xF0, true, 15, 0},
  };
  for (const TCase& c : cases) {
    zpK7PacketField f{};
    if (c.type == ddtTZKK7_Neo) {
      f.P1.SatCount = c.sats;
      // The raw coordinates are in centimetres, so -250 reads as -2.5 m. When the position is
      // taken, the filtered coordinate is set as well: 100 becomes 1.0.
      f.P1.WGS84Coord[0] = 100;
      f.P1.WGS84Coord[1] = -250;
      f.P1.WGS84Coord[2] = 3;
    } else {
      f.P2.SatCount = c.sats;
      f.P2.WGS84Coord[0] = 100;
      f.P2.WGS84Coord[1] = -250;
      f.P2.WGS84Coord[2] = 3;
    }
    zpUniPacket p = PacketWithFrame(c.type, f);
    EXPECT_EQ(K7DecodeFrame(c.type, p, kProbe).positionTaken, c.taken) << int(c.sats);
    EXPECT_EQ(Unpacked(p.SatCount), c.gps);
    EXPECT_EQ(Unpacked(p.SatCountGL), c.glonass);
    EXPECT_DOUBLE_EQ(Unpacked(p.SRC.srcECEF_Y_m), c.taken ? -2.5 : 0.0);
    EXPECT_DOUBLE_EQ(Unpacked(p.filtECEF_X_m), c.taken ? 1.0 : 0.0);
  }
}

TEST(K7DecodeFrame, TimeFlagsAndAccuracyOfBothLayouts) {
  zpK7PacketField f1{};
  // The low five bits hold the hour and the upper bits the fix: 23 | 5 << 5 gives hour 23 and fix
  // 5. On u-blox, bit 7 of Act_Min marks the time as valid.
  f1.P1.GPSFix_Hr = 23 | (5 << 5);
  f1.P1.Act_Min = 59 | 0x80;
  f1.P1.Sec = 58;
  // SpecTime adds msec60 / 60000, so 45000 contributes 0.75 s, while Time[3] keeps the raw 45000.
  f1.P1.msec60 = 45000;
  f1.P1.PosPrecision = 7;
  f1.P1.VertPrecision = 9;
  zpUniPacket p1 = PacketWithFrame(ddtTZKK7_Neo, f1);
  K7DecodeFrame(ddtTZKK7_Neo, p1, kProbe);
  EXPECT_TRUE(p1.isTimeValid);
  EXPECT_EQ(Unpacked(p1.gpsFix), 5);
  EXPECT_EQ(Unpacked(p1.SRC.Time[0]), 23);
  EXPECT_EQ(Unpacked(p1.SRC.Time[1]), 59);
  EXPECT_EQ(Unpacked(p1.SRC.Time[2]), 58);
  EXPECT_EQ(Unpacked(p1.SRC.Time[3]), 45000);
  EXPECT_DOUBLE_EQ(Unpacked(p1.SRC.SpecTime), 23 * 3600 + 59 * 60 + 58 + 0.75);
  EXPECT_EQ(Unpacked(p1.PrecisionXZ), 7);
  EXPECT_EQ(Unpacked(p1.PrecisionY), 9);

  zpK7PacketField f2{};
  f2.P2.GPSFix_Hr = 7 | (2 << 5);  // fix 2: time-valid bit clear
  f2.P2.Act_Min = 0x80 | 5;        // bit 7 means nothing here
  f2.P2.Sec = 1;
  // NV08C hundredths: 37 adds 0.37 s to SpecTime and is stored raw in Time[3].
  f2.P2.msec001 = 37;
  f2.P2.PosPrecision = 4;
  f2.P2.VertPrecision = 6;
  zpUniPacket p2 = PacketWithFrame(ddtTZKK7_NV08C, f2);
  K7DecodeFrame(ddtTZKK7_NV08C, p2, kProbe);
  EXPECT_FALSE(p2.isTimeValid);
  EXPECT_EQ(Unpacked(p2.gpsFix), 2);
  EXPECT_EQ(Unpacked(p2.SRC.Time[1]), 5);
  EXPECT_EQ(Unpacked(p2.SRC.Time[3]), 37);
  EXPECT_DOUBLE_EQ(Unpacked(p2.SRC.SpecTime), 7 * 3600 + 5 * 60 + 1 + 0.37);
  EXPECT_EQ(Unpacked(p2.PrecisionXZ), 4);
  EXPECT_EQ(Unpacked(p2.PrecisionY), 6);
}

// SpecTime wraps into a single day, so 86461 gives 00:01:01, -1 gives 23:59:59 and 86399.9 drops
// its fraction. The local hour shifts by the bias in whole hours only. A bias of -180 turns 22
// into 01, 300 turns 02 into 21, and -330 moves 02 to 07, dropping the half hour.
TEST(K7TimeOfDay, SecondsAndLocalHourWrapIntoOneDay) {
  struct TCase {
    double specTime;
    int bias;  // minutes west of UTC
    int hour, minute, second;
  };
  const TCase cases[] = {
      {0, 0, 0, 0, 0},           {86399.9, 0, 23, 59, 59},
      {86400 + 61, 0, 0, 1, 1},                               // past midnight after a correction
      {-1, 0, 23, 59, 59},       {22 * 3600, -180, 1, 0, 0},  // UTC+3
      {2 * 3600, 300, 21, 0, 0},                              // UTC-5
      {2 * 3600, -330, 7, 0, 0},                              // UTC+5:30: whole hours only
  };
  // SetTimeOfDay has to run before SetLocalHour, because the hour shift applies to the wrapped UTC
  // hour.
  for (const TCase& c : cases) {
    zpUniPacket p{};
    K7SetTimeOfDay(p, c.specTime);
    K7SetLocalHour(p, c.bias);
    EXPECT_EQ(Unpacked(p.SRC.Time[0]), c.hour) << c.specTime << " bias " << c.bias;
    EXPECT_EQ(Unpacked(p.SRC.Time[1]), c.minute) << c.specTime;
    EXPECT_EQ(Unpacked(p.SRC.Time[2]), c.second) << c.specTime;
  }
}

}  // namespace
