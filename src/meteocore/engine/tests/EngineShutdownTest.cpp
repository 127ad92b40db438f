// SPDX-License-Identifier: GPL-3.0-or-later
// The end of the engine: a stop during the flight completes and files the
// flight (and nothing else), and every engine global is cleared before its
// object is freed, so that nothing reaches an object being freed through it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HardwareLayerCore/HardwareController.h"
#include "HardwareLayerCore/tests/FakeHWSource.h"
#include "core/CommandLine.h"
#include "core/GlobalVars.h"
#include "core/Options.h"
#include "core/Thread.h"
#include "core/tests/TestSupport.h"
#include "decoder/DataDecoderLinein.h"
#include "engine/Engine.h"
#include "files/FlightFile.h"
#include "flight/DataCollector.h"
#include "flight/MeteoDataRecords.h"
#include "flight/Navigation.h"
#include "sondesim/SondeSimulator.h"

namespace fs = std::filesystem;

namespace {
using namespace std::chrono_literals;

constexpr double kLat = 55.75, kLon = 37.6, kGround = 150;
constexpr auto kWaitLimit = 60s;  // only reached when the awaited step never comes

// Polls condition every millisecond until it holds or timeout passes.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// The flight files of the archive tree.
std::vector<fs::path> Archived(const fs::path& station) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(station / "archivefly", ec))
    if (e.path().extension() == ".zmdf") files.push_back(e.path());
  return files;
}

// A receiver that notes what the engine globals are while it is freed and
// while the decoder that reports frames to it is stopped.
class WatchedReceiver : public FakeHWSource {
 public:
  using FakeHWSource::FakeHWSource;
  ~WatchedReceiver() override { hardwareAtFree = Hardware; }
  // Called on the decoder's thread for each recognised frame. The first one
  // stays until the decoder stops its thread and then notes the decoder's
  // global: the stop begins only after the global was cleared.
  void TelemetryReceived() override {
    if (entered.exchange(true)) return;
    TThread* self = TThread::CurrentThread();
    stopSeen = self && WaitUntil([self] { return self->Terminated(); }, kWaitLimit);
    decoderAtStop = ActiveDecode;
  }

  static inline std::atomic<bool> entered{false};
  static inline std::atomic<bool> stopSeen{false};
  static inline TDataDecoderLinein* decoderAtStop = nullptr;
  static inline THardwareController* hardwareAtFree = nullptr;
};

class EngineShutdownTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearDataSourceClasses();
    RegisterDataSourceClass(THardwareCtrlClass{"Watched receiver", [this] {
                                                 auto s = std::make_unique<WatchedReceiver>();
                                                 receiver = s.get();
                                                 return std::unique_ptr<THardwareCtrlBaseClass>(
                                                     std::move(s));
                                               }});
    WatchedReceiver::entered = false;
    WatchedReceiver::stopSeen = false;
    WatchedReceiver::decoderAtStop = nullptr;
    WatchedReceiver::hardwareAtFree = nullptr;
    initializeOptions();
    Options->setint("decoder", 1);
    InitMeteoEngine();
    double x, y, z;
    latlontoXYZ(kLat, kLon, kGround, x, y, z);
    DataCollector->SetStationCoordinatesECEF(x, y, z);
    {
      TSafeLock lock(DataCollector->Data.RecordLock());
      DataCollector->Data.FStation.HeightGeoid = kGround;
    }
    DataCollector->SetStartRequired(true);
    WaitForTheFallHeight();
  }
  // The fall does not end the flight by itself: it waits for the height.
  void WaitForTheFallHeight() {
    TFlyAutoCompleteOptions fly = DataCollector->GetFly();
    fly.Event = facoOnFallToheight;
    DataCollector->SetFly(fly);
  }
  void TearDown() override {
    if (ActiveDecode) FinalizeEngineObjects();
    if (Options) finalizeOptions();
    ClearDataSourceClasses();
  }
  // Ten packets on the ground, then `climbing` packets 5 m apart.
  void Collect(int climbing) {
    double h = kGround;
    for (int k = 0; k < 10 + climbing; ++k) {
      zpUniPacket p{};
      p.SRC.SpecTime = 40000 + k;
      if (k >= 10) h += 5;
      p.HeightWgs84 = p.HeightGeoid = h;
      p.Vup = k >= 10 ? 5 : 0;
      p.SRC.valTEMPgrad_src = p.SRC.valTEMPgrad_radc = 10;
      p.SRC.valHUMpers = 50;
      DataCollector->CollectDataPuni(p, false);
    }
  }

  TempStationRoot root;
  ScopedGlobal commandLine{CommandLineParams, SetCommandLineParams, {"prog"}};
  ScopedGlobal noReplay{isSimulating, false};
  WatchedReceiver* receiver = nullptr;
};

