// SPDX-License-Identifier: GPL-3.0-or-later
// The packet layout helpers, sonde type names and the field catalogue.

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>

#include "core/tests/TestSupport.h"
#include "flight/UniFields.h"
#include "flight/UniPacket.h"

namespace {

// Packet fields are packed: comparisons take a copy, never a reference.
template <typename T>
T Val(T v) {
  return v;
}

// Clears the whole packet with memset, raw byte arrays included, so each case below sees zero in
// every field it does not set.
zpUniPacket ZeroPacket() {
  zpUniPacket p;
  std::memset(&p, 0, sizeof p);
  return p;
}

// isZeroECEF is true only when no raw coordinate is positive: (-1, -2, -3) and (0, -5, 0) count as
// zero, while (-1, 2, -3) does not because Y = 2 > 0.
TEST(UniPacket, ZeroEcefNeedsOnePositiveCoordinate) {
  struct Case {
    double x, y, z;
    bool zero;
  } cases[] = {
      {0, 0, 0, true},      {-1, -2, -3, true}, {0, -5, 0, true},
      {0.001, 0, 0, false}, {-1, 2, -3, false}, {-1, -2, 6378137, false},
  };
  for (const Case& c : cases) {
    zpUniPacket p = ZeroPacket();
    p.SRC.srcECEF_X_m = c.x;
    p.SRC.srcECEF_Y_m = c.y;
    p.SRC.srcECEF_Z_m = c.z;
    // The smoothed position plays no part.
    p.filtECEF_X_m = 1000;
    // Streaming the coordinates labels a failing case, since the loop has no SCOPED_TRACE.
    EXPECT_EQ(p.isZeroECEF(), c.zero) << c.x << " " << c.y << " " << c.z;
  }
}

// The conversion uses pi as 3.1415926, so that exact radian value gives exactly 180 degrees, and 1
// rad gives 180 / 3.1415926, about 57.2958.
TEST(UniPacket, VaSetRadUsesTheStationsPi) {
  zpUniPacket p = ZeroPacket();
  p.VaSetRad(3.1415926);
  EXPECT_DOUBLE_EQ(p.VaRad, 3.1415926);
  EXPECT_DOUBLE_EQ(p.VaGrad, 180.0);
  p.VaSetRad(1.0);
  EXPECT_DOUBLE_EQ(p.VaGrad, 180.0 / 3.1415926);
}

// The copy reads sizeof p bytes from a 951-byte buffer, so the packet must fit in it; byte 950
// lands on zHX4[127].
TEST(UniPacket, RawBytesLandOnTheDocumentedOffsets) {
  // A packet read from a file: bytes put at the offsets of the format must
  // come out of the named fields, and a Boolean byte other than 0/1 is true.
  unsigned char raw[951] = {};
  const double specTime = 43210.5, heightGeoid = 12345.25, windProg = 7.5;
  const std::uint32_t freq = 403000000;
  std::memcpy(raw + 64, &specTime, 8);
  raw[104] = 0x7F;  // ValidCRC
  std::memcpy(raw + 169, &heightGeoid, 8);
  std::memcpy(raw + 298, &freq, 4);
  raw[359] = 9;  // SatCount
  std::memcpy(raw + 687, &windProg, 8);
  raw[695] = 0xAB;  // first raw frame byte
  raw[950] = 0xCD;  // last byte of zHX4
  zpUniPacket p;
  std::memcpy(&p, raw, sizeof p);
  EXPECT_EQ(Val(p.SRC.SpecTime), specTime);
  EXPECT_TRUE(p.SRC.ValidCRC);
  EXPECT_EQ(Val(p.HeightGeoid), heightGeoid);
  EXPECT_EQ(Val(p.tunerFreq), freq);
  EXPECT_EQ(Val(p.SatCount), 9);
  EXPECT_EQ(Val(p.WindPrognoz), windProg);
  EXPECT_EQ(p.zNordak[0], 0xAB);
  EXPECT_EQ(p.zHX4[127], 0xCD);
  // Writing true through the Boolean field stores byte 1 at offset 104, unlike the 0x7F read in
  // above.
  p.SRC.ValidCRC = true;
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(&p)[104], 1);
}

