// SPDX-License-Identifier: GPL-3.0-or-later
// Flight data file: round trips, the byte layout, and the reader's matching
// of fields and attributes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "core/GlobalVars.h"
#include "core/tests/TestSupport.h"
#include "files/FlightFile.h"
#include "files/tests/ZmdfTestSupport.h"
#include "flight/DataCollector.h"
#include "flight/MultiMeteoData.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary station root, and Path places a file name inside it.
class ZmdfFile : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (root.path() / name).string(); }
  TempStationRoot root;
};

// Looks an attribute up by key; a missing one records a test failure and yields a default
// attribute, so the test goes on to its other checks.
TMeteoDataRecordsAttribute Att(const TMeteoDataRecords& mdr, const std::string& key) {
  auto a = mdr.AttsFind(key);
  EXPECT_TRUE(a.has_value()) << key;
  return a.value_or(TMeteoDataRecordsAttribute{});
}

}  // namespace

// 5000 packets plus the fixed and free attributes are written and read into a fresh flight, so
// each value checked below comes from the file.
TEST_F(ZmdfFile, FullFlightRoundTripsEveryAttributeAndPacket) {
  TMeteoDataRecords out;
  FillFullFlight(out, 5000);
  ASSERT_TRUE(FileExportMDRtoZMDF(out, Path("full.zmdf")));

  TMeteoDataRecords in;
  ASSERT_TRUE(FileImportMDRfromZMDF(in, Path("full.zmdf"), false));
  EXPECT_EQ(in.FProbe.A, out.FProbe.A);
  EXPECT_EQ(in.FProbe.B, out.FProbe.B);
  EXPECT_EQ(in.FProbe.C, out.FProbe.C);
  EXPECT_EQ(in.FProbe.Date, out.FProbe.Date);
  EXPECT_EQ(in.FProbe.Serial, out.FProbe.Serial);
  EXPECT_EQ(in.FProbe.SensorSerial, out.FProbe.SensorSerial);
  EXPECT_EQ(in.FStation.valPressure, 1012.5);
  EXPECT_EQ(in.FStation.Vwind, 3.5);
  EXPECT_EQ(in.FStation.VaRad, 1.2);
  EXPECT_EQ(in.FStation.VaGrad, out.FStation.VaGrad);
  EXPECT_EQ(in.FCollectStartTime, out.FCollectStartTime);
  EXPECT_EQ(in.FCollectStopTime, out.FCollectStopTime);
  EXPECT_EQ(in.SynoptIndex, "27612");
  EXPECT_EQ(in.StatDescript, "Станция Долгопрудный");
  EXPECT_EQ(in.FStation.SRC.srcECEF_X_m, 2850000.5);
  EXPECT_EQ(in.FStation.SRC.srcECEF_Y_m, 2200000.25);
  EXPECT_EQ(in.FStation.SRC.srcECEF_Z_m, 5250000.125);
  EXPECT_EQ(in.FStation.filtECEF_Z_m, 5250000.125);
  // Latitude is not compared exactly: it is derived again from the station's ECEF coordinates when
  // read, so agreement within 1e-3 degrees is all that is asked.
  EXPECT_NEAR(in.FStation.Latitude, 55.7376, 1e-3);  // the station position is derived again
  EXPECT_EQ(in.FStation.SRC.valTEMPgrad_radc, -3.5);
  EXPECT_EQ(in.FStation.SRC.valTEMPgrad_src, -3.5);
  EXPECT_EQ(in.FStation.SRC.valHUMpers, 81);
  EXPECT_EQ(in.Overcast, "8/5ab");
  EXPECT_EQ(in.MaxHeight, 31234.5);
  EXPECT_EQ(in.MinHeight, 150.25);
  EXPECT_EQ(in.FStartTunerFreq, 403500000);

  // Free attributes: the writer's probe keys plus the flight's own, each
  // with its type, bytes and label.
  const auto outAtts = out.AttsSnapshot();
  // The snapshots are compared index by index, so the reader must keep the writer's attribute
  // order as well as mnemonic, label, type and bytes.
  const auto inAtts = in.AttsSnapshot();
  ASSERT_EQ(inAtts.size(), outAtts.size());
  for (std::size_t i = 0; i < outAtts.size(); ++i) {
    EXPECT_EQ(inAtts[i].AttMnemonic, outAtts[i].AttMnemonic);
    EXPECT_EQ(inAtts[i].AttName, outAtts[i].AttName) << outAtts[i].AttMnemonic;
    EXPECT_EQ(inAtts[i].DataType, outAtts[i].DataType) << outAtts[i].AttMnemonic;
    EXPECT_EQ(inAtts[i].Data, outAtts[i].Data) << outAtts[i].AttMnemonic;
  }
  EXPECT_EQ(in.Att_Str_Get("znd:sn"), "K7-001234");
  EXPECT_EQ(in.Att_Str_Get("znd:mfd"), "12.2025");
  EXPECT_EQ(in.GetGMT(), 3);

  // SameCatalogueFields compares only the fields of the file's catalogue, so packet members
  // outside it may differ without failing the count.
  ASSERT_EQ(in.Count(), 5000);
  int differing = 0;
  for (int i = 0; i < 5000; ++i)
    if (!SameCatalogueFields(in.Data[i], out.Data[i])) ++differing;
  EXPECT_EQ(differing, 0);
}

