// SPDX-License-Identifier: GPL-3.0-or-later
// A flight with values that are not numbers (NaN, infinities; a flight
// file may carry them): no export writes "nan" or "inf". The tables leave
// the field empty, the KML path and the telegram series leave the record
// out, the telegram header keeps the key with an empty value, and the TAE-3
// report blanks the columns (a row without a height is left out).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <vector>

#include "core/TextCodec.h"
#include "core/tests/TestSupport.h"
#include "files/EolTelegram.h"
#include "files/FlightExport.h"
#include "files/Tae3Export.h"
#include "files/tests/GoldenFlight.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The packet that gets the bad value: the second, inside every export.
constexpr std::size_t kBad = 1;

std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", at);
    lines.push_back(bytes.substr(at, end - at));
    at = end == std::string::npos ? bytes.size() : end + 2;
  }
  return lines;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  while (true) {
    const std::size_t tab = line.find('\t', at);
    fields.push_back(line.substr(at, tab - at));
    if (tab == std::string::npos) return fields;
    at = tab + 1;
  }
}

bool HasNanOrInf(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text.find("nan") != std::string::npos || text.find("inf") != std::string::npos;
}

// Where a field shows in each export; -1: not written there.
struct TNonFiniteCase {
  const char* name;
  std::function<void(TMeteoDataRecords&, double)> set;
  int txtColumn = -1;                      // empty field of the bad packet's ".txt" line
  int bplaColumn = -1;                     // empty field of the bad packet's ".bpla" line
  bool kmlDrop = false;                    // the bad packet is left out of the path
  bool tuDrop = false;                     // ... out of ".tu"
  bool crdDrop = false;                    // ... out of ".crd"
  std::vector<std::string> infoKeys = {};  // ".info" lines with an empty value
};

zpUniPacket& Bad(TMeteoDataRecords& mdr) {
  return mdr.Data[kBad];
}

const std::vector<TNonFiniteCase>& Cases() {
  static const std::vector<TNonFiniteCase> cases = {
      {.name = "flytime",
       .set = [](TMeteoDataRecords& m, double v) { Bad(m).SRC.flytime = v; },
       .txtColumn = 0,
       .bplaColumn = 0},
      {.name = "SpecTime",
       .set = [](TMeteoDataRecords& m, double v) { Bad(m).SRC.SpecTime = v; },
       .tuDrop = true,
       .crdDrop = true},
      {.name = "HeightGeoid",
       .set = [](TMeteoDataRecords& m, double v) { Bad(m).HeightGeoid = v; },
       .txtColumn = 1,
       .bplaColumn = 1,
       .kmlDrop = true},
      {.name = "valPressure",
       .set = [](TMeteoDataRecords& m, double v) { Bad(m).valPressure = v; },
       .txtColumn = 2,
       .bplaColumn = 2},
      {.name = "temperature",
       .set = [](TMeteoDataRecords& m, double v) { Bad(m).SRC.valTEMPgrad_radc = v; },
       .txtColumn = 3,
       .bplaColumn = 3,
       .tuDrop = true},
      {.name = "humidity",
       .set = [](TMeteoDataRecords& m, double v) { Bad(m).SRC.valHUMpers = v; },
       .txtColumn = 4,
       .bplaColumn = 4,
       .tuDrop = true},
      {.name = "wind direction",
       .set = [](TMeteoDataRecords& m, double v) { Bad(m).VaSetRad(v); },
       .txtColumn = 5},
      {.name = "wind speed",
       .set = [](TMeteoDataRecords& m, double v) { Bad(m).Vwind = v; },
       .txtColumn = 6},
      {.name = "DewPoint", .set = [](TMeteoDataRecords& m, double v) { Bad(m).DewPoint = v; }},
      {.name = "Latitude",
       .set = [](TMeteoDataRecords& m, double v) { Bad(m).Latitude = v; },
       .kmlDrop = true},
      {.name = "Longitude",
       .set = [](TMeteoDataRecords& m, double v) { Bad(m).Longitude = v; },
       .kmlDrop = true},
      {.name = "filtECEF_X_m",
       .set = [](TMeteoDataRecords& m, double v) { Bad(m).filtECEF_X_m = v; },
       .bplaColumn = 5},
      {.name = "filtECEF_Y_m",
       .set = [](TMeteoDataRecords& m, double v) { Bad(m).filtECEF_Y_m = v; },
       .bplaColumn = 6},
      {.name = "filtECEF_Z_m",
       .set = [](TMeteoDataRecords& m, double v) { Bad(m).filtECEF_Z_m = v; },
       .bplaColumn = 7},
      {.name = "pdDownRange",
       .set = [](TMeteoDataRecords& m, double v) { Bad(m).pdDownRange = v; },
       .crdDrop = true},
      {.name = "pdazimuth",
       .set = [](TMeteoDataRecords& m, double v) { Bad(m).pdazimuth = v; },
       .crdDrop = true},
      {.name = "pdElevationAngle",
       .set = [](TMeteoDataRecords& m, double v) { Bad(m).pdElevationAngle = v; },
       .crdDrop = true},
      {.name = "station Longitude",
       .set = [](TMeteoDataRecords& m, double v) { m.FStation.Longitude = v; },
       .infoKeys = {"StationLongitude:"}},
      {.name = "station Latitude",
       .set = [](TMeteoDataRecords& m, double v) { m.FStation.Latitude = v; },
       .infoKeys = {"StationLattitude:"}},
      {.name = "station HeightGeoid",
       .set = [](TMeteoDataRecords& m, double v) { m.FStation.HeightGeoid = v; },
       .infoKeys = {"StationHeightAboveSeaLevel:"}},
      {.name = "station valPressure",
       .set = [](TMeteoDataRecords& m, double v) { m.FStation.valPressure = v; },
       .infoKeys = {"OnGroundPressure:"}},
      {.name = "station VaGrad",
       .set = [](TMeteoDataRecords& m, double v) { m.FStation.VaGrad = v; },
       .infoKeys = {"OnGroundWindDirection:"}},
      {.name = "station Vwind",
       .set = [](TMeteoDataRecords& m, double v) { m.FStation.Vwind = v; },
       .infoKeys = {"OnGroundWindVelocity:"}},
      {.name = "start time",
       .set = [](TMeteoDataRecords& m, double v) { m.FCollectStartTime = v; },
       .infoKeys = {"StartYear:", "StartMonth:", "StartDay:", "StartHour:", "StartMinute:"}},
      {.name = "stop time", .set = [](TMeteoDataRecords& m, double v) { m.FCollectStopTime = v; }},
  };
  return cases;
}

