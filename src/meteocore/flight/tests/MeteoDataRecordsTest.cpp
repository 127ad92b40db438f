// SPDX-License-Identifier: GPL-3.0-or-later
// The flight record, its attributes, the height-step table and the set of
// flights opened for comparison.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "core/GlobalVars.h"
#include "core/TextCodec.h"
#include "core/tests/TestSupport.h"
#include "flight/MeteoDataRecords.h"
#include "flight/MultiMeteoData.h"
#include "flight/WindLayerPerformer.h"

namespace {

// Packet fields are packed: comparisons take a copy, never a reference.
template <typename T>
T Val(T v) {
  // Returning by value copies the packed field into an aligned temporary, because EXPECT_EQ takes
  // its arguments by const reference and a reference cannot bind to a packed member.
  return v;
}

// memset clears every field, padding included, so any field a test does not set reads back as 0.
zpUniPacket Packet(double heightGeoid, double temp = 0, double hum = 0) {
  zpUniPacket p;
  std::memset(&p, 0, sizeof p);
  p.HeightGeoid = heightGeoid;
  p.SRC.valTEMPgrad_radc = temp;
  p.SRC.valHUMpers = hum;
  return p;
}

// A pinned station clock: 15.03.2023 12:00 local, three hours east of UTC.
double g_now = 45000.5;
// PinnedNow and PinnedOffset read these globals at each call, so a test can change the offset
// mid-test; SetUp puts both back because they outlive each test.
int g_offset = 3;
double PinnedNow() {
  return g_now;
}
int PinnedOffset() {
  return g_offset;
}

class FlightRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 45000.5;
    g_offset = 3;
  }
  // Declared first, so the pinned clock is installed before root_ and mdr_ are built and, members
  // being destroyed in reverse order, is removed only after them.
  ScopedGlobal clock_{GetStationClock, SetStationClock, TStationClock{&PinnedNow, &PinnedOffset}};
  TempStationRoot root_;
  TMeteoDataRecords mdr_;
};

TEST_F(FlightRecord, RoomGrowsByAThirdPlusFifty) {
  EXPECT_EQ(mdr_.Count(), 0);
  EXPECT_EQ(mdr_.AddElem(), 0);
  // Room is the needed count plus a third of it plus 50: for the first packet 1 + 0 + 50 = 51.
  EXPECT_EQ(mdr_.Capacity(), 51);
  for (int i = 1; i < 50; ++i) mdr_.AddElemData(Packet(i));
  EXPECT_EQ(mdr_.Capacity(), 51);
  EXPECT_EQ(mdr_.AddElemData(Packet(50)), 50);  // the 51st packet
  // The 51st packet makes the count 51, equal to the room, so it grows to 51 + 17 + 50 = 118;
  // growth happens when the count reaches the room, not when it passes it.
  EXPECT_EQ(mdr_.Capacity(), 118);
  for (int i = 51; i < 1000; ++i) {
    mdr_.AddElemData(Packet(i));
    // Strictly greater: because growth happens on reaching the room, one free slot always remains.
    ASSERT_GT(mdr_.Capacity(), mdr_.Count());
  }
  EXPECT_EQ(Val(mdr_.GetRecord(999).HeightGeoid), 999.0);
  // An emptied record starts small again.
  mdr_.Zero();
  mdr_.AddElem();
  EXPECT_EQ(mdr_.Capacity(), 51);
}

TEST_F(FlightRecord, DelElemAndOutOfRangeReads) {
  for (int i = 0; i < 5; ++i) mdr_.AddElemData(Packet(100 * i));
  // Indices outside 0..Count-1 are ignored; the count stays at 5.
  mdr_.DelElem(-1);
  mdr_.DelElem(5);
  EXPECT_EQ(mdr_.Count(), 5);
  mdr_.DelElem(4);
  EXPECT_EQ(mdr_.Count(), 4);
  EXPECT_EQ(Val(mdr_.pLastRecord().HeightGeoid), 300.0);
  mdr_.DelElem(1);  // later ones move down
  ASSERT_EQ(mdr_.Count(), 3);
  EXPECT_EQ(Val(mdr_.GetRecord(1).HeightGeoid), 200.0);
  // A read outside the range gives a zeroed packet rather than failing.
  EXPECT_EQ(Val(mdr_.GetRecord(3).HeightGeoid), 0.0);
  EXPECT_EQ(Val(mdr_.GetRecord(-1).HeightGeoid), 0.0);
  mdr_.Zero();
  // On an empty record the last record is a zeroed packet too.
  EXPECT_EQ(Val(mdr_.pLastRecord().HeightGeoid), 0.0);
}

