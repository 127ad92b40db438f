// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "flight/MeteoMath.h"
#include "flight/ProfileRecordValues.h"
#include "syntheticflight/ProfileSyntheticFlight.h"

namespace {

constexpr double kEquinoxNoon = 45371.5;      // 2024-03-20 12:00
constexpr double kEquinoxMidnight = 45371.0;  // 2024-03-20 00:00

// A flight started at `start` (local time of a clock at UTC) with one record
// per height over the equator at longitude 0.
void StartedFlight(TMeteoDataRecords& mdr, double start, std::initializer_list<double> heights) {
  mdr.FCollectStartTime = start;
  const std::int32_t gmt = 0;
  mdr.Att_Ptr_Set(TMeteoDataRecords::kAttGmt, &gmt, udtInt32, sizeof gmt);
  for (double h : heights) {
    zpUniPacket p = synth::Zeroed();
    p.HeightGeoid = h;
    p.SRC.valTEMPgrad_src = p.SRC.valTEMPgrad_radc = -20;
    p.SRC.valHUMpers = 50;
    mdr.AddElemData(p);
  }
}

}  // namespace

TEST(ProfileRecordValues, DewPointsOverAClampedRange) {
  struct Case {
    int from, count;
    int firstSet, lastSet;  // -1, -1: none
  } cases[] = {{0, 5, 0, 4},   {2, 2, 2, 3},   {-3, 5, 0, 1},  {3, 100, 3, 4},
               {5, 2, -1, -1}, {1, 0, -1, -1}, {1, -4, -1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << "+" << c.count);
    TMeteoDataRecords mdr;
    for (int i = 0; i < 5; ++i) {
      zpUniPacket p = synth::Zeroed();
      p.SRC.valTEMPgrad_radc = 10.0 + i;
      p.SRC.valHUMpers = i == 4 ? 0 : 60;  // no vapour in the last one
      p.DewPoint = 999;
      mdr.AddElemData(p);
    }
    DewPointsRecalc(mdr, c.from, c.count);
    for (int i = 0; i < 5; ++i) {
      const zpUniPacket& p = mdr.Data[i];
      const bool set = i >= c.firstSet && i <= c.lastSet;
      EXPECT_EQ(p.DewPoint, set ? GetDewpoint(p.SRC.valTEMPgrad_radc, p.SRC.valHUMpers) : 999) << i;
    }
  }
}

TEST(ProfileRecordValues, RadiationCorrectionFormula) {
  struct Row {
    double sun, height, expected;
  } rows[] = {
      {-5, 10000, 0},
      {0, 10000, 0},
      {30, 0, std::exp(-12.5 * 0.0815)},  // 1 / (0.0014 * 30 + 0.038) = 12.5
      {30, 20000, std::exp(7.5 * 0.0815)},
      {std::numeric_limits<double>::quiet_NaN(), 1000, 0},
  };
  for (const Row& r : rows) EXPECT_NEAR(RadiationCorrection(r.sun, r.height), r.expected, 1e-12);
}

TEST(ProfileRecordValues, RadiationCorrectionOfARecord) {
  // Night: the sun is below the horizon, nothing is corrected.
  TMeteoDataRecords night;
  StartedFlight(night, kEquinoxMidnight, {500, 15000});
  for (int i = 0; i < 2; ++i) CorrentTempRadioactive(night, i);
  for (const zpUniPacket& p : night.Data) {
    EXPECT_EQ(p.SRC.valTEMPgrad_radc, p.SRC.valTEMPgrad_src);
    EXPECT_EQ(p.SRC.valTEMPradcorr, 0);
  }

  // Noon at an equinox over the equator: the sun stands near 90°.
  TMeteoDataRecords day;
  StartedFlight(day, kEquinoxNoon, {500, 15000});
  const double sun = GetSunAngleByDateAndLatLon(0, kEquinoxNoon, 0, 0);
  ASSERT_GT(sun, 80);
  for (int i = 0; i < 2; ++i) {
    CorrentTempRadioactive(day, i);
    CorrentTempRadioactive(day, i);  // applying it again changes nothing
  }
  CorrentTempRadioactive(day, 2);  // outside the record: ignored
  for (const zpUniPacket& p : day.Data) {
    SCOPED_TRACE(p.HeightGeoid);
    const double c = RadiationCorrection(sun, p.HeightGeoid);
    EXPECT_GT(c, 0);
    EXPECT_DOUBLE_EQ(p.SRC.valTEMPradcorr, c);
    EXPECT_DOUBLE_EQ(p.SRC.valTEMPgrad_radc, -20 - c);
    EXPECT_DOUBLE_EQ(p.DewPoint, GetDewpoint(p.SRC.valTEMPgrad_radc, 50));
  }
  EXPECT_GT(day.Data[1].SRC.valTEMPradcorr, day.Data[0].SRC.valTEMPradcorr);
}

