// SPDX-License-Identifier: GPL-3.0-or-later
// The TAE-3 report of a small fixed flight: rows at the standard heights and
// levels of the ascent, merged special points, the fixed columns.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "core/TextCodec.h"
#include "core/tests/TestSupport.h"
#include "files/Tae3Export.h"
#include "files/tests/CommaLocale.h"
#include "flight/MeteoMath.h"

namespace fs = std::filesystem;

namespace {

// Day number plus seconds since midnight over 86400; kStart is also the time handed to the sun
// angle in the test.
constexpr double kStart = 45356.0 + 32730.0 / 86400.0;  // 05.03.2024 09:05:30
constexpr double kStop = 45356.0 + 38400.0 / 86400.0;   // 05.03.2024 10:40:00

// Every packet sits at the same station position; dirDeg is turned into radians for VaSetRad, so
// 30 becomes 30 / 180 · π ≈ 0.524.
zpUniPacket Packet(double h, double p, double t, double u, double dirDeg, double v, double dew) {
  zpUniPacket q{};
  q.HeightGeoid = h;
  q.valPressure = p;
  q.SRC.valTEMPgrad_radc = t;
  q.SRC.valHUMpers = u;
  q.VaSetRad(dirDeg / 180.0 * kDesignPi);
  q.Vwind = v;
  q.DewPoint = dew;
  q.Latitude = 55.93;
  q.Longitude = 37.5;
  return q;
}

// An ascent from 150 m to 1600 m, then a first descent; special points at
// exactly the 500 m standard height (T), at 700 m (T and U), at the 1000 m
// standard height (U) and at 1200 m (wind speed).
void FillTae3Flight(TMeteoDataRecords& mdr) {
  // Init comes first because the same flight object is refilled several times within one test.
  mdr.Init();
  mdr.FCollectStartTime = kStart;
  mdr.FCollectStopTime = kStop;
  mdr.SynoptIndex = "27612";
  mdr.Overcast = "3/2";
  // The ground errors in the report header match the first packet against these readings: 4.3 −
  // 4.0 gives 0.3 degrees, and 83.4 − 80 gives 3 % once rounded.
  mdr.FStation.SRC.valTEMPgrad_src = 4.0;
  mdr.FStation.SRC.valTEMPgrad_radc = 4.0;
  mdr.FStation.SRC.valHUMpers = 80;
  const std::int32_t gmt = 3;
  // The GMT offset is stored as a 4-byte int32 attribute; the same offset 3 is passed to the sun
  // angle in the test.
  mdr.Att_Ptr_Set(TMeteoDataRecords::kAttGmt, &gmt, udtInt32, 4);
  // After 1600 m the packet at 1500 m is the first descent, and the expected report has no row
  // above 1.200 km.
  const zpUniPacket q[] = {
      Packet(150, 1005, 4.3, 83.4, 10, 2.0, 1.6),  Packet(400, 975, 2.3, 80, 20, 4, -0.9),
      Packet(700, 940, -0.3, 78, 30, 6, -3.7),     Packet(1200, 880, -3.5, 70, 40, 8.8, -8.0),
      Packet(1600, 835, -6.0, 60, 50, 10, -12.5),  Packet(1500, 845, -5.0, 62, 55, 9, -11.0),
      Packet(2600, 740, -12.0, 40, 60, 15, -25.0),
  };
  for (const zpUniPacket& p : q) mdr.AddElemData(p);
  // This point is not one of the packets: its row at 0.500 km shows values interpolated between
  // the 400 m and 700 m packets, 975 + (940 − 975) · 100 / 300 = 963.3 hPa and 2.3 − 2.6 / 3 ≈ 1.4
  // degrees, not the point's own 960 and 1.0; only its marker T is used.
  mdr.SpecPointsT.Add(Packet(500, 960, 1.0, 79, 25, 5, -2), 1);
  mdr.SpecPointsT.Add(q[2], 2);
  mdr.SpecPointsH.Add(q[2], 2);
  mdr.SpecPointsH.Add(Packet(1000, 900, -2, 72, 35, 7, -7), 3);
  mdr.SpecPointsS.Add(q[3], 3);
}

}  // namespace

TEST(Tae3Export, ReportOfAnAscentWithSpecialPoints) {
  TempStationRoot root;
  TMeteoDataRecords flight;
  FillTae3Flight(flight);
  const std::string file = (root.path() / "report").string();
  ASSERT_TRUE(FileExportMDRtoTAE3(flight, file));

  // The expected sun height comes from the same function rather than a written-out number, and is
  // rounded to the nearest integer with nearbyint before it goes into the text.
  const double sun = GetSunAngleByDateAndLatLon(3, kStart, 37.5, 55.93);
  const std::string sunText = std::to_string(static_cast<long long>(std::nearbyint(sun)));
  std::string expected;
  // Each expected line is converted to CP1251 and ends in CR LF, the form the file bytes are
  // compared in.
  for (const std::string& line : {
           std::string("ТАБЛИЦА РЕЗУЛЬТАТОВ ЗОНДИРОВАНИЯ ТАЭ-3"),
           std::string("НАЧАЛО НАБЛЮДЕНИЙ : 05.03.2024 09:05"),
           std::string("КОНЕЦ НАБЛЮДЕНИЙ : 05.03.2024 10:40"),
           "ВЫСОТА СОЛНЦА : " + sunText + " ГРАД.",
           std::string("СИНОПТИЧЕСКИЙ ИНДЕКС СТАНЦИИ : 27612"),
           std::string("КОД ОБЛАЧНОСТИ : 3/2"),
           std::string("ПРИЗЕМНАЯ ОШИБКА ТЕМПЕРАТУРЫ : 0.3 ГРАД."),
           std::string("ПРИЗЕМНАЯ ОШИБКА ВЛАЖНОСТИ   : 3 %"),
           std::string("         H       P       T    U   D    V   TD"),
           // marker  H        P       T      U    D    V    TD
           std::string("        0.150  1005.0    4.3  83   10    2    2.7"),
           std::string("ИП      0.192  1000.0    4.0  83   20    2    2.8"),
           std::string("        0.200   999.0    3.9  83   20    2    2.8"),
           std::string("T       0.500   963.3    1.4  79   30    5    3.3"),
           std::string("TU      0.700   940.0   -0.3  78   30    6    3.4"),
           std::string("ИП      0.825   925.0   -1.1  76   40    7    3.7"),
           std::string(" U      1.000   904.0   -2.2  73   40    8    4.1"),
           std::string("        1.200   880.0   -3.5  70   40    9    4.5"),
       })
    expected += Utf8ToCp1251(line) + "\r\n";
  // The export appends ".TAE03" to the name it is given.
  EXPECT_EQ(ReadFileBytes(file + ".TAE03"), expected);

  // With a comma as the decimal separator the bytes must be the same, so the numbers in the report
  // do not follow the locale.
  CommaLocale comma;
  ASSERT_TRUE(FileExportMDRtoTAE3(flight, file + "-comma"));
  EXPECT_EQ(ReadFileBytes(file + "-comma.TAE03"), expected);
}

