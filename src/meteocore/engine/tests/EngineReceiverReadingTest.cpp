// SPDX-License-Identifier: GPL-3.0-or-later
// The engine wires the receiver into the collection step: every collected
// record carries the tuner's frequency, its signal strength (both readings)
// and its level in dBm as the hardware controller answers them, from the
// live source or, during a replay, from the recorded tuner state.
#include <gtest/gtest.h>

#include "HardwareLayerCore/HardwareController.h"
#include "HardwareLayerCore/tests/FakeHWSource.h"
#include "core/GlobalVars.h"
#include "core/Options.h"
#include "core/tests/TestSupport.h"
#include "engine/Engine.h"
#include "flight/DataCollector.h"

namespace {

class EngineReceiverReadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearDataSourceClasses();
    RegisterFakeSources({"Test receiver"}, &receiver);
    initializeOptions();
    InitMeteoEngine();
    ASSERT_NE(receiver, nullptr);
  }
  void TearDown() override {
    if (DataCollector) FinalizeEngineObjects();
    if (Options) finalizeOptions();
    ClearDataSourceClasses();
  }
  // Collects one packet without navigation at second t; returns its record.
  zpUniPacket Collect(double t) {
    zpUniPacket p{};
    p.SRC.SpecTime = t;
    p.HeightWgs84 = p.HeightGeoid = 150;
    p.SRC.valTEMPgrad_src = p.SRC.valTEMPgrad_radc = 10;
    p.SRC.valHUMpers = 50;
    DataCollector->CollectDataPuni(p, false);
    return DataCollector->dataget(DataCollector->dlen() - 1);
  }

  TempStationRoot root;
  ScopedGlobal commandLine{CommandLineParams, SetCommandLineParams, {"prog"}};
  ScopedGlobal noReplay{isSimulating, false};
  FakeHWSource* receiver = nullptr;
};

TEST_F(EngineReceiverReadingTest, RecordsCarryTheLiveTunerValues) {
  const struct {
    const char* label;
    std::int64_t frequency;
    std::int32_t rssi;
    double dbm;
  } cases[] = {
      {"a strong signal", 403'500'000, 3300, -61.25},
      {"the weakest reading", 401'000'000, 840, -118.5},
      {"no signal at all", 405'999'000, 0, -135},
      {"the 12-bit top", 404'000'000, 4095, -40},
  };
  double t = 1000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    receiver->tuner.TunerFrequency = c.frequency;
    receiver->tuner.TunerRSSILevel = c.rssi;
    receiver->tuner.TunerDBMLevel = c.dbm;
    const zpUniPacket r = Collect(t++);
    EXPECT_EQ(r.tunerFreq, static_cast<std::uint32_t>(c.frequency));
    EXPECT_EQ(r.tunerRSSI1, c.rssi);
    EXPECT_EQ(r.tunerRSSI2, c.rssi);  // the receiver has one reading: both fields take it
    EXPECT_EQ(r.tunerRSSIDBM, c.dbm);
  }
}

TEST_F(EngineReceiverReadingTest, AReplayGivesTheRecordedTunerValues) {
  receiver->tuner.TunerFrequency = 401'000'000;
  receiver->tuner.TunerRSSILevel = 900;
  receiver->tuner.TunerDBMLevel = -110;
  THardwareSSTunerState recorded;
  recorded.TunerFrequency = 403'250'000;
  recorded.TunerRSSILevel = 2100;
  recorded.TunerDBMLevel = -77.5;
  {
    ScopedGlobal replaying(isSimulating, true);
    Hardware->sim_TunerChangeState(&recorded);
    const zpUniPacket r = Collect(2000);
    EXPECT_EQ(r.tunerFreq, 403'250'000u);
    EXPECT_EQ(r.tunerRSSI1, 2100);
    EXPECT_EQ(r.tunerRSSI2, 2100);
    EXPECT_EQ(r.tunerRSSIDBM, -77.5);
  }
  // Back to the live source once the replay is over.
  const zpUniPacket live = Collect(2001);
  EXPECT_EQ(live.tunerFreq, 401'000'000u);
  EXPECT_EQ(live.tunerRSSI1, 900);
  EXPECT_EQ(live.tunerRSSIDBM, -110);
}

}  // namespace