TEST_F(ZmdfFile, ByteLayoutOfASmallFlight) {
  // A flight with one packet whose only set values are probe A, SpecTime and the GPS fix, so each
  // can be found by its bytes.
  TMeteoDataRecords mdr;
  mdr.FProbe.A = 1.5;
  mdr.AddElem();
  mdr.Data[0].SRC.SpecTime = 100.25;
  mdr.Data[0].gpsFix = 7;
  ASSERT_TRUE(FileExportMDRtoZMDF(mdr, Path("small.zmdf")));
  const std::string b = ReadFileBytes(Path("small.zmdf"));

  // Header: magic, version 32, the 22 fixed attributes less the six empty
  // texts = 16, plus "znd:sn", "znd:sensn", "znd:mfd" as "#" and "$" pairs
  // = 22; 40 fields; 1 packet; reserved 0.
  const std::string header("ZMDF\x20\x16\0\0\0\x28\0\0\0\x01\0\0\0\0\0\0\0", 21);
  // Guards the comparison so that a short file fails here with a plain message.
  ASSERT_GE(b.size(), 21u);
  EXPECT_EQ(b.substr(0, 21), header);

  // First attribute: wide-string item "probe:A", then a udtDouble item.
  std::string first("\x07\x0e\x00", 3);
  // The name is written two bytes per character, each character followed by a zero byte, so
  // "probe:A" takes 14 bytes.
  for (char c : std::string("probe:A")) first += std::string(1, c) + '\0';
  // Bytes gives the raw bytes of a double, so the value 1.5 must appear bit for bit after the item
  // header.
  first += std::string("\x0a\x08\x00", 3) + TZmdfBuilder::Bytes(1.5);
  EXPECT_EQ(b.substr(21, first.size()), first);

  // The packet closes the file: the 40 catalogue fields in order, "Sct"
  // first (8 bytes) and "gpsfx" last (1 byte).
  int packetBytes = 0;
  // The packet length is the sum of the catalogue's field sizes; because the packet closes the
  // file, it starts exactly that many bytes before the end.
  for (const TUniFieldRecord& f : FlightFileFields().Records) packetBytes += f.Size;
  const std::string packet = b.substr(b.size() - packetBytes);
  EXPECT_EQ(packet.substr(0, 8), TZmdfBuilder::Bytes(100.25));
  EXPECT_EQ(packet.back(), '\x07');

  // The field table starts with "Sct", udtDouble, 8 (udtInt16 items).
  std::string sct("\x07\x06\x00S\0c\0t\0\x03\x02\x00\x0a\x00\x03\x02\x00\x08\x00", 19);
  // The field table entry is searched anywhere in the file rather than at a fixed offset, since
  // its place depends on the length of the attributes before it.
  EXPECT_NE(b.find(sct), std::string::npos);
}

