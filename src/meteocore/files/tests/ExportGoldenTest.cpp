// SPDX-License-Identifier: GPL-3.0-or-later
// The text exports and the telegram of a small fixed flight, byte for byte
// (CP1251, CR LF), also under a locale whose decimal separator is a comma.
// The expected texts are written out by hand from the formats' rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <locale>
#include <map>

#include "core/TextCodec.h"
#include "core/tests/TestSupport.h"
#include "files/EolTelegram.h"
#include "files/FlightExport.h"
#include "files/TextExports.h"
#include "files/tests/CommaLocale.h"
#include "files/tests/GoldenFlight.h"
#include "flight/PacketFormat.h"

namespace fs = std::filesystem;
using golden::FillGoldenFlight;
using golden::kStart;

namespace {

// Each UTF-8 line is converted to CP1251 and ended with CR LF, the last one too, so every expected
// file ends with a line break.
std::string Cp1251Lines(std::initializer_list<const char*> lines) {
  std::string out;
  for (const char* l : lines) out += Utf8ToCp1251(l) + "\r\n";
  return out;
}

// Heights are in km with two decimals and humidity is a whole number here: the packet that kBpla
// lists as 190.40 and 81.6 appears below as 0.19 and 82.
const std::string kTxt = Cp1251Lines({
    "ТАБЛИЦА РЕЗУЛЬТАТОВ ЗОНДИРОВАНИЯ",
    "НАЧАЛО НАБЛЮДЕНИЙ: 05.03.2024 09:05:30",
    "КОНЕЦ НАБЛЮДЕНИЙ: 05.03.2024 10:40:00",
    "СИНОПТИЧЕСКИЙ ИНДЕКС СТАНЦИИ: 27612",
    "КОД ОБЛАЧНОСТИ: 3/2",
    "t\tH\tP\tT\tU\tD\tV",
    "0.000\t0.19\t1001.3\t5.3\t82\t29\t3",
    "1.500\t2.50\t750.0\t-10.1\t55\t180\t13",
    "62.300\t6.00\t470.7\t-30.4\t20\t270\t20",
    "120.000\t6.50\t440.2\t-33.6\t15\t344\t26",
    "180.000\t9.00\t300.0\t-45.3\t5\t57\t30",
});

// Every line is plain ASCII, so the CP1251 conversion keeps the bytes that the UTF-8 declaration
// promises; heights are whole metres, so 2500.55 becomes 2501.
const std::string kKml = Cp1251Lines({
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
    "<kml xmlns=\"http://www.opengis.net/kml/2.2\">",
    "<Document>",
    "  <name>ZMeteo fly export</name>",
    "  <open>1</open>",
    "  <description>ZMeteo KML export</description>",
    "",
    "  <Style id=\"style1\">",
    "    <LineStyle>",
    "      <color>7f00ffff</color>",
    "      <width>5</width>",
    "    </LineStyle>",
    "    <PolyStyle>",
    "      <color>7f00ff00</color>",
    "    </PolyStyle>",
    "  </Style>",
    "",
    "  <Folder>",
    "  <Placemark>",
    "    <name>Fly path</name>",
    "    <visibility>1</visibility>",
    "    <description>Fly path</description>",
    "    <styleUrl>#style1</styleUrl>",
    "    <LineString>",
    "    <altitudeMode>absolute</altitudeMode>",
    "      <coordinates>",
    "37.500002,55.930001,190",
    "37.550000,55.940000,2501",
    "37.800000,56.000000,6000",
    "38.100000,56.050000,6501",
    "38.500000,56.100000,9000",
    "           </coordinates>",
    "    </LineString>",
    "  </Placemark>",
    "  </Folder>",
    "  </Document>",
    "</kml>",
});

// Up to the first packet above 6000 m (the fourth), newest first.
const std::string kBpla = Cp1251Lines({
    "t\tH\tP\tT\tU\tECEFX\tECEFY\tECEFZ",
    "0.0\t6500.75\t440.2\t-33.6\t15.0\t2852000.000\t2202000.000\t5252000.000",
    "57.7\t6000.00\t470.7\t-30.4\t20.4\t2851000.250\t2201000.500\t5251000.750",
    "118.5\t2500.55\t750.0\t-10.1\t55.4\t2850200.100\t2200300.200\t5250400.300",
    "120.0\t190.40\t1001.3\t5.3\t81.6\t2850123.457\t2200123.123\t5250123.988",
});

// Only station and start data appear here, which is why the empty flight in
// TelegramOfAnEmptyFlightUnderItsDefaultName expects the same bytes.
const std::string kInfo = Cp1251Lines({
    "StationSynopticIndex:\t27612",
    "StationLongitude:\t37.50",
    "StationLattitude:\t55.93",
    "StationHeightAboveSeaLevel:\t187",
    "OnGroundPressure:\t1003.3",
    "OnGroundWindDirection:\t270",
    "OnGroundWindVelocity:\t4.3",
    "OnGroundHumidityError:\t0",
    "OnGroundTemperatureError:\t0.0",
    "StartYear:\t2024",
    "StartMonth:\t3",
    "StartDay:\t5",
    "StartHour:\t9",
    "StartMinute:\t5",
    "NebulosityCode:\t3/2",
});

const std::string kTu = Cp1251Lines({
    "0.0\t5.34\t81.6",
    "1.5\t-10.06\t55.4",
    "62.3\t-30.44\t20.4",
    "120.0\t-33.56\t15.0",
    "180.0\t-45.30\t5.0",
});

// An azimuth of 90° is 1.570796 rad with the program's pi.
const std::string kCrd = Cp1251Lines({
    "0.0\t0.000\t1.570796\t0.0000000",
    "1.5\t3500.250\t0.794125\t0.2138028",
    "62.3\t12000.000\t1.570796\t0.5235988",
    "120.0\t20000.125\t2.356194\t0.7068583",
    "180.0\t30000.500\t3.141593\t0.7853982",
});

// Each test gets its own TempStationRoot and a freshly filled golden flight from SetUp.
class ExportGolden : public ::testing::Test {
 protected:
  void SetUp() override { FillGoldenFlight(flight); }
  std::string Path(const std::string& name) const { return (root.path() / name).string(); }
  // Every export of the flight into folder (created), as name -> bytes.
  std::map<std::string, std::string> ExportAll(const std::string& folder) {
    // All six files share one base name in the folder; EXPECT rather than ASSERT lets the other
    // formats still be compared when one export fails.
    fs::create_directories(Path(folder));
    const std::string base = Path(folder + "/flight");
    std::map<std::string, std::string> out;
    for (const char* format : {"txt", "kml", "bpla"}) {
      EXPECT_TRUE(ExportFlight(flight, format, base)) << format;
      out[format] = ReadFileBytes(base + "." + format);
    }
    EXPECT_TRUE(ExportEOLtelegramm(flight, base));
    for (const char* ext : {"info", "tu", "crd"}) out[ext] = ReadFileBytes(base + "." + ext);
    return out;
  }
  TempStationRoot root;
  TMeteoDataRecords flight;
};

}  // namespace

