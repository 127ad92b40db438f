// SPDX-License-Identifier: GPL-3.0-or-later
// Texts shown to the operator for packet values.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "flight/PacketFormat.h"
#include "flight/UniFields.h"

namespace {

// Every test states its decimal separator and leaves the previous one behind.
class PacketFormat : public ::testing::Test {
 protected:
  // The separator is saved and the packet zeroed, so each test starts from '.' and all-zero
  // fields.
  void SetUp() override {
    saved_ = GetUserDecimalSeparator();
    SetUserDecimalSeparator('.');
    FillStandardUniFields(fields_);
    std::memset(&p_, 0, sizeof p_);
  }
  // The decimal separator is global state, so it is restored here to keep later tests unaffected.
  void TearDown() override { SetUserDecimalSeparator(saved_); }
  // Looks up a standard field by its short name and formats it from the packet.
  std::string Field(const char* name) const {
    return GetPuniFieldAsString(p_, *fields_.Field(fields_.IndexOfName(name)));
  }

  char saved_ = '.';
  TUniFieldRecords fields_;
  zpUniPacket p_;
};

TEST_F(PacketFormat, TemperatureUsesTheUsersSeparator) {
  // 12.345 is shown with one decimal as 12.3, using whichever separator is current.
  p_.SRC.valTEMPgrad_radc = 12.345;
  SetUserDecimalSeparator(',');
  EXPECT_EQ(Field("tmp1"), "12,3");
  SetUserDecimalSeparator('.');
  EXPECT_EQ(Field("tmp1"), "12.3");
}

TEST_F(PacketFormat, FieldsByAccuracyAndType) {
  SetUserDecimalSeparator(',');
  // 87.5 rounds to the even 88, and -5.125, exact in binary, rounds to the even -5.12.
  p_.SRC.valHUMpers = 87.5;    // asfp0: "%.0f", half to even like printf
  p_.HeightGeoid = 10234.6;    // asfp0
  p_.Vlimit = 4.0;             // asFp2
  p_.Vup = -5.125;             // asFp2
  p_.SRC.SpecTime = 43210.25;  // asNormal: shortest form
  // 0.1 + 0.2 is 0.30000000000000004, but the normal form shows it as 0,3.
  p_.HeightWgs84 = 0.1 + 0.2;  // asNormal: the noise digit is not shown
  p_.tunerRSSIDBM = -1e-5;     // asNormal, small magnitude
  p_.SatCount = 7;             // integers: plain decimal
  p_.tunerFreq = 4000000000u;  // unsigned never shows a sign
  p_.tunerRSSI1 = 65535;
  p_.VaRad = 3.1415926 / 2;    // sfWindDirection
  p_.pdElevationAngle = 12.5;  // sfGrad
  p_.Latitude = -33.5;         // sfLatitude
  p_.Longitude = 37.25;        // sfLongitude
  EXPECT_EQ(Field("hym1"), "88");
  EXPECT_EQ(Field("He"), "10235");
  EXPECT_EQ(Field("lsp"), "4,00");
  EXPECT_EQ(Field("vspd"), "-5,12");
  EXPECT_EQ(Field("Sct"), "43210,25");
  EXPECT_EQ(Field("FHe"), "0,3");
  EXPECT_EQ(Field("rssdb"), "-1e-05");
  EXPECT_EQ(Field("sats"), "7");
  EXPECT_EQ(Field("tuf"), "4000000000");
  EXPECT_EQ(Field("rssi1"), "65535");
  // Directions and angles keep '.' inside degrees.minutes'seconds" even with ',' selected; VaRad
  // π/2 radians gives 90 °.
  EXPECT_EQ(Field("vspa"), "90 °");
  EXPECT_EQ(Field("pdea"), "12.30'00\"");
  // The sign of the latitude chooses the hemisphere letter, and 0.5° becomes 30'.
  EXPECT_EQ(Field("Lat"), "Ю 33.30'00\"");
  EXPECT_EQ(Field("Lon"), "В 37.15'00\"");
}

TEST_F(PacketFormat, DateTimeFormsAndUnreadableFields) {
  TUniFieldRecord f;
  f.DataType = udtDouble;
  // Offset 384 lies in the packet's Reserved area, which starts at that offset, so the test value
  // overlaps no real field.
  f.Offset = 384;  // Reserved area, free for a test value
  f.Size = 8;
  // The 0.75 day fraction is 18 hours.
  const double value = 45000.75;  // 15.03.2023 18:00:00
  std::memcpy(p_.Reserved, &value, 8);
  f.OutFormat = sfDate;
  EXPECT_EQ(GetPuniFieldAsString(p_, f), "15.03.2023");
  f.OutFormat = sfTime;
  EXPECT_EQ(GetPuniFieldAsString(p_, f), "18:00:00");
  f.OutFormat = sfDateTime;
  EXPECT_EQ(GetPuniFieldAsString(p_, f), "15.03.2023 18:00:00");
  // A 4-byte single is widened to double before formatting, so 1.5f shows as 1.5.
  f.DataType = udtSingle;  // widened float
  f.Size = 4;
  const float single = 1.5f;
  std::memcpy(p_.Reserved, &single, 4);
  f.OutFormat = sfNormal;
  EXPECT_EQ(GetPuniFieldAsString(p_, f), "1.5");
  // Types without a numeric reading, and descriptors reaching outside the
  // packet, give the empty text.
  f.DataType = udtWideString;
  EXPECT_EQ(GetPuniFieldAsString(p_, f), "");
  f.DataType = udtDouble;
  f.Size = 8;
  // An 8-byte read at offset 944 reaches past the packet, so the text is empty.
  f.Offset = 944;
  EXPECT_EQ(GetPuniFieldAsString(p_, f), "");
}

// Dates count days from 30.12.1899, as in LocalDate of the first file; 60 days on is 28.02.1900.
TEST_F(PacketFormat, DateTimeValues) {
  struct Case {
    double value;
    TSpecFormatType format;
    const char* text;
  } cases[] = {
      {0.0, sfDateTime, "30.12.1899 00:00:00"},
      {1.0, sfDate, "31.12.1899"},
      {2.0, sfDate, "01.01.1900"},
      {60.0, sfDate, "28.02.1900"},
      {25569.5, sfDateTime, "01.01.1970 12:00:00"},
      {45000.0 - 0.4 / 86400000.0, sfTime, "00:00:00"},  // rounds up into the next day
      {45000.0 - 0.4 / 86400000.0, sfDate, "15.03.2023"},
      {0.5 - 0.6 / 86400.0, sfTime, "11:59:59"},
      {-1.25, sfDateTime, "29.12.1899 06:00:00"},  // date truncated, time from |fraction|
      {2958465.0, sfDate, "31.12.9999"},
      {2958466.0, sfDate, ""},
      {-693594.0, sfDate, ""},
      {std::numeric_limits<double>::quiet_NaN(), sfDate, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDateTimeValue(c.value, c.format), c.text) << c.value;
}

TEST_F(PacketFormat, Angles) {
  struct Case {
    double value;
    bool positive;
    const char* text;
  } cases[] = {
      {-10.0, true, "350.00'00\""},                                     // an azimuth of -10 degrees
      {5.0, true, "05.00'00\""},       {55.7575, false, "55.45'27\""},  // 27.0 s
      {10.1, false, "10.06'00\""},  // 10.0999999... is not 10.05'59"
      {359.9999, true, "359.59'59\""}, {0.0, false, "00.00'00\""},
      {-10.5, false, "-10.30'00\""},  // sign written once
      {std::nan(""), true, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatAngle(c.value, c.positive), c.text) << c.value;
}

TEST_F(PacketFormat, LatitudeLongitudeLetters) {
  // Zero counts as north; -122.4194 gives 25.164' and 9.84'', truncated to 09.
  EXPECT_EQ(FormatLat(55.5), "С 55.30'00\"");
  EXPECT_EQ(FormatLat(0.0), "С 00.00'00\"");
  EXPECT_EQ(FormatLat(-0.25), "Ю 00.15'00\"");
  EXPECT_EQ(FormatLon(37.6), "В 37.36'00\"");
  EXPECT_EQ(FormatLon(-122.4194), "З 122.25'09\"");
}

// Truncates toward zero and pads to two characters with a leading zero; longer results are left as
// they are.
TEST_F(PacketFormat, Sstr2PadsOneCharacter) {
  EXPECT_EQ(Sstr2(5.9), "05");
  EXPECT_EQ(Sstr2(0), "00");
  EXPECT_EQ(Sstr2(59.99), "59");
  EXPECT_EQ(Sstr2(123), "123");
  EXPECT_EQ(Sstr2(-3), "-3");
}

// Radians are converted to whole degrees with no decimals, so 1 radian (57.3°) shows as 57 and the
// separator plays no part.
TEST_F(PacketFormat, WindDirectionInWholeDegrees) {
  EXPECT_EQ(FormatWindDirection(0.0), "0 °");
  EXPECT_EQ(FormatWindDirection(3.1415926), "180 °");
  EXPECT_EQ(FormatWindDirection(3.1415926 * 1.5), "270 °");
  SetUserDecimalSeparator(',');
  EXPECT_EQ(FormatWindDirection(1.0), "57 °");
}

// The number of decimals depends on the magnitude of the unrounded value: 9.96 is below 10, so it
// keeps one decimal and shows 10.0; zero gets six.
TEST_F(PacketFormat, FloatAutoDecimalsByMagnitude) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {-0.05, "-0.050"},     {9.96, "10.0"},      {10.4, "10"},       {0.0, "0.000000"},
      {0.00005, "0.000050"}, {0.0005, "0.00050"}, {0.005, "0.0050"},  {0.5, "0.50"},
      {1.0, "1.0"},          {-123.5, "-124"},    {99999.4, "99999"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFloatAuto(c.value), c.text) << c.value;
  SetUserDecimalSeparator(',');
  EXPECT_EQ(FormatFloatAuto(-0.05), "-0,050");
}

TEST_F(PacketFormat, SatelliteCounts) {
  struct Case {
    int gps, glo;
    const char* text;
  } cases[] = {{0, 0, "0"}, {8, 0, "8[gps] "}, {0, 5, "5[gl]"}, {12, 7, "12[gps] 7[gl]"}};
  for (const Case& c : cases) {
    p_.SatCount = static_cast<std::uint8_t>(c.gps);
    p_.SatCountGL = static_cast<std::uint8_t>(c.glo);
    EXPECT_EQ(satfmtstr(p_), c.text);
  }
}

// Barbs are counted as 50-knot triangles, 10-knot lines and a 5-knot half; for 128, two triangles
// and two lines use 120, and the remaining 8 gives one half.
TEST_F(PacketFormat, WindBarbModel) {
  struct Case {
    double knots;
    int triangles, normals, halfs;
  } cases[] = {
      {128, 2, 2, 1},  {180, 2, 3, 0}, {0, 0, 0, 0},   {4.4, 0, 0, 0},          {5, 0, 0, 1},
      {49.6, 1, 0, 0}, {65, 1, 1, 1},  {-20, 0, 0, 0}, {std::nan(""), 0, 0, 0},
  };
  for (const Case& c : cases) {
    const TWindModel m = WindKnotsToModel(c.knots);
    EXPECT_EQ(m.triangles, c.triangles) << c.knots;
    EXPECT_EQ(m.normals, c.normals) << c.knots;
    EXPECT_EQ(m.halfs, c.halfs) << c.knots;
  }
  // 10 m/s is 36000 / 1852 ≈ 19.438445 knots.
  EXPECT_NEAR(Windmstoknots(10.0), 19.438445, 1e-6);
}

// Non-finite values are written as NAN, INF and -INF by each formatter, not as printf's lower-case
// forms.
TEST_F(PacketFormat, NonFiniteNumbersAreNamed) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(FormatFloatFixed(std::nan(""), 1), "NAN");
  EXPECT_EQ(FormatFloatShortest(-inf), "-INF");
  EXPECT_EQ(FormatFloatAuto(inf), "INF");
}

}  // namespace