// "noext" gets ".zmdf" appended; nothing is written under the bare name.
TEST_F(ZmdfFile, NameWithoutExtensionGetsZmdf) {
  TMeteoDataRecords mdr;
  ASSERT_TRUE(FileExportMDRtoZMDF(mdr, Path("noext")));
  EXPECT_TRUE(fs::exists(Path("noext.zmdf")));
  EXPECT_FALSE(fs::exists(Path("noext")));
}

TEST_F(ZmdfFile, FlightWithoutPacketsReadsBackItsAttributes) {
  TMeteoDataRecords out;
  FillFullFlight(out, 0);
  ASSERT_TRUE(FileExportMDRtoZMDF(out, Path("empty.zmdf")));
  const std::string b = ReadFileBytes(Path("empty.zmdf"));
  EXPECT_EQ(b.substr(13, 4), std::string(4, '\0'));  // DATARECS

  TMeteoDataRecords in;
  // The target already holds three packets; reading the empty file must drop them and still set
  // the attributes, including the 10-byte "blob".
  FillFullFlight(in, 3, 99);  // a previous flight with packets
  ASSERT_TRUE(FileImportMDRfromZMDF(in, Path("empty.zmdf"), false));
  EXPECT_EQ(in.Count(), 0);
  EXPECT_EQ(in.SynoptIndex, "27612");
  EXPECT_EQ(Att(in, "blob").Data.size(), 10u);
}

TEST_F(ZmdfFile, OnlyAttributesLeavesThePacketsOut) {
  TMeteoDataRecords out;
  FillFullFlight(out, 20);
  ASSERT_TRUE(FileExportMDRtoZMDF(out, Path("f.zmdf")));
  TMeteoDataRecords in;
  // With the last argument true the reader takes attributes only: the packet count stays 0 while
  // the start time and the text attributes come from the file.
  ASSERT_TRUE(FileImportMDRfromZMDF(in, Path("f.zmdf"), true));
  EXPECT_EQ(in.Count(), 0);
  EXPECT_EQ(in.FCollectStartTime, out.FCollectStartTime);
  EXPECT_EQ(in.Att_Str_Get("znd:typ"), "ТЗК-К7");
}

// A file of another program: "tmp1", an unknown field, "He"; no "hym1".
TEST_F(ZmdfFile, FieldsAreMatchedByName) {
  // Each packet is 8 + 5 + 8 = 21 bytes, matching the three declared field sizes, so the reader
  // can step over "xnew" by its 5 bytes and still find "He".
  std::string packet = TZmdfBuilder::Bytes(-12.5) + std::string("\x11\x22\x33\x44\x55", 5) +
                       TZmdfBuilder::Bytes(1234.0);
  const std::string file = TZmdfBuilder()
                               .Field("tmp1", udtReal, 8)
                               .Field("xnew", udtBinary, 5)
                               .Field("He", udtReal, 8)
                               .Packet(packet)
                               .Packet(packet)
                               .Build();
  WriteFileBytes(Path("other.zmdf"), file);
  TMeteoDataRecords in;
  in.AddElem();
  // Set before reading: the 0 expected afterwards shows the file's packets replace the old one and
  // take no value from it.
  in.Data[0].SRC.valHUMpers = 55;  // a previous flight's value
  ASSERT_TRUE(FileImportMDRfromZMDF(in, Path("other.zmdf"), false));
  ASSERT_EQ(in.Count(), 2);
  for (const zpUniPacket& p : in.Data) {
    EXPECT_EQ(p.SRC.valTEMPgrad_radc, -12.5);
    EXPECT_EQ(p.HeightGeoid, 1234.0);
    EXPECT_EQ(p.SRC.valHUMpers, 0.0);  // missing in the file: zero
  }
}