// Any code without a name, such as 3 or -1, yields an empty string.
TEST(UniPacket, SondeTypeNames) {
  EXPECT_EQ(FormatSondeTypeName(ddtNetworkTCPIP), "Tcp/Ip sonde");
  EXPECT_EQ(FormatSondeTypeName(ddtTZKK7_Neo), "ТЗК-К7 U-blox");
  EXPECT_EQ(FormatSondeTypeName(ddtTZKK7_NV08C), "ТЗК-К7 Navis");
  EXPECT_EQ(FormatSondeTypeName(3), "");
  EXPECT_EQ(FormatSondeTypeName(-1), "");
}

TEST(UniPacket, VectorLen) {
  // The result is the square root of the sum of squares: 9 + 16 + 144 = 169 gives 13. Signs drop
  // out, so (-3, -4, 0) gives 5.
  EXPECT_DOUBLE_EQ(VectorLen(3, 4, 12), 13.0);
  EXPECT_DOUBLE_EQ(VectorLen(-3, -4, 0), 5.0);
}

// Before each test the fixture fills the catalogue with the standard fields, so every test starts
// from the same table.
class StandardCatalogue : public ::testing::Test {
 protected:
  void SetUp() override { FillStandardUniFields(fields); }
  TUniFieldRecords fields;
};

// Each row holds the attributes that AsTabled compares one by one against the catalogue entry at
// the same index.
struct CatalogueRow {
  int index;
  const char* name;
  const char* caption;
  const char* unit;
  int offset;
  tudtfr type;
  int size;
  TSpecFormatType format;
  TAccuracyState accuracy;
  bool gui;
};
// Gives gtest a short label of index and name for a failing row instead of a byte dump of the
// struct.
void PrintTo(const CatalogueRow& r, std::ostream* os) {
  *os << r.index << " " << r.name;
}

// A row's position is its index. The offsets are the ones the raw-bytes test relies on, for
// example He at 169, tuf at 298, sats at 359 and wpr at 687.
const CatalogueRow kCatalogueRows[] = {
    // clang-format off
    {0, "Sct", "Время отсчетов", "", 64, udtDouble, 8, sfNormal, asNormal, false},
    {1, "-eX", "Ecef position X", "", 0, udtDouble, 8, sfNormal, asNormal, false},
    {2, "-eY", "Ecef position Y", "", 8, udtDouble, 8, sfNormal, asNormal, false},
    {3, "-eZ", "Ecef position Z", "", 16, udtDouble, 8, sfNormal, asNormal, false},
    {4, "-fX", "Ecef position X filtered", "", 121, udtDouble, 8, sfNormal, asNormal, false},
    {5, "-fY", "Ecef position Y filtered", "", 129, udtDouble, 8, sfNormal, asNormal, false},
    {6, "-fZ", "Ecef position Z filtered", "", 137, udtDouble, 8, sfNormal, asNormal, false},
    {7, "-sX", "Ecef doppler speed X", "", 24, udtDouble, 8, sfNormal, asNormal, false},
    {8, "-sY", "Ecef doppler speed Y", "", 32, udtDouble, 8, sfNormal, asNormal, false},
    {9, "-sZ", "Ecef doppler speed Z", "", 40, udtDouble, 8, sfNormal, asNormal, false},
    {10, "drt", "Время полета", "", 113, udtDouble, 8, sfNormal, asFp1, true},
    {11, "tmp1", "Температура", "Град", 80, udtReal, 8, sfNormal, asFp1, true},
    {12, "tsrc", "Температура без рад. поправки", "Град", 72, udtReal, 8, sfNormal, asFp1, true},
    {13, "hym1", "Влажность", "%", 96, udtReal, 8, sfNormal, asfp0, true},
    {14, "rc_t", "Рад. поправка", "Град", 88, udtReal, 8, sfNormal, asFp1, true},
    {15, "Lat", "Широта", "", 145, udtReal, 8, sfLatitude, asNormal, true},
    {16, "Lon", "Долгота", "", 153, udtReal, 8, sfLongitude, asNormal, true},
    {17, "He", "Высота", "", 169, udtReal, 8, sfNormal, asfp0, true},
    {18, "FHe", "Высота wgs84", "", 161, udtReal, 8, sfNormal, asNormal, false},
    {19, "sats", "Число спутников GPS", "шт", 359, udtUint8, 1, sfNormal, asAuto, true},
    {20, "gats", "Число спутников GLO", "шт", 354, udtUint8, 1, sfNormal, asAuto, true},
    {21, "hsp", "Скорость ветра", "м/с", 249, udtDouble, 8, sfNormal, asfp0, true},
    {22, "lsp", "Лимит скорости", "м/с", 282, udtDouble, 8, sfNormal, asFp2, true},
    {23, "vspd", "Скорость подъема", "м/с", 257, udtDouble, 8, sfNormal, asFp2, true},
    {24, "g50", "Градиент 500м", "м/с м", 588, udtDouble, 8, sfNormal, asFp1, true},
    {25, "g52", "Градиент 1000м", "м/с м", 596, udtDouble, 8, sfNormal, asFp1, true},
    {26, "wpr", "Прогноз ветра", "м/с", 687, udtDouble, 8, sfNormal, asFp1, true},
    {27, "pddr", "Наклонная дальность", "м", 177, udtDouble, 8, sfNormal, asfp0, true},
    {28, "pdaz", "Азимут", "", 185, udtDouble, 8, sfGrad, asFp1, true},
    {29, "pdea", "Угол места", "", 193, udtDouble, 8, sfGrad, asFp1, true},
    {30, "dpt", "Точка росы", "Град", 360, udtDouble, 8, sfNormal, asFp1, true},
    {31, "vspa", "Направление ветра", "", 233, udtDouble, 8, sfWindDirection, asAuto, true},
    {32, "prsr", "Давление", "гПа", 290, udtDouble, 8, sfNormal, asFp1, true},
    {33, "tuf", "Частота приемника", "Гц", 298, udtUint32, 4, sfNormal, asNormal, true},
    {34, "rssi1", "RSSI 1", "", 302, udtUint16, 2, sfNormal, asNormal, true},
    {35, "rssdb", "RSSI dbm", "", 306, udtDouble, 8, sfNormal, asNormal, true},
    {36, "rssi2", "RSSI 2", "", 304, udtUint16, 2, sfNormal, asNormal, true},
    {37, "prz", "Точность 3D", "м", 357, udtUint8, 1, sfNormal, asNormal, true},
    {38, "pry", "Точность высоты", "м", 358, udtUint8, 1, sfNormal, asNormal, true},
    {39, "gpsfx", "Поправка gps", "", 356, udtUint8, 1, sfNormal, asNormal, false},
    // clang-format on
};