// Tae3FixedColumns pads a number to fixed columns: -0.04 rounds to one decimal and keeps its sign
// as "-0.0", and 12345.6, longer than 1005.0, is still written in full.
TEST(Tae3Export, FixedColumns) {
  struct Case {
    double value;
    int a, f, b;
    const char* text;
  } cases[] = {
      {12.345, 2, 3, 5, "12.345  "},  // H in km
      {-45.3, 4, 1, 2, " -45.3 "},
      {-0.3, 4, 1, 2, "  -0.3 "},  // the sign of a value above -1 stays
      {-0.04, 4, 1, 1, "  -0.0"},
      {1005.0, 4, 1, 2, "1005.0 "},
      {12345.6, 4, 1, 2, "12345.6 "},  // wider than its column: nothing cut
  };
  for (const Case& c : cases)
    EXPECT_EQ(Tae3FixedColumns(c.value, c.a, c.f, c.b), c.text) << c.value;
}

// A row at a height already present merges its marker instead of adding a row: "" then "U" gives "
// U", "T" then fills the first place to "TU", while "ИП" at 2000 m is appended to " U" as " UИП".
TEST(Tae3Export, RowMerging) {
  TAE3EXPREcords rows;
  TAE3EXPREcord r;
  r.H = 1000;
  AddTAE3Row(rows, r, "");
  AddTAE3Row(rows, r, "U");
  EXPECT_EQ(rows.Data[0].s, " U");
  AddTAE3Row(rows, r, "T");
  EXPECT_EQ(rows.Data[0].s, "TU");
  r.H = 2000;
  AddTAE3Row(rows, r, "U");
  EXPECT_EQ(rows.Data[1].s, " U");
  AddTAE3Row(rows, r, "ИП");
  EXPECT_EQ(rows.Data[1].s, " UИП");
  EXPECT_EQ(rows.count(), 2);
}

// Each failing export returns false; the first also fills the error text, and none of them leaves
// the report file behind.
TEST(Tae3Export, FlightsOutsideTheTablesWriteNothing) {
  TempStationRoot root;
  const std::string file = (root.path() / "none.TAE03").string();
  TMeteoDataRecords flight;
  FillTae3Flight(flight);
  flight.KeepLast(1);  // one packet is not a sounding
  std::string err;
  EXPECT_FALSE(FileExportMDRtoTAE3(flight, file, &err));
  EXPECT_FALSE(err.empty());

  FillTae3Flight(flight);
  // Every packet is moved 40 km up, so no row at a standard height can be formed.
  for (zpUniPacket& p : flight.Data) p.HeightGeoid += 40000;  // above every standard height
  EXPECT_FALSE(FileExportMDRtoTAE3(flight, file));
  FillTae3Flight(flight);
  flight.Data[0].valPressure = 5;  // above every standard level
  EXPECT_FALSE(FileExportMDRtoTAE3(flight, file));
  EXPECT_FALSE(fs::exists(file));

  FillTae3Flight(flight);
  // A folder that does not exist makes creation fail; the reason is written to Error.log, which is
  // read back as UTF-16.
  EXPECT_FALSE(FileExportMDRtoTAE3(flight, (root.path() / "no/such/dir/r").string()));
  EXPECT_NE(ReadUtf16File(root.sysdata("Error.log")).find("Tae3 file create error: "),
            std::string::npos);
}

TEST(Tae3Export, FlightWithoutSpecialPointsLooksForThemFirst) {
  TMeteoDataRecords flight;
  FillTae3Flight(flight);
  // Clears every special point list from spgTemp to spgWindDir, so the export has none to start
  // from.
  for (int g = spgTemp; g <= spgWindDir; ++g) flight.pSpRecs(g)->Zero();
  std::string report;
  ASSERT_TRUE(StreamExportMDRtoTAE3(flight, report));
  // The stream export refilled the lists of the flight it was given, with at least two temperature
  // points.
  ASSERT_GE(flight.SpecPointsT.Count(), 2);
  // Each list starts with the first packet: its row carries "T" and "U".
  const std::string firstRow = Utf8ToCp1251("TU      0.150  1005.0    4.3  83   10    2    2.7");
  EXPECT_NE(report.find("\r\n" + firstRow + "\r\n"), std::string::npos) << Cp1251ToUtf8(report);
}