// A field whose size differs from the catalogue's is skipped by the file's
// size, so the fields after it still line up.
TEST_F(ZmdfFile, FieldOfAnotherSizeIsSkipped) {
  // Here "tmp1" is declared with 4 bytes, while the earlier test gives it udtReal with 8; the
  // reader steps over those 4 bytes, leaves the temperature at 0 and still reads "He" as 5.5.
  const std::string packet = std::string(4, '\x7f') + TZmdfBuilder::Bytes(5.5);
  const std::string file =
      TZmdfBuilder().Field("tmp1", udtSingle, 4).Field("He", udtReal, 8).Packet(packet).Build();
  WriteFileBytes(Path("size.zmdf"), file);
  TMeteoDataRecords in;
  ASSERT_TRUE(FileImportMDRfromZMDF(in, Path("size.zmdf"), false));
  ASSERT_EQ(in.Count(), 1);
  EXPECT_EQ(in.Data[0].SRC.valTEMPgrad_radc, 0.0);
  EXPECT_EQ(in.Data[0].HeightGeoid, 5.5);
}

TEST_F(ZmdfFile, FixedAttributesAreConvertedFromOtherTypes) {
  const float single = 2.5f;
  const std::int32_t freq = 403000000;
  // Fixed attributes written with types other than their own; each expected value below shows one
  // conversion rule.
  const std::string file =
      TZmdfBuilder()
          .DoubleAttribute("CDATA:MaxHeight", udtDouble, 30123.5)  // written as udtReal
          .WideAttribute("probe:A", "12.75")
          .Attribute("probe:B", udtSingle, std::string(reinterpret_cast<const char*>(&single), 4))
          .Attribute("CDATA:ProbeFreq", udtInt32,
                     std::string(reinterpret_cast<const char*>(&freq), 4))
          .Attribute("Station:Pressure", udtBoolean, std::string("\x01", 1))
          .Attribute("Station:WindVelocity", udtBinary, "12345678")  // cannot convert: unchanged
          .WideAttribute("Station:index", "123456789012345")         // cut to 10
          .DoubleAttribute("Station:descr", udtDouble, 1.5)          // number as text
          .WideAttribute("Station:WindDirection", "not a number")    // 0
          .DoubleAttribute("unknown:thing", udtDouble, 9)            // skipped
          .Build();
  WriteFileBytes(Path("conv.zmdf"), file);
  TMeteoDataRecords in;
  // Non-zero values set first, so the checks can tell an attribute left unchanged (wind speed
  // stays 7.25) from one set to 0 (the direction).
  in.FStation.Vwind = 7.25;
  in.FStation.VaSetRad(2.0);
  ASSERT_TRUE(FileImportMDRfromZMDF(in, Path("conv.zmdf"), true));
  EXPECT_EQ(in.MaxHeight, 30123.5);
  EXPECT_EQ(in.FProbe.A, 12.75);
  EXPECT_EQ(in.FProbe.B, 2.5);
  // The int32 frequency becomes a double without loss, and the boolean true becomes 1.0.
  EXPECT_EQ(in.FStartTunerFreq, 403000000.0);
  EXPECT_EQ(in.FStation.valPressure, 1.0);
  EXPECT_EQ(in.FStation.Vwind, 7.25);
  EXPECT_EQ(in.SynoptIndex, "1234567890");
  // The number 1.5 becomes the three-character text "1.5" or "1,5" depending on the user's
  // separator, so only the length is checked.
  EXPECT_EQ(in.StatDescript.size(), 3u);  // "1.5" with the user's separator
  EXPECT_EQ(in.FStation.VaRad, 0.0);
  // VaRad was 2.0 before reading; "not a number" gives 0, and VaGrad follows it to 0.
  EXPECT_EQ(in.FStation.VaGrad, 0.0);  // derived direction recomputed
}