// Both the catalogue and this table must hold kStandardUniFieldCount entries; together with
// AsTabled for every row, this means each catalogue entry matches its row. "tmp" misses although
// "tmp1" exists, so the lookup is not by prefix.
TEST_F(StandardCatalogue, HoldsEveryTabledRowAndNoOther) {
  ASSERT_EQ(fields.Count(), kStandardUniFieldCount);
  ASSERT_EQ(std::size(kCatalogueRows), static_cast<std::size_t>(kStandardUniFieldCount));
  EXPECT_EQ(fields.IndexOfName("tmp"), -1);  // names match exactly
}

class StandardCatalogueRow : public StandardCatalogue,
                             public ::testing::WithParamInterface<CatalogueRow> {};

// Each row must sit at its index, be readable, and be found again by its name at that same index.
TEST_P(StandardCatalogueRow, AsTabled) {
  const CatalogueRow& r = GetParam();
  const TUniFieldRecord* f = fields.Field(r.index);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Name, r.name);
  EXPECT_EQ(f->Caption, r.caption);
  EXPECT_EQ(f->OutUnit, r.unit);
  EXPECT_EQ(f->Offset, r.offset);
  EXPECT_EQ(f->DataType, r.type);
  EXPECT_EQ(f->Size, r.size);
  EXPECT_EQ(f->OutFormat, r.format);
  EXPECT_EQ(f->Accuracy, r.accuracy);
  EXPECT_EQ(f->guiuse, r.gui);
  EXPECT_TRUE(IsReadableUniField(*f));
  EXPECT_EQ(fields.IndexOfName(r.name), r.index);
}

// Names such as "-eX" contain characters gtest does not allow in test names, so the name part goes
// through ParamName and the index is kept in front.
INSTANTIATE_TEST_SUITE_P(Rows, StandardCatalogueRow, ::testing::ValuesIn(kCatalogueRows),
                         [](const auto& info) {
                           return std::to_string(info.param.index) + "_" +
                                  ParamName(info.param.name);
                         });