class ExportNonFinite : public ::testing::Test {
 protected:
  std::string Export(TMeteoDataRecords& flight, const char* format, const std::string& ext) {
    const std::string base = (root.path() / "f").string();
    EXPECT_TRUE(ExportFlight(flight, format, base)) << format;
    return ReadFileBytes(base + ext);
  }
  TempStationRoot root;
};

}  // namespace

TEST_F(ExportNonFinite, NoExportWritesNanOrInf) {
  TMeteoDataRecords clean;
  golden::FillGoldenFlight(clean);
  const std::string txtClean = Export(clean, "txt", ".txt");
  const std::string bplaClean = Export(clean, "bpla", ".bpla");
  const std::size_t kmlPoints = std::size(golden::kPackets);
  const std::size_t txtHeader = 6, bplaBadLine = 3;  // BPLA: packets 3 .. 0 after its header

  for (const TNonFiniteCase& c : Cases()) {
    for (const double bad : {kNaN, -kNaN, kInf, -kInf}) {
      std::ostringstream label;
      label << c.name << " = " << bad;
      TMeteoDataRecords flight;
      golden::FillGoldenFlight(flight);
      c.set(flight, bad);

      const std::string txt = Export(flight, "txt", ".txt");
      const std::string kml = Export(flight, "kml", ".kml");
      const std::string bpla = Export(flight, "bpla", ".bpla");
      const std::string tae3 = Export(flight, "tae3", ".TAE03");
      const std::string info = Export(flight, "eol", ".info");
      const std::string tu = ReadFileBytes((root.path() / "f.tu").string());
      const std::string crd = ReadFileBytes((root.path() / "f.crd").string());
      for (const auto* text : {&txt, &kml, &bpla, &tae3, &info, &tu, &crd}) {
        EXPECT_FALSE(HasNanOrInf(*text)) << label.str() << "\n" << *text;
      }

      // Tables: every line keeps its columns; the bad field is empty.
      const auto txtLines = Lines(txt), bplaLines = Lines(bpla);
      ASSERT_EQ(txtLines.size(), Lines(txtClean).size()) << label.str();
      ASSERT_EQ(bplaLines.size(), Lines(bplaClean).size()) << label.str();
      for (std::size_t i = txtHeader - 1; i < txtLines.size(); ++i) {
        EXPECT_EQ(Fields(txtLines[i]).size(), 7u) << label.str() << " line " << i;
      }
      for (const std::string& line : bplaLines) EXPECT_EQ(Fields(line).size(), 8u) << label.str();
      const auto txtBad = Fields(txtLines[txtHeader + kBad]);
      const auto bplaBad = Fields(bplaLines[bplaBadLine]);
      for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(txtBad[static_cast<std::size_t>(i)].empty(), i == c.txtColumn)
            << label.str() << " txt column " << i;
      }
      for (int i = 1; i < 8; ++i) {  // column 0 counts from packet 3's time
        EXPECT_EQ(bplaBad[static_cast<std::size_t>(i)].empty(), i == c.bplaColumn)
            << label.str() << " bpla column " << i;
      }

      // The KML path and the series leave the record out.
      std::size_t points = 0;
      for (const std::string& line : Lines(kml)) points += line.rfind("3", 0) == 0;
      EXPECT_EQ(points, kmlPoints - (c.kmlDrop ? 1 : 0)) << label.str();
      EXPECT_EQ(Lines(tu).size(), kmlPoints - (c.tuDrop ? 1 : 0)) << label.str();
      EXPECT_EQ(Lines(crd).size(), kmlPoints - (c.crdDrop ? 1 : 0)) << label.str();
      for (const auto* series : {&tu, &crd}) {
        for (const std::string& line : Lines(*series)) {
          for (const std::string& f : Fields(line)) EXPECT_FALSE(f.empty()) << label.str();
        }
      }

      // The telegram header: every key, an empty value where one is missing.
      const auto infoLines = Lines(info);
      ASSERT_EQ(infoLines.size(), 15u) << label.str();
      for (const std::string& line : infoLines) {
        const auto f = Fields(line);
        ASSERT_EQ(f.size(), 2u) << line;
        const bool missing =
            std::find(c.infoKeys.begin(), c.infoKeys.end(), f[0]) != c.infoKeys.end();
        if (missing) {
          EXPECT_EQ(f[1], "") << label.str() << " " << line;
        } else if (f[0] != "StationSynopticIndex:" && f[0] != "NebulosityCode:") {
          EXPECT_NE(f[1], "") << label.str() << " " << line;
        }
      }

      // TAE-3: every row keeps its fixed width (49 characters, one byte each
      // in CP1251).
      const auto tae3Lines = Lines(tae3);
      ASSERT_GT(tae3Lines.size(), 9u) << label.str();
      for (std::size_t i = 9; i < tae3Lines.size(); ++i) {
        EXPECT_EQ(tae3Lines[i].size(), 49u) << label.str() << " [" << tae3Lines[i] << "]";
      }
    }
  }
}