TEST_F(FlightRecord, KeepLastMovesTheTailToTheFront) {
  for (int i = 0; i < 40; ++i) mdr_.AddElemData(Packet(i));
  // Of 40 packets the last six, heights 34 to 39, move to indices 0 to 5.
  mdr_.KeepLast(6);
  ASSERT_EQ(mdr_.Count(), 6);
  EXPECT_EQ(Val(mdr_.GetRecord(0).HeightGeoid), 34.0);
  EXPECT_EQ(Val(mdr_.GetRecord(5).HeightGeoid), 39.0);
  mdr_.KeepLast(10);  // fewer than asked: all kept
  EXPECT_EQ(mdr_.Count(), 6);
  // The kept records are zeroed as well, not just cut off; the -4 below clamps the count to 0.
  mdr_.SetCountZeroed(3);
  ASSERT_EQ(mdr_.Count(), 3);
  EXPECT_EQ(Val(mdr_.GetRecord(0).HeightGeoid), 0.0);
  mdr_.SetCountZeroed(-4);
  EXPECT_EQ(mdr_.Count(), 0);
}

TEST_F(FlightRecord, FieldOfARecordByIndex) {
  TUniFieldRecords fields;
  FillStandardUniFields(fields);
  const int he = fields.IndexOfName("He");
  mdr_.AddElemData(Packet(150));
  mdr_.AddElemData(Packet(275.5));
  // Packet sets HeightGeoid, and the standard field "He" reads it back.
  EXPECT_EQ(mdr_.GetDataFieldAsDouble(fields, he, 1), 275.5);
  EXPECT_EQ(mdr_.GetDataFieldAsDouble(fields, he, 2), 0.0);
  EXPECT_EQ(mdr_.GetDataFieldAsDouble(fields, he, -1), 0.0);
  // kStandardUniFieldCount is one past the last field index, so it reads 0 like the record indices
  // 2 and -1.
  EXPECT_EQ(mdr_.GetDataFieldAsDouble(fields, kStandardUniFieldCount, 0), 0.0);
}

TEST_F(FlightRecord, NearestGeoidHeight) {
  EXPECT_EQ(mdr_.GetRecordIndexByNearestGeoidHeight(true, 500), -1);
  EXPECT_EQ(Val(mdr_.GetRecordByNearestGeoidHeight(true, 500).HeightGeoid), 0.0);
  for (double h : {100.0, 400.0, 600.0, 900.0, 600.0}) mdr_.AddElemData(Packet(h));
  // 400 and 600 are both 100 away from 500; the earlier record wins the tie.
  EXPECT_EQ(mdr_.GetRecordIndexByNearestGeoidHeight(true, 500), 1);  // 400 and 600 tie
  // Both 600s are 10 away from 610; again the first, index 2, is returned.
  EXPECT_EQ(mdr_.GetRecordIndexByNearestGeoidHeight(true, 610), 2);  // first of the two 600s
  EXPECT_EQ(mdr_.GetRecordIndexByNearestGeoidHeight(false, -50), 0);
  EXPECT_EQ(Val(mdr_.GetRecordByNearestGeoidHeight(true, 5000).HeightGeoid), 900.0);
}