TEST_F(ZmdfFile, FreeAttributeKeepsTypeBytesAndLabel) {
  const std::string blob("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09", 10);
  // "#k" carries the type and bytes and "$k" the label of attribute "k"; "$nobody" labels no
  // attribute that has data and is dropped.
  const std::string file = TZmdfBuilder()
                               .Attribute("#k", udtBinary, blob)
                               .WideAttribute("$k", "Name")
                               .WideAttribute("$nobody", "dropped")
                               .Build();
  WriteFileBytes(Path("k.zmdf"), file);
  TMeteoDataRecords in;
  // This earlier attribute is gone after reading, as the count of 1 shows.
  in.Att_Str_Set("old", "a previous flight's attribute");
  ASSERT_TRUE(FileImportMDRfromZMDF(in, Path("k.zmdf"), false));
  ASSERT_EQ(in.AttsCount(), 1);
  const TMeteoDataRecordsAttribute k = Att(in, "k");
  EXPECT_EQ(k.DataType, udtBinary);
  EXPECT_EQ(std::string(k.Data.begin(), k.Data.end()), blob);
  EXPECT_EQ(k.AttName, "Name");
}

TEST_F(ZmdfFile, WrongMagicOrVersionLeavesTheFlightUntouched) {
  TMeteoDataRecords out;
  FillFullFlight(out, 5);
  ASSERT_TRUE(FileExportMDRtoZMDF(out, Path("good.zmdf")));
  std::string bytes = ReadFileBytes(Path("good.zmdf"));

  // The target already holds a flight; its fingerprint must be the same after every failed read.
  TMeteoDataRecords current;
  FillFullFlight(current, 3, 42);
  const std::string before = FlightFingerprint(current);

  std::string badMagic = bytes;
  badMagic[0] = 'X';
  WriteFileBytes(Path("magic.zmdf"), badMagic);
  std::string err;
  EXPECT_FALSE(FileImportMDRfromZMDF(current, Path("magic.zmdf"), false, &err));
  EXPECT_NE(err.find("bad magic"), std::string::npos);
  EXPECT_EQ(FlightFingerprint(current), before);

  std::string otherVersion = bytes;
  // Byte 4 holds the version, which the writer sets to 32; 33 stands for any other.
  otherVersion[4] = 33;
  WriteFileBytes(Path("version.zmdf"), otherVersion);
  EXPECT_FALSE(FileImportMDRfromZMDF(current, Path("version.zmdf"), false, &err));
  EXPECT_NE(err.find("invalid version"), std::string::npos);
  EXPECT_EQ(FlightFingerprint(current), before);

  EXPECT_FALSE(FileImportMDRfromZMDF(current, Path("missing.zmdf"), false, &err));
  EXPECT_NE(err.find("file not found"), std::string::npos);
  EXPECT_EQ(FlightFingerprint(current), before);

  // Each failure is logged with its reason, and for the bad magic with the file name, in
  // zm_work.log, read as UTF-16; the absence of the v1 reader's line shows every file was refused
  // before its body was read.
  const std::string log = ReadUtf16File(root.sysdata("zm_work.log"));
  EXPECT_NE(log.find("FileImportMDRfromZMDF:Result = bad magic in " + Path("magic.zmdf")),
            std::string::npos);
  EXPECT_NE(log.find("FileImportMDRfromZMDF:Result = invalid version in "), std::string::npos);
  EXPECT_NE(log.find("FileImportMDRfromZMDF:Result = file not found "), std::string::npos);
  EXPECT_EQ(log.find("FileImportMDRfromZMDF v1"), std::string::npos);  // no reader ran
}