TEST(ProfileRecordValues, PressureReferenceAndIntegration) {
  synth::TFlightShape s;
  TMeteoDataRecords mdr;
  synth::SetStation(mdr, s);
  // Record 0 always from the station; a record less than 30 m above the
  // station from the station too; higher ones from the record before.
  mdr.AddElemData(synth::Record(s, 170, 0));  // 20 m above the station
  mdr.AddElemData(synth::Record(s, 175, 1));  // 25 m
  mdr.AddElemData(synth::Record(s, 180, 2));  // exactly 30 m
  mdr.Data[0].RelativeHeight = 50;            // index 0 ignores its height
  for (int i = 0; i < 3; ++i) RecalculatePressure(mdr, i, true);
  const zpUniPacket& st = mdr.FStation;
  const auto from = [&](const zpUniPacket& ref, const zpUniPacket& p) {
    return GetPressureOnSliceTophPa(p.Latitude * kDesignPi / 180, p.SRC.valTEMPgrad_radc,
                                    p.SRC.valHUMpers, ref.HeightGeoid, p.HeightGeoid,
                                    ref.valPressure);
  };
  EXPECT_DOUBLE_EQ(mdr.Data[0].valPressure, from(st, mdr.Data[0]));
  EXPECT_DOUBLE_EQ(mdr.Data[1].valPressure, from(st, mdr.Data[1]));
  EXPECT_DOUBLE_EQ(mdr.Data[2].valPressure, from(mdr.Data[1], mdr.Data[2]));
  RecalculatePressure(mdr, 3, true);  // outside: ignored
  RecalculatePressure(mdr, -1, true);

  // In dry air of one temperature the pressure integrated record by record
  // equals the pressure of the whole column at once (no drift: one latitude).
  synth::TFlightShape dry;
  dry.temperature = [](double) { return -10.0; };
  dry.humidity = [](double) { return 0.0; };
  dry.windNorth = dry.windEast = [](double) { return 0.0; };
  const double lat = dry.lat * kDesignPi / 180;
  TMeteoDataRecords column;
  synth::SetStation(column, dry);
  for (int i = 0; i < 200; ++i) {
    const int k = column.AddElemData(synth::Record(dry, 200 + 50.0 * i, i));
    column.Data[k].SRC.valHUMpers = 0;
    RecalculatePressure(column, k, true);
  }
  const zpUniPacket& top = column.Data.back();
  EXPECT_NEAR(top.valPressure,
              GetPressureOnSliceTophPa(lat, -10, 0, dry.ground, top.HeightGeoid, dry.pressure),
              1e-9);
}

TEST(ProfileRecordValues, WindOfTheLowestKilometre) {
  TMeteoDataRecords mdr;
  // Winds from the north (0) at 4 m/s and from the east (pi/2) at 4 m/s
  // below 1000 m, then a strong one above.
  const struct {
    double h, dir, speed;
  } recs[] = {
      {200, 0, 4}, {600, kDesignPi / 2, 4}, {1000, 0, 4}, {1001, kDesignPi, 30}, {900, 0, 50}};
  for (const auto& r : recs) {
    zpUniPacket p = synth::Zeroed();
    p.HeightGeoid = r.h;
    p.VaSetRad(r.dir);
    p.Vwind = r.speed;
    mdr.AddElemData(p);
  }
  const VectorDouble w = get1kmWind(mdr);
  // Mean towards (south 8/3, west 4/3): from the north-north-east.
  EXPECT_NEAR(w.Value, std::hypot(8.0 / 3, 4.0 / 3), 1e-6);
  EXPECT_NEAR(w.Angle, std::atan2(4.0 / 3, 8.0 / 3), 1e-6);
  EXPECT_TRUE(mdr.wind1km_iscalc);
  // Stored: a change of the records does not show until the flag is cleared.
  mdr.Data[0].Vwind = 40;
  EXPECT_EQ(get1kmWind(mdr).Value, w.Value);
  mdr.wind1km_iscalc = false;
  EXPECT_GT(get1kmWind(mdr).Value, w.Value);

  // No record at or below 1000 m: no wind, but computed.
  TMeteoDataRecords high;
  zpUniPacket p = synth::Zeroed();
  p.HeightGeoid = 1500;
  p.Vwind = 10;
  high.AddElemData(p);
  const VectorDouble none = get1kmWind(high);
  EXPECT_EQ(none.Value, 0);
  EXPECT_EQ(none.Angle, 0);
  EXPECT_TRUE(high.wind1km_iscalc);
}

TEST(ProfileRecordValues, SunAtTheStartAndHeightRange) {
  TMeteoDataRecords mdr;
  StartedFlight(mdr, kEquinoxNoon, {});
  mdr.FStation.Latitude = 60;
  mdr.FStation.Longitude = 30;
  EXPECT_DOUBLE_EQ(GetSunAngleGrad(mdr), GetSunAngleByDateAndLatLon(0, kEquinoxNoon, 30, 60));
  zpUniPacket p = synth::Zeroed();
  p.Latitude = 0;
  p.Longitude = 0;
  p.HeightGeoid = 300;
  mdr.AddElemData(p);
  EXPECT_DOUBLE_EQ(GetSunAngleGrad(mdr), GetSunAngleByDateAndLatLon(0, kEquinoxNoon, 0, 0));

  TMeteoDataRecords empty;
  empty.MinHeight = empty.MaxHeight = 7;
  CalcResultsInfoForData(empty);
  EXPECT_EQ(empty.MinHeight, 0);
  EXPECT_EQ(empty.MaxHeight, 0);

  TMeteoDataRecords flight;
  for (double h : {std::numeric_limits<double>::quiet_NaN(), 250.0, 31000.0, -20.0, 800.0}) {
    zpUniPacket q = synth::Zeroed();
    q.HeightGeoid = h;
    flight.AddElemData(q);
  }
  CalcResultsInfoForData(flight);
  EXPECT_EQ(flight.MinHeight, -20);
  EXPECT_EQ(flight.MaxHeight, 31000);
}