TEST_F(FlightRecord, TimeZoneComesFromTheFlight) {
  // Without the attribute: the computer's offset, cached until Zero.
  EXPECT_EQ(mdr_.GetGMT(), 3);
  g_offset = 5;
  EXPECT_EQ(mdr_.GetGMT(), 3);
  mdr_.Zero();
  // The looked-up offset is cached until Zero, so the change to 5 shows only after it.
  EXPECT_EQ(mdr_.GetGMT(), 5);
  // A flight started at +11 keeps +11 on this +5 computer.
  const std::int32_t flightZone = 11;
  // Zero keeps attributes, so the "gmt" value survives it and is read when the cache is filled
  // again.
  mdr_.Att_Ptr_Set("gmt", &flightZone, udtInt32, 4);
  mdr_.Zero();
  EXPECT_EQ(mdr_.GetGMT(), 11);
  // A negative zone is a value, not "not looked up".
  const std::int32_t west = -10;
  mdr_.Att_Ptr_Set("gmt", &west, udtInt32, 4);
  mdr_.Zero();
  EXPECT_EQ(mdr_.GetGMT(), -10);
}

TEST_F(FlightRecord, CollectTimes) {
  EXPECT_FALSE(mdr_.isHaveDataStarts());
  // Start time 0 means unset, and the pinned "now" is returned instead.
  EXPECT_EQ(mdr_.GetCollectStartTime(), g_now);
  mdr_.FCollectStartTime = 45000.25;
  zpUniPacket p = Packet(1000);
  p.SRC.flytime = 5400;  // an hour and a half
  mdr_.AddElemData(p);
  EXPECT_TRUE(mdr_.isHaveDataStarts());
  // Stop time is start plus the flight time in days: 5400 s / 86400 s = 0.0625.
  EXPECT_DOUBLE_EQ(mdr_.GetCollectStopTime(), 45000.25 + 0.0625);
  mdr_.FCollectStopTime = 45001.0;
  EXPECT_EQ(mdr_.GetCollectStopTime(), 45001.0);
}

TEST_F(FlightRecord, GroundErrors) {
  EXPECT_EQ(mdr_.GetGrounErrorTemp(), 0.0);
  EXPECT_EQ(mdr_.GetGrounErrorHymi(), 0.0);
  mdr_.AddElemData(Packet(150, 12.5, 70));
  mdr_.AddElemData(Packet(160, 99, 99));
  mdr_.FStation.SRC.valTEMPgrad_radc = 10.0;
  mdr_.FStation.SRC.valHUMpers = 65;
  // No sensor reading at the station: the reference temperature is 0.
  EXPECT_EQ(mdr_.GetGrounErrorTemp(), 12.5);
  mdr_.FStation.SRC.valTEMPgrad_src = 10.0;
  // 12.5 − 10 = 2.5 once valTEMPgrad_src is set; humidity gives 70 − 65 = 5.
  EXPECT_EQ(mdr_.GetGrounErrorTemp(), 2.5);
  EXPECT_EQ(mdr_.GetGrounErrorHymi(), 5.0);
}

TEST_F(FlightRecord, AttributesByKey) {
  mdr_.Att_Str_Set("znd:sn", "K7-0042");
  mdr_.Att_Str_Set("long.key.of.15c", "значение");
  mdr_.Att_Str_Set("gmt.extra", "x");
  ASSERT_EQ(mdr_.AttsCount(), 3);
  EXPECT_EQ(mdr_.Att_Str_Get("znd:sn"), "K7-0042");
  // Known keys get a label from a built-in table; an unknown key gets an empty one.
  EXPECT_EQ(mdr_.AttsFind("znd:sn")->AttName, "Серийный номер зонда");
  EXPECT_EQ(mdr_.AttsFind("gmt.extra")->AttName, "");
  // A 15-character key is kept as its first 11 characters and found by them.
  const auto att = mdr_.AttsFind("long.key.of");
  ASSERT_TRUE(att.has_value());
  EXPECT_EQ(att->AttMnemonic, "long.key.of");
  EXPECT_EQ(mdr_.Att_Str_Get("long.key.of.anything"), "значение");
  EXPECT_EQ(att->DataType, udtWideString);
  // Text is stored as UTF-16 little-endian bytes, typed udtWideString.
  EXPECT_EQ(std::string(att->Data.begin(), att->Data.end()), Utf16ToLEBytes(u"значение"));
  // Keys are case-sensitive; a text read of a non-text value is empty.
  EXPECT_FALSE(mdr_.AttsFind("ZND:SN").has_value());
  const std::uint8_t block[3] = {1, 2, 3};
  mdr_.Att_Ptr_Set("znd:typ", block, udtBinary, 3);
  EXPECT_EQ(mdr_.AttsFind("znd:typ")->AttName, "Тип используемого зонда");
  EXPECT_EQ(mdr_.Att_Str_Get("znd:typ"), "");
  mdr_.Att_Ptr_Set("odd", block, udtWideString, 3);
  // Three bytes are not a whole number of UTF-16 units, so the text read gives an empty string.
  EXPECT_EQ(mdr_.Att_Str_Get("odd"), "");
  EXPECT_EQ(mdr_.Att_Str_Get("missing"), "");
  // Overwriting keeps one attribute per key.
  mdr_.Att_Str_Set("znd:sn", "K7-0043");
  EXPECT_EQ(mdr_.Att_Str_Get("znd:sn"), "K7-0043");
  // Five keys: znd:sn, long.key.of, gmt.extra, znd:typ and odd; rewriting znd:sn added none.
  EXPECT_EQ(mdr_.AttsCount(), 5);
}