// A file already in the set is not loaded again: the same path returns the same index, and the
// four-byte "ZMDF" file fails with -1 without adding an entry.
TEST_F(ZmdfFile, MultiFlightSetLoadsAFileOnce) {
  TMeteoDataRecords out;
  FillFullFlight(out, 10);
  ASSERT_TRUE(FileExportMDRtoZMDF(out, Path("m.zmdf")));
  WriteFileBytes(Path("bad.zmdf"), "ZMDF");
  TMultiMeteoData set;
  const int first = set.ImportFromZMDFfile(Path("m.zmdf"));
  ASSERT_EQ(first, 0);
  EXPECT_EQ(set.ImportFromZMDFfile(Path("m.zmdf")), first);
  EXPECT_EQ(set.ImportFromZMDFfile(Path("bad.zmdf")), -1);
  EXPECT_EQ(set.Count(), 1);
  EXPECT_EQ(set.GetPMDR(first)->MDR.Count(), 10);
}

TEST_F(ZmdfFile, LoadingTheCurrentFlightHandsItToTheCollector) {
  TMeteoDataRecords out;
  FillFullFlight(out, 50);
  ASSERT_TRUE(FileExportMDRtoZMDF(out, Path("current.zmdf")));

  TMeteoDataCollector collector(TDataCollectorLinks{});
  TMeteoDataRecords other;
  bool otherRead = false, currentRead = false;
  TDataCollectorState afterOther{};
  {
    // The collector is the global DataCollector only within this block, so both reads run against
    // it and the checks after the block do not.
    ScopedGlobal collectorGlobal(DataCollector, &collector);
    otherRead = FileImportMDRfromZMDF(other, Path("current.zmdf"), false);
    afterOther = collector.State();
    currentRead = FileImportMDRfromZMDF(collector.Data, Path("current.zmdf"), false);
  }

  ASSERT_TRUE(otherRead);
  // Reading into a record other than collector.Data leaves the collector in its prepared state;
  // reading into collector.Data marks it completed, with 50 packets and the file's last packet for
  // display.
  EXPECT_EQ(afterOther, dcsPrepare);  // another record leaves the collector alone
  ASSERT_TRUE(currentRead);
  EXPECT_EQ(collector.State(), dcsCompleted);
  EXPECT_TRUE(collector.isNewCollected());
  EXPECT_TRUE(SameCatalogueFields(collector.GetLastForGui(), out.Data.back()));
  EXPECT_EQ(collector.GetStationpuni().SRC.srcECEF_X_m, 2850000.5);
  EXPECT_EQ(collector.dlen(), 50);
}

// The tropopause is not stored in the file: reading finds it again.
TEST_F(ZmdfFile, ReadingFindsTheTropopauseAgain) {
  TMeteoDataRecords out;
  // 151 packets from 0 to 15000 m in 100 m steps: temperature falls 6.5 degrees per km up to 11000
  // m and then stays at -56.5, and pressure falls with a 7500 m scale height.
  for (int i = 0; i <= 150; ++i) {
    zpUniPacket p{};
    p.HeightGeoid = i * 100.0;
    p.valPressure = 1013.0 * std::exp(-p.HeightGeoid / 7500.0);
    p.SRC.valTEMPgrad_radc = p.HeightGeoid <= 11000 ? 15 - 6.5 * p.HeightGeoid / 1000 : -56.5;
    out.AddElemData(p);
  }
  ASSERT_TRUE(FileExportMDRtoZMDF(out, Path("tropo.zmdf")));
  TMeteoDataRecords in;
  ASSERT_TRUE(FileImportMDRfromZMDF(in, Path("tropo.zmdf"), false));
  // 10300 m is not chosen: its temperature is 15 − 6.5 · 10.3 = −51.95, while 2 km above it is
  // −56.5, a drop of 4.55, more than 4.
  EXPECT_TRUE(in.Tropopa1.isFound);
  // The lowest level whose temperature stays within 4 °C over the 2 km
  // above it: 10 400 m (-52.6 °C against -56.5 °C).
  EXPECT_EQ(in.Tropopa1.HeightFrom, 10400.0);
}