TEST_F(EngineShutdownTest, StopDuringTheFlightCompletesAndFilesIt) {
  enum Reach { kPrepare, kFly, kFalling, kCompleted };
  const struct {
    const char* label;
    Reach reach;
    bool completes;
  } cases[] = {
      {"on the ground", kPrepare, false},
      {"rising", kFly, true},
      {"falling", kFalling, true},
      {"already completed", kCompleted, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (DataCollector->State() != dcsPrepare) {
      DataCollector->SetStateEx(dcsCompleted);
      DataCollector->SetStateEx(dcsPrepare);
      double x, y, z;
      latlontoXYZ(kLat, kLon, kGround, x, y, z);
      DataCollector->SetStationCoordinatesECEF(x, y, z);
      TSafeLock lock(DataCollector->Data.RecordLock());
      DataCollector->Data.FStation.HeightGeoid = kGround;
    }
    DataCollector->SetStartRequired(true);
    WaitForTheFallHeight();
    Collect(c.reach == kPrepare ? 0 : 30);
    if (c.reach == kFalling) DataCollector->SetStateEx(dcsFalling);
    if (c.reach == kCompleted) DataCollector->SetStateEx(dcsCompleted);
    const TDataCollectorState reached[] = {dcsPrepare, dcsFly, dcsFalling, dcsCompleted};
    ASSERT_EQ(DataCollector->State(), reached[c.reach]);
    const std::size_t filedBefore = Archived(root.path()).size();
    const int packets = DataCollector->dlen();

    EXPECT_EQ(CompleteFlightInProgress(), c.completes);
    const std::vector<fs::path> filed = Archived(root.path());
    ASSERT_EQ(filed.size(), filedBefore + (c.completes ? 1 : 0));
    EXPECT_EQ(ArchiveFilingFailures(), 0);
    if (!c.completes) {
      EXPECT_EQ(DataCollector->State(), c.reach == kPrepare ? dcsPrepare : dcsCompleted);
      continue;
    }
    EXPECT_EQ(DataCollector->State(), dcsCompleted);
    // The flight in the archive holds every packet collected up to the stop.
    TMeteoDataRecords flight;
    std::string error;
    ASSERT_TRUE(FileImportMDRfromZMDF(flight, filed.back().string(), false, &error)) << error;
    EXPECT_EQ(flight.Count(), packets);
    EXPECT_GT(flight.Count(), 6);
  }
  const std::string log = ReadUtf16File(root.sysdata("zm_work.log"));
  EXPECT_NE(log.find("Stopped during the flight: the flight is completed and filed"),
            std::string::npos);
}

TEST_F(EngineShutdownTest, GlobalsAreClearedBeforeTheirObjectsAreFreed) {
  ASSERT_NE(receiver, nullptr);
  // A few seconds of a sonde's signal, until the decoder recognises a frame.
  TSondeSimParams p;
  p.seconds = 5;
  p.channel.ebn0Db = 20;
  const TSondeSimResult sim = SimulateSonde(p);
  constexpr std::size_t kBlock = 4800;
  for (std::size_t at = 0; at < sim.samples.size() && !WatchedReceiver::entered; at += kBlock) {
    const std::size_t n = std::min(kBlock, sim.samples.size() - at);
    ASSERT_TRUE(ActiveDecode->WaitForQueueSpace(static_cast<std::uint32_t>(n), kWaitLimit));
    receiver->EmitTelemetry({sim.samples.begin() + at, sim.samples.begin() + at + n});
  }
  ASSERT_TRUE(WaitUntil([] { return WatchedReceiver::entered.load(); }, kWaitLimit))
      << "no frame was recognised";

  FinalizeEngineObjects();
  EXPECT_TRUE(WatchedReceiver::stopSeen);
  EXPECT_EQ(WatchedReceiver::decoderAtStop, nullptr);
  EXPECT_EQ(WatchedReceiver::hardwareAtFree, nullptr);
  EXPECT_EQ(ActiveDecode, nullptr);
  EXPECT_EQ(Hardware, nullptr);
  EXPECT_EQ(DataCollector, nullptr);
  EXPECT_EQ(Archive, nullptr);
  EXPECT_EQ(WorkLog, nullptr);
}

}  // namespace