TEST_F(FlightRecord, AttributeLabelsAndBadBlocks) {
  // SetName on a missing key returns false and creates nothing.
  EXPECT_FALSE(mdr_.Att_SetName("k", "Name"));
  const std::uint8_t ten[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  mdr_.Att_Ptr_Set("k", ten, udtBinary, 10);
  EXPECT_TRUE(mdr_.Att_SetName("k", std::string(70, 'N')));
  // Labels are cut to 63 characters.
  EXPECT_EQ(mdr_.AttsFind("k")->AttName, std::string(63, 'N'));
  EXPECT_EQ(mdr_.AttsFind("k")->DataSize(), 10);
  // A bad block is reported and changes nothing.
  mdr_.Att_Ptr_Set("k", nullptr, udtBinary, 4);
  mdr_.Att_Ptr_Set("k", ten, udtBinary, -1);
  EXPECT_EQ(mdr_.AttsFind("k")->DataSize(), 10);
  EXPECT_NE(ReadUtf16File(root_.sysdata("Error.log")).find("Att_Ptr_Set: bad data block"),
            std::string::npos);
  // An empty value is a value.
  mdr_.Att_Ptr_Set("k", nullptr, udtInt32, 0);
  EXPECT_EQ(mdr_.AttsFind("k")->DataSize(), 0);
  EXPECT_EQ(mdr_.AttsFind("k")->DataType, udtInt32);
}

TEST_F(FlightRecord, ZeroKeepsStationProbeTextsAndAttributes) {
  mdr_.FStation.Latitude = 55.75;
  mdr_.FProbe.Serial = "S1";
  mdr_.FProbe.A = 1.5;
  mdr_.SynoptIndex = "27612";
  mdr_.Overcast = "0\\\\\\\\";
  mdr_.FStartTunerFreq = 403000000;
  mdr_.Att_Str_Set("znd:mfd", "2023");
  mdr_.AddElemData(Packet(10));
  mdr_.MaxHeight = 30000;
  mdr_.PrevIndex = 7;
  mdr_.wind1km_iscalc = true;
  mdr_.FCollectStartTime = 45000;
  mdr_.Tropopa1.isFound = true;
  mdr_.SpecPointsT.Add(Packet(10), 0);
  // Zero clears the packets and everything derived from them, but keeps station, probe, text
  // fields, tuner frequency and attributes.
  mdr_.Zero();
  EXPECT_EQ(mdr_.Count(), 0);
  EXPECT_EQ(mdr_.MaxHeight, 0.0);
  EXPECT_EQ(mdr_.PrevIndex, 0);
  EXPECT_FALSE(mdr_.wind1km_iscalc);
  EXPECT_EQ(mdr_.FCollectStartTime, 0.0);
  EXPECT_FALSE(mdr_.Tropopa1.isFound);
  EXPECT_EQ(mdr_.SpecPointsT.Count(), 0);
  // -1000 marks "zone not looked up", so real negative zones such as -10 stay distinct from it.
  EXPECT_EQ(mdr_.GMTCache, -1000);
  EXPECT_EQ(Val(mdr_.FStation.Latitude), 55.75);
  EXPECT_EQ(mdr_.FProbe.Serial, "S1");
  EXPECT_EQ(mdr_.SynoptIndex, "27612");
  EXPECT_EQ(mdr_.Att_Str_Get("znd:mfd"), "2023");
  // Init clears everything; Finalize drops the attributes.
  mdr_.Finalize();
  EXPECT_FALSE(mdr_.iscsinit);
  EXPECT_EQ(mdr_.AttsCount(), 0);
  mdr_.Init();
  EXPECT_TRUE(mdr_.iscsinit);
  EXPECT_EQ(Val(mdr_.FStation.Latitude), 0.0);
  EXPECT_EQ(mdr_.FProbe.Serial, "");
  EXPECT_EQ(mdr_.SynoptIndex, "");
}

TEST_F(FlightRecord, CopyToIsDeep) {
  for (int i = 0; i < 60; ++i) mdr_.AddElemData(Packet(i * 10, -i, 50));
  mdr_.FStation.HeightGeoid = 152;
  mdr_.FProbe.Date = "03.2023";
  mdr_.FCollectStartTime = 45000.25;
  mdr_.FStartTunerFreq = 403500000;
  mdr_.StatDescript = "Долгопрудный";
  mdr_.wind1km_iscalc = true;
  mdr_.wind1km_value = 7;
  mdr_.MaxHeight = 590;
  mdr_.Tropopa2 = {true, 11000, 13000, 40, 50};
  mdr_.SpecPointsD.Add(Packet(20), 2);
  mdr_.SpecPointsD.lastindex = 2;
  const std::uint8_t block[4] = {9, 8, 7, 6};
  mdr_.Att_Ptr_Set("#bin", block, udtBinary, 4);

  TMeteoDataRecords copy;
  // What the target held before, packets and attributes, is replaced, not merged.
  copy.AddElemData(Packet(-1));  // whatever the copy held goes
  copy.Att_Str_Set("old", "gone");
  mdr_.CopyTo(copy);
  // Later changes of the source do not reach the copy.
  mdr_.Zero();
  // The copy keeps 4 bytes after the source shrinks its block to 2, so the bytes are not shared.
  mdr_.Att_Ptr_Set("#bin", block, udtBinary, 2);

  ASSERT_EQ(copy.Count(), 60);
  EXPECT_EQ(Val(copy.GetRecord(59).HeightGeoid), 590.0);
  EXPECT_GT(copy.Capacity(), copy.Count());
  EXPECT_EQ(Val(copy.FStation.HeightGeoid), 152.0);
  EXPECT_EQ(copy.FProbe.Date, "03.2023");
  EXPECT_EQ(copy.FCollectStartTime, 45000.25);
  EXPECT_EQ(copy.FStartTunerFreq, 403500000.0);
  EXPECT_EQ(copy.StatDescript, "Долгопрудный");
  EXPECT_TRUE(copy.wind1km_iscalc);
  EXPECT_EQ(copy.wind1km_value, 7.0);
  EXPECT_EQ(copy.MaxHeight, 590.0);
  EXPECT_TRUE(copy.Tropopa2.isFound);
  EXPECT_EQ(copy.Tropopa2.indexto, 50);
  // The wind-direction group is SpecPointsD; its list and lastindex are copied.
  ASSERT_EQ(copy.pSpRecs(spgWindDir)->Count(), 1);
  EXPECT_EQ(Val(copy.pSpRecs(spgWindDir)->Data[0].srcdindex), 2);
  EXPECT_EQ(copy.SpecPointsD.lastindex, 2);
  EXPECT_EQ(copy.AttsCount(), 1);
  EXPECT_EQ(copy.AttsFind("#bin")->DataSize(), 4);
  // Copying onto itself returns without clearing anything.
  mdr_.CopyTo(mdr_);  // onto itself: nothing happens
  EXPECT_EQ(mdr_.AttsCount(), 1);
}

TEST_F(FlightRecord, AfterLoadRebuildsWindComponentsAndDewPoints) {
  zpUniPacket p = Packet(500, 20, 100);
  p.VaRad = 3.1415926 / 2;  // wind from the east blows westwards
  p.Vwind = 10;
  mdr_.AddElemData(p);
  p.VaRad = 0;  // from the north
  mdr_.AddElemData(p);
  mdr_.AfterLoad();
  // The components point where the wind blows to: Veast = −V·sin(a), Vnorth = −V·cos(a); a = π/2,
  // V = 10 gives −10 and 0.
  EXPECT_NEAR(mdr_.GetRecord(0).Veast, -10.0, 1e-6);
  EXPECT_NEAR(mdr_.GetRecord(0).Vnorth, 0.0, 1e-6);
  EXPECT_NEAR(mdr_.GetRecord(1).Vnorth, -10.0, 1e-6);
  EXPECT_NEAR(mdr_.GetRecord(1).Veast, 0.0, 1e-6);
  // At 100 % humidity the dew point equals the 20 degree temperature.
  EXPECT_NEAR(mdr_.GetRecord(0).DewPoint, 20.0, 0.05);  // saturated air
}

TEST_F(FlightRecord, AfterLoadRecomputesWindShearWithTheLimiter) {
  // Shear over the limiter's first layer: the packet 600 m up compares its
  // wind with the ground packet's.
  zpUniPacket ground = Packet(0);
  ground.Vwind = 0;
  zpUniPacket up = Packet(600);
  up.VaRad = 0;
  up.Vwind = 10;
  up.WindGradients[0] = 99;  // stale value from the file
  mdr_.AddElemData(ground);
  mdr_.AddElemData(up);
  // Without the global wind performer AfterLoad leaves the gradients as loaded.
  mdr_.AfterLoad();  // no limiter: the stored value stays
  EXPECT_EQ(Val(mdr_.GetRecord(1).WindGradients[0]), 99.0);

  TWindLayerPerformer limiter(nullptr);
  ASSERT_FALSE(limiter.MaxGrad.dHeights.empty());
  ASSERT_EQ(limiter.MaxGrad.dHeights[0], 500.0);
  {
    // WindPerformer is set only for this block, so later tests see no limiter.
    ScopedGlobal limiterGlobal(WindPerformer, &limiter);
    mdr_.AfterLoad();
  }
  // The limiter's first layer is 500 m: the packet 600 m up compares its 10 m/s with the ground's
  // 0, giving 10; the ground packet has none below and gets 0.
  EXPECT_NEAR(mdr_.GetRecord(1).WindGradients[0], 10.0, 1e-6);
  EXPECT_EQ(Val(mdr_.GetRecord(0).WindGradients[0]), 0.0);
}

TEST_F(FlightRecord, SpecialPointGroups) {
  zpUniPacket p = Packet(1000, -5.5, 81);
  p.Vwind = 12;
  p.VaGrad = 270;
  const double expected[] = {-5.5, 81, 12, 270, 0};
  // Groups 0 to 3 give temperature, humidity, speed and direction in degrees; group 4 is out of
  // range and gives 0.
  for (int g = 0; g < 5; ++g) EXPECT_EQ(TMeteoDataRecords::GetSPRDataRecord(p, g), expected[g]);
  EXPECT_EQ(mdr_.pSpRecs(spgTemp), &mdr_.SpecPointsT);
  EXPECT_EQ(mdr_.pSpRecs(spgHumidity), &mdr_.SpecPointsH);
  EXPECT_EQ(mdr_.pSpRecs(spgWindSpeed), &mdr_.SpecPointsS);
  EXPECT_EQ(mdr_.pSpRecs(spgWindDir), &mdr_.SpecPointsD);
  EXPECT_EQ(mdr_.pSpRecs(4), nullptr);
  // The list's room grows to count div 3 + count + 10.
  TSpecPointsRecords& t = mdr_.SpecPointsT;
  t.Add(p, 0);
  // First Add: 1 div 3 + 1 + 10 = 11.
  EXPECT_EQ(t.Capacity(), 11);
  for (int i = 1; i < 11; ++i) t.Add(p, i);
  // The eleventh Add brings the count to the room of 11, so it grows to 3 + 11 + 10 = 24.
  EXPECT_EQ(t.Capacity(), 24);
  t.currentindex = 5;
  // Zero also puts currentindex back to 0.
  t.Zero();
  EXPECT_EQ(t.Count(), 0);
  EXPECT_EQ(t.currentindex, 0);
}

TEST_F(FlightRecord, AppendsFromTwoThreadsAreAllKept) {
  auto writer = [this] {
    for (int i = 0; i < 2000; ++i) mdr_.AddElemData(Packet(i));
  };
  std::thread a(writer), b(writer);
  a.join();
  b.join();
  // 4000 means AddElemData serialises appends; none is lost between the threads.
  EXPECT_EQ(mdr_.Count(), 4000);
}

TEST(CutToUtf16Units, KeepsWholeCharacters) {
  EXPECT_EQ(CutToUtf16Units("abcdef", 4), "abcd");
  // Limits count UTF-16 units, not bytes: each Cyrillic letter is one unit though two UTF-8 bytes.
  EXPECT_EQ(CutToUtf16Units("Станция", 3), "Ста");
  // A four-byte UTF-8 character needs two units; taking it would exceed 3, so it is dropped whole.
  EXPECT_EQ(CutToUtf16Units("ab\xF0\x9F\x98\x80", 3), "ab");  // no half surrogate pair
  EXPECT_EQ(CutToUtf16Units("ab", 11), "ab");
}

TEST(HeightSteps, StepOfTheFirstEntryAbove) {
  THdataParamsRecords steps;
  steps.Init();
  // After Init a step of 10 is returned.
  EXPECT_EQ(steps.StepForHeight(100), 10.0);
  steps.SetSteps({{4000, 10}, {40000, 100}});
  EXPECT_EQ(steps.HSelectCount(), 2);
  const struct {
    double height, step;
  } cases[] = {{150, 10}, {3999.9, 10}, {4000, 100}, {39999, 100}, {40000, 10}, {-20, 10}};
  for (const auto& c : cases) EXPECT_EQ(steps.StepForHeight(c.height), c.step) << c.height;
  steps.Finalize();
  // Finalize empties the step list.
  EXPECT_EQ(steps.GetSteps().size(), 0u);
}

TEST(MultiFlight, SameFileLoadsOnce) {
  TMultiMeteoData set;
  set.Init();
  int reads = 0;
  auto reader = [&reads](TMeteoDataRecords& mdr, const std::string& name) {
    ++reads;
    if (name.find("bad") != std::string::npos) return false;
    mdr.AddElemData(Packet(static_cast<double>(name.size())));
    return true;
  };
  // The index of the new set is returned.
  EXPECT_EQ(set.ImportFromFile("/a/one.zmdf", reader), 0);
  EXPECT_EQ(set.ImportFromFile("/a/two.zmdf", reader), 1);
  // A name already loaded returns its index without calling the reader again.
  EXPECT_EQ(set.ImportFromFile("/a/one.zmdf", reader), 0);
  EXPECT_EQ(reads, 2);
  // File names compare exactly.
  EXPECT_EQ(set.ImportFromFile("/a/ONE.zmdf", reader), 2);
  // A failed read leaves no set behind.
  EXPECT_EQ(set.ImportFromFile("/a/bad.zmdf", reader), -1);
  EXPECT_EQ(set.Count(), 3);
  ASSERT_NE(set.GetPMDR(1), nullptr);
  EXPECT_EQ(set.GetPMDR(1)->Filename, "/a/two.zmdf");
  EXPECT_EQ(set.GetPMDR(3), nullptr);
  EXPECT_EQ(set.GetPMDR(-1), nullptr);

  // Later sets move down; index 7 is out of range and ignored.
  set.deleteMeteoDataRecordsSet(0);
  set.deleteMeteoDataRecordsSet(7);
  ASSERT_EQ(set.Count(), 2);
  EXPECT_EQ(set.GetPMDR(0)->Filename, "/a/two.zmdf");
  // After the shift, two.zmdf is found at index 0.
  EXPECT_EQ(set.ImportFromFile("/a/two.zmdf", reader), 0);
  EXPECT_EQ(set.initNewMeteoDataRecordsSet(), 2);
  // LockTry succeeds on an unlocked set and is paired with Unlock.
  EXPECT_TRUE(set.LockTry());
  set.Unlock();
  set.deleteall();
  EXPECT_EQ(set.Count(), 0);
}

}  // namespace