// Each stored type is converted to double without loss. The uint8 200, the uint32 405999999 and
// the uint16 65535 come back unsigned, and g52 at offset 596 is WindGradients[1], 8 bytes after
// g50 at 588.
TEST_F(StandardCatalogue, FieldsReadAsDouble) {
  zpUniPacket p = ZeroPacket();
  p.SRC.valTEMPgrad_radc = -41.25;
  p.SatCount = 200;
  p.tunerFreq = 405999999;
  p.tunerRSSI2 = 65535;
  p.WindGradients[1] = 3.5;
  EXPECT_EQ(fields.GetPuniFieldAsDouble(p, fields.IndexOfName("tmp1")), -41.25);
  EXPECT_EQ(fields.GetPuniFieldAsDouble(p, fields.IndexOfName("sats")), 200.0);
  EXPECT_EQ(fields.GetPuniFieldAsDouble(p, fields.IndexOfName("tuf")), 405999999.0);
  EXPECT_EQ(fields.GetPuniFieldAsDouble(p, fields.IndexOfName("rssi2")), 65535.0);
  EXPECT_EQ(fields.GetPuniFieldAsDouble(p, fields.IndexOfName("g52")), 3.5);
  // Outside the catalogue: 0.
  EXPECT_EQ(fields.GetPuniFieldAsDouble(p, 40), 0.0);
  // Index 40 is one past the last of the 40 rows, and -1 is below the first; both read as 0.
  EXPECT_EQ(fields.GetPuniFieldAsDouble(p, -1), 0.0);
}

// The first three descriptors point into Reserved at 384, 388 and 390, matching the memcpy offsets
// 0, 4 and 6 below. The rest read 0 even with non-zero bytes under them: the Boolean at 104 holds
// true, zHX4 is filled with 0x11 under offset 947, which runs past byte 950, and there is a
// negative offset and a double of size 4.
TEST(UniFieldRecords, OtherTypesAndBadDescriptorsReadAsZero) {
  TUniFieldRecords f;
  f.AdduniField(udtSingle, 384, "", sfNormal, asNormal, true, "s", "single", 4);
  f.AdduniField(udtInt16, 388, "", sfNormal, asNormal, true, "i", "int16", 2);
  f.AdduniField(udtInt64, 390, "", sfNormal, asNormal, true, "l", "int64", 8);
  f.AdduniField(udtBoolean, 104, "", sfNormal, asNormal, true, "b", "bool", 1);
  f.AdduniField(udtWideString, 384, "", sfNormal, asNormal, true, "w", "wide", 8);
  f.AdduniField(udtDouble, 947, "", sfNormal, asNormal, true, "o", "overhang", 8);
  f.AdduniField(udtDouble, -8, "", sfNormal, asNormal, true, "n", "negative", 8);
  f.AdduniField(udtDouble, 64, "", sfNormal, asNormal, true, "z", "wrongsize", 4);
  zpUniPacket p = ZeroPacket();
  const float single = 2.5f;
  const std::int16_t i16 = -300;
  const std::int64_t i64 = -5000000000LL;
  std::memcpy(p.Reserved, &single, 4);
  std::memcpy(p.Reserved + 4, &i16, 2);
  std::memcpy(p.Reserved + 6, &i64, 8);
  p.SRC.ValidCRC = true;
  std::memset(p.zHX4, 0x11, sizeof p.zHX4);
  EXPECT_EQ(f.GetPuniFieldAsDouble(p, 0), 2.5);
  EXPECT_EQ(f.GetPuniFieldAsDouble(p, 1), -300.0);
  EXPECT_EQ(f.GetPuniFieldAsDouble(p, 2), -5000000000.0);
  for (int i = 3; i < f.Count(); ++i) EXPECT_EQ(f.GetPuniFieldAsDouble(p, i), 0.0) << i;
}

// A refused add throws std::invalid_argument, leaves the count at the standard size, and also
// writes the message to Error.log in root's sysdata folder, which is read back as UTF-16.
TEST(UniFieldRecords, DuplicateNameIsRefusedAndReported) {
  TempStationRoot root;
  TUniFieldRecords f;
  FillStandardUniFields(f);
  try {
    f.AdduniField(udtDouble, 0, "", sfNormal, asNormal, true, "again", "tmp1", 8);
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Name already exists: tmp1");
  }
  EXPECT_EQ(f.Count(), kStandardUniFieldCount);
  EXPECT_NE(ReadUtf16File(root.sysdata("Error.log")).find("Name already exists: tmp1"),
            std::string::npos);
}

}  // namespace