// Both passes compare against the same bytes, so no export may take its decimal separator from the
// global locale or from the program's user separator.
TEST_F(ExportGolden, FilesMatchByteForByteInAnyLocale) {
  const std::map<std::string, std::string> expected = {
      {"txt", kTxt}, {"kml", kKml}, {"bpla", kBpla}, {"info", kInfo}, {"tu", kTu}, {"crd", kCrd}};
  // The CP1251 bytes of "ТАБЛИЦА".
  ASSERT_EQ(kTxt.substr(0, 7), "\xD2\xC0\xC1\xCB\xC8\xD6\xC0");

  const auto plain = ExportAll("plain");
  for (const auto& [name, bytes] : expected) EXPECT_EQ(plain.at(name), bytes) << name;

  std::map<std::string, std::string> comma;
  {
    CommaLocale locale;
    // Checks that CommaLocale is really in effect; otherwise the second pass would only repeat the
    // first.
    ASSERT_EQ(std::use_facet<std::numpunct<char>>(std::locale()).decimal_point(), ',');
    comma = ExportAll("comma");
  }
  for (const auto& [name, bytes] : expected) EXPECT_EQ(comma.at(name), bytes) << name;
}

TEST_F(ExportGolden, KmlIsWellFormedXml) {
  // The check runs through the shell, and the test is skipped rather than failed where xmllint is
  // not on the PATH.
  if (std::system("command -v xmllint >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xmllint not installed";
  ASSERT_TRUE(FileExportMDRtoKMLfmt(flight, Path("path.kml")));
  // Single quotes keep a temporary path with spaces as one argument; --noout only parses, so exit
  // status 0 means the file is well-formed.
  const std::string command = "xmllint --noout '" + Path("path.kml") + "' 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST_F(ExportGolden, BplaOfAFlightBelow6000mHasEveryPacketLastFirst) {
  // Index 4 is removed before 3 so that 3 still names the original fourth packet. The three
  // packets left are all at or below 6000 m, so all are written newest first, with t counted back
  // from the newest: 62.3 - 1.5 = 60.8.
  flight.DelElem(4);
  flight.DelElem(3);
  ASSERT_TRUE(FileExportMDRtoBPLAfmt1(flight, Path("low")));
  EXPECT_EQ(ReadFileBytes(Path("low.bpla")),
            Cp1251Lines({
                "t\tH\tP\tT\tU\tECEFX\tECEFY\tECEFZ",
                "0.0\t6000.00\t470.7\t-30.4\t20.4\t2851000.250\t2201000.500\t5251000.750",
                "60.8\t2500.55\t750.0\t-10.1\t55.4\t2850200.100\t2200300.200\t5250400.300",
                "62.3\t190.40\t1001.3\t5.3\t81.6\t2850123.457\t2200123.123\t5250123.988",
            }));
}

TEST_F(ExportGolden, TelegramOfAnEmptyFlightUnderItsDefaultName) {
  TMeteoDataRecords empty;
  FillGoldenFlight(empty);
  empty.Zero();  // packets and times go, the station stays
  // The start time is set again because Zero clears it, and the default name is built from it.
  empty.FCollectStartTime = kStart;
  const std::string folder = Path("eol") + "/";
  // An empty base name with a folder makes the telegram use the default name: the folder, a date
  // subfolder, then day.month.year-hour.minute.
  ASSERT_TRUE(ExportEOLtelegramm(empty, "", folder));
  const std::string base = folder + "2024-03-05/5.3.2024-09.05";
  EXPECT_EQ(ReadFileBytes(base + ".info"), kInfo);
  // With no packets the .tu and .crd files are still created, only empty.
  EXPECT_TRUE(fs::exists(base + ".tu"));
  EXPECT_EQ(ReadFileBytes(base + ".tu"), "");
  EXPECT_EQ(ReadFileBytes(base + ".crd"), "");
  EXPECT_EQ(EOLDefaultFileName("/x/", kStart), "/x/2024-03-05/5.3.2024-09.05");
}

TEST_F(ExportGolden, FailuresAreReported) {
  std::string err;
  // An unknown format and a missing folder each fail with a non-empty error.
  EXPECT_FALSE(ExportFlight(flight, "csv", Path("f"), &err));
  EXPECT_NE(err.find("unknown export format"), std::string::npos);
  EXPECT_FALSE(ExportFlight(flight, "txt", Path("missing/f"), &err));
  EXPECT_FALSE(err.empty());
  // A telegram that cannot be written stops after the first file.
  fs::create_directories(Path("ro"));
  fs::create_directories(Path("ro/t.info"));  // a folder where the file should go
  // With t.info a directory the first file fails, and the check on t.tu shows that no later file
  // is tried.
  EXPECT_FALSE(ExportEOLtelegramm(flight, Path("ro/t"), {}, &err));
  EXPECT_FALSE(fs::exists(Path("ro/t.tu")));
  // The failure is also written to the work log in the root's sysdata folder.
  const std::string log = ReadUtf16File(root.sysdata("zm_work.log"));
  EXPECT_NE(log.find("Work::Error save eol INFO file to " + Path("ro/t.info")), std::string::npos);
}