// The series count their seconds from the first record; when that record
// has no time, from the first one that has.
TEST_F(ExportNonFinite, SeriesWithoutAFirstTimeCountFromTheNextRecord) {
  TMeteoDataRecords flight;
  golden::FillGoldenFlight(flight);
  flight.Data[0].SRC.SpecTime = kNaN;
  ASSERT_TRUE(ExportEOLtelegramm(flight, (root.path() / "f").string()));
  const auto tu = Lines(ReadFileBytes((root.path() / "f.tu").string()));
  ASSERT_EQ(tu.size(), 4u);
  EXPECT_EQ(tu[0], "0.0\t-10.06\t55.4");
  EXPECT_EQ(tu[1], "60.8\t-30.44\t20.4");
}

// The TAE-3 columns of a value that is missing are blank.
TEST(Tae3NonFinite, MissingValuesAreBlankColumns) {
  EXPECT_EQ(Tae3FixedColumns(kNaN, 4, 1, 2), std::string(7, ' '));
  EXPECT_EQ(Tae3FixedColumns(-kInf, 2, 3, 5), std::string(8, ' '));
  TAE3EXPREcord row;
  row.s = "T";
  row.H = 1500;
  row.P = 850;
  row.T = kNaN;
  row.U = kInf;
  row.D = kNaN;
  row.V = -kInf;
  row.TD = kNaN;
  // Marker 7, H 8, P 7, T 7, U 3 + 1, D 4 + 1, V 4 + 1, TD 6 characters.
  EXPECT_EQ(FormatTAE3Row(row), "T       1.500   850.0" + std::string(28, ' '));
}

// A packet without a height (or pressure) takes no part in the standard
// heights (levels): they lie between its neighbours, as if it were not
// there, and no row merges into another by a height it never had.
TEST(Tae3NonFinite, LevelsAreInterpolatedAcrossAPacketWithoutHeightOrPressure) {
  const auto& k = golden::kPackets;
  const auto between = [](double x1, double x2, double y1, double y2, double x) {
    return y1 + (y2 - y1) * (x - x1) / (x2 - x1);
  };
  const struct {
    const char* name;
    void (*damage)(zpUniPacket&);
    double level;  // the standard height (m) or pressure (hPa) to look at
    bool byHeight;
  } cases[] = {
      {"height NaN", [](zpUniPacket& p) { p.HeightGeoid = kNaN; }, 500, true},
      {"height inf", [](zpUniPacket& p) { p.HeightGeoid = kInf; }, 2000, true},
      {"pressure NaN", [](zpUniPacket& p) { p.valPressure = kNaN; }, 700, false},
      {"pressure -inf", [](zpUniPacket& p) { p.valPressure = -kInf; }, 1000, false},
  };
  for (const auto& c : cases) {
    TMeteoDataRecords flight;
    golden::FillGoldenFlight(flight);
    c.damage(flight.Data[kBad]);
    TAE3EXPREcords rows;
    ASSERT_TRUE(BuildTAE3Rows(flight, rows)) << c.name;
    // Packets 0 and 2 enclose the level.
    const double x0 = c.byHeight ? k[0].h : k[0].p, x2 = c.byHeight ? k[2].h : k[2].p;
    const double t = between(x0, x2, k[0].t, k[2].t, c.level);
    const auto row = std::find_if(rows.Data.begin(), rows.Data.end(), [&](const auto& r) {
      return (c.byHeight ? r.H : r.P) == c.level;
    });
    ASSERT_NE(row, rows.Data.end()) << c.name;
    EXPECT_NEAR(row->T, t, 1e-9) << c.name;
    EXPECT_LE(row->s.size(), std::string(kTae3MarkIsobar).size()) << c.name << ": " << row->s;
  }
}
