// SPDX-License-Identifier: GPL-3.0-or-later
// The engine writes the start data record of the station's recording at a
// live launch, once, and none for a flight decoded from earlier input; with
// "WorkLog.DeleteIfnoStart" the recording of a flown sonde is kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/CommandLine.h"
#include "core/GlobalVars.h"
#include "core/Options.h"
#include "core/ReadOnlyFileStream.h"
#include "core/tests/TestSupport.h"
#include "engine/Engine.h"
#include "flight/DataCollector.h"
#include "flight/Navigation.h"
#include "recording/WorkLogIndex.h"
#include "recording/WorkLogger.h"

namespace fs = std::filesystem;

namespace {

constexpr double kLat = 55.75, kLon = 37.6, kGround = 150;

// Types and payloads of every record of a protocol file.
std::vector<std::pair<uint8_t, std::vector<uint8_t>>> Records(const std::string& file) {
  TCachedFileStream s(file, 0);
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> out;
  for (const TSimulRecord& e : BuildWorkLogIndex(s).Records) {
    std::vector<uint8_t> payload;
    std::string error;
    ReadWorkLogPayload(s, e, 1 << 24, payload, error);
    out.emplace_back(e.hdr.wlType, std::move(payload));
  }
  return out;
}

int CountOf(const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& recs, uint8_t type) {
  int n = 0;
  for (const auto& r : recs) n += r.first == type ? 1 : 0;
  return n;
}

class EngineStartDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    initializeOptions();
    Options->setBoolean("WorkLog.DeleteIfnoStart", true);
    InitMeteoEngine();
    recording = WorkLog->LogFileName();
    latlontoXYZ(kLat, kLon, kGround, X, Y, Z);
    PlaceStation();
    {
      TSafeLock lock(DataCollector->Data.RecordLock());
      DataCollector->Data.FStation.valPressure = 998.5;
    }
    DataCollector->FSetProbe({"SN-17", "SENS-4", "03.2023", 1, 2, 3});
    DataCollector->SetStartRequired(true);
  }
  void TearDown() override {
    if (ActiveDecode) Finish();
  }
  void Finish() {
    FinalizeEngineObjects();
    finalizeOptions();
  }
  // Two climbs to 400 m with a return to the preparation state between.
  void FlyTwice() {
    double t = 40000;
    for (int flight = 0; flight < 2; ++flight) {
      double h = kGround;
      for (int k = 0; k < 10; ++k) Collect(t++, h);
      for (int k = 0; k < 50; ++k) Collect(t++, h += 5);
      ASSERT_EQ(DataCollector->State(), dcsFly);
      DataCollector->SetStateEx(dcsCompleted);
      DataCollector->SetStateEx(dcsPrepare);  // reloads the station from the options
      PlaceStation();
      DataCollector->SetStartRequired(true);
    }
  }
  void Collect(double t, double h) {
    zpUniPacket p{};
    p.SRC.SpecTime = t;
    p.HeightWgs84 = p.HeightGeoid = h;
    p.Vup = h > kGround ? 5 : 0;
    p.SRC.valTEMPgrad_src = p.SRC.valTEMPgrad_radc = 10;
    p.SRC.valHUMpers = 50;
    DataCollector->CollectDataPuni(p, false);
  }
  // The station's place with a known height (no geoid model here).
  void PlaceStation() {
    DataCollector->SetStationCoordinatesECEF(X, Y, Z);
    TSafeLock lock(DataCollector->Data.RecordLock());
    DataCollector->Data.FStation.HeightGeoid = kGround;
  }

  TempStationRoot root;
  ScopedGlobal commandLine{CommandLineParams, SetCommandLineParams, {"prog"}};
  ScopedGlobal noReplay{isSimulating, false};
  std::string recording;
  double X = 0, Y = 0, Z = 0;
};

TEST_F(EngineStartDataTest, LiveLaunchWritesTheStartDataOncePerFlight) {
  ASSERT_FALSE(recording.empty());
  FlyTwice();
  Finish();
  ASSERT_TRUE(fs::is_regular_file(recording));  // a flown sonde: kept
  const auto recs = Records(recording);
  ASSERT_EQ(CountOf(recs, wlStartData), 2);
  for (const auto& r : recs) {
    if (r.first != wlStartData) continue;
    TStartDataStruct data;
    ASSERT_TRUE(ReadStartDataRecord(r.second, data));
    EXPECT_EQ(data.ProbeSerial, "SN-17");
    EXPECT_EQ(data.CoefB, 2);
    EXPECT_NEAR(data.StatX, X, 1e-6);
    EXPECT_EQ(data.pressure, 998.5);
    break;  // the first flight's; the second reloaded its probe from the options
  }
  const std::string log = ReadUtf16File(root.sysdata("zm_work.log"));
  EXPECT_EQ(log.find("Sonde not flown"), std::string::npos);
}

TEST_F(EngineStartDataTest, NoLaunchLeavesNoRecording) {
  double h = kGround;
  for (int k = 0; k < 20; ++k) Collect(40000 + k, h);
  Finish();
  EXPECT_FALSE(fs::exists(recording));
  EXPECT_NE(ReadUtf16File(root.sysdata("zm_work.log")).find("Sonde not flown"), std::string::npos);
}

TEST_F(EngineStartDataTest, FlightsOfEarlierInputWriteNoStartData) {
  // Raw samples decoded: not a reception of this station.
  SetRawSamplesDay(45429.0);
  FlyTwice();
  SetRawSamplesDay(std::nullopt);
  Finish();
  EXPECT_FALSE(fs::exists(recording));
}

TEST_F(EngineStartDataTest, FlightsOfAReplayWriteNoStartData) {
  {
    ScopedGlobal replaying(isSimulating, true);  // live input is not taken
    FlyTwice();
  }
  Finish();
  EXPECT_FALSE(fs::exists(recording));
}

}  // namespace
