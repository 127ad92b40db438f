// SPDX-License-Identifier: GPL-3.0-or-later
// A station receives a sounding live (a receiver source delivering the
// simulated signal through the hardware controller), records it and flies
// it; its recording, with the start data written at the launch, is replayed
// by the station program in a fresh station folder and gives the same
// flight: same packets, probe, station and ground data, same times.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "HardwareLayerCore/HardwareController.h"
#include "HardwareLayerCore/tests/FakeHWSource.h"
#include "core/GlobalVars.h"
#include "core/Options.h"
#include "core/ReadOnlyFileStream.h"
#include "core/tests/TestSupport.h"
#include "decoder/DataDecoderLinein.h"
#include "engine/Engine.h"
#include "files/FlightFile.h"
#include "flight/DataCollector.h"
#include "flight/ZMetMathBinding.h"
#include "recording/WorkLogIndex.h"
#include "recording/WorkLogger.h"
#include "sondesim/SondeFlight.h"
#include "sondesim/SondeSimulator.h"
#include "tests/ProcessRunner.h"

namespace fs = std::filesystem;

namespace {
using namespace std::chrono_literals;
constexpr auto kRunTimeout = 300s;
constexpr auto kDrainTimeout = 120s;
constexpr int kFlightSeconds = 240;
constexpr std::size_t kBlockSamples = 4800;  // 100 ms, as the sound card delivers
constexpr double kSecondsPerDay = 86400;
constexpr double kGroundPressure = 1007.5;
// The live flight is dated when the decoder reaches a packet, the replayed
// one by the record that carried it: they differ by the decoding delay.
constexpr double kTimeTolerance = 2.0;  // s
// The radiation correction takes the sun at those times.
constexpr double kTemperatureTolerance = 1e-3;  // °C

void WriteZeroGeoidGrid(const fs::path& sysdata) {
  fs::create_directories(sysdata);
  int fd = ::open((sysdata / "egm2008wgs84.dat").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, off_t{4321} * 34568), 0);
  ::close(fd);
}

int CountRecords(const fs::path& file, uint8_t type) {
  TCachedFileStream s(file, 0);
  int n = 0;
  for (const TSimulRecord& e : BuildWorkLogIndex(s).Records) n += e.hdr.wlType == type ? 1 : 0;
  return n;
}

class RecordAndReplayEndToEnd : public ::testing::Test {
 protected:
  void TearDown() override {
    if (ActiveDecode) FinalizeEngineObjects();
    if (Options) finalizeOptions();
    ClearDataSourceClasses();
  }

  // The station at the simulated launch site receives the whole sounding
  // and the operator ends the flight after the last frame. Returns the
  // station's recording; the flight is saved as liveFlight.
  fs::path ReceiveLive(const TSondeSimParams& p, const TSondeSimResult& sim) {
    ClearDataSourceClasses();
    FakeHWSource* receiver = nullptr;
    RegisterFakeSources({"Test receiver"}, &receiver);
    initializeOptions();
    Options->setint("decoder", 1);
    Options->setBoolean("WorkLog.DeleteIfnoStart", true);
    InitMeteoEngine();
    EXPECT_NE(receiver, nullptr);
    if (receiver == nullptr) return {};
    const fs::path recording = WorkLog->LogFileName();
    ActiveDecode->SetRoundPause(0ms);  // decode as fast as the blocks come
    // The track is smoothed by the library the station program loads from
    // its own folder (this test program's folder has none).
    EXPECT_TRUE(smoothing.Initialize()) << "the smoothing library was not built";
    DataCollector->SetTrackSmoother(
        [this](void* d, std::int32_t x, std::int32_t y, std::int32_t o, std::int32_t s, double rho,
               std::int32_t c,
               std::int32_t ncw) { return smoothing.SplineSmoothEx(d, x, y, o, s, rho, c, ncw); });

    double ecef[3];
    GeodeticToEcef(p.flight.stationLatitude, p.flight.stationLongitude, p.flight.stationHeight,
                   ecef);
    DataCollector->SetStationCoordinatesECEF(ecef[0], ecef[1], ecef[2]);
    DataCollector->SetOnEarthPressure(kGroundPressure);
    DataCollector->SetStationSynIndex("27612");
    DataCollector->FSetProbe({"SIM001", "SEN001", "01.2024", p.probe.A, p.probe.B, p.probe.C});
    DataCollector->SetStartRequired(true);

    // The receiver delivers 100 ms blocks on its own pace: a block waits
    // until the decoder's queue has room for it, as a real receiver's
    // samples would have by the time the next block is due.
    std::vector<int8_t> block;
    for (std::size_t at = 0; at < sim.samples.size(); at += kBlockSamples) {
      const std::size_t n = std::min(kBlockSamples, sim.samples.size() - at);
      block.assign(sim.samples.begin() + at, sim.samples.begin() + at + n);
      EXPECT_TRUE(ActiveDecode->WaitForQueueSpace(static_cast<std::uint32_t>(n), kDrainTimeout));
      receiver->EmitTelemetry(block);
    }
    EXPECT_TRUE(ActiveDecode->WaitDrained(kDrainTimeout));
    EXPECT_EQ(DataCollector->State(), dcsFly);
    DataCollector->SetStateEx(dcsCompleted);
    std::string error;
    EXPECT_TRUE(FileExportMDRtoZMDF(DataCollector->Data, liveFlight().string(), &error)) << error;
    FinalizeEngineObjects();
    finalizeOptions();
    ClearDataSourceClasses();
    return recording;
  }
  fs::path liveFlight() const { return root.path() / "live.zmdf"; }
  static void Load(const fs::path& file, TMeteoDataRecords& flight) {
    std::string error;
    ASSERT_TRUE(FileImportMDRfromZMDF(flight, file.string(), false, &error)) << error;
  }

  TempStationRoot root;
  ScopedGlobal commandLine{CommandLineParams, SetCommandLineParams, {"prog"}};
  ScopedGlobal noReplay{isSimulating, false};
  TZMetMathLibBinding smoothing{fs::path(ZM_TEST_BIN_DIR) / kZMetMathLibFileName};
};

TEST_F(RecordAndReplayEndToEnd, RecordedFlightReplaysToTheSameFlight) {
  TSondeSimParams p;
  p.seconds = kFlightSeconds;
  p.channel.ebn0Db = 20;
  const TSondeSimResult sim = SimulateSonde(p);
  ASSERT_NO_FATAL_FAILURE(WriteZeroGeoidGrid(root.sysdata()));

  const fs::path recording = ReceiveLive(p, sim);
  ASSERT_FALSE(recording.empty());
  // A flown sonde: the recording is kept, with its start data.
  ASSERT_TRUE(fs::is_regular_file(recording));
  EXPECT_EQ(CountRecords(recording, wlStartData), 1);
  EXPECT_EQ(CountRecords(recording, wl_HAL_TELEMETRY),
            static_cast<int>((sim.samples.size() + kBlockSamples - 1) / kBlockSamples));
  const std::string log = ReadUtf16File(root.sysdata("zm_work.log"));
  EXPECT_EQ(log.find("Sonde not flown"), std::string::npos);

  // Replayed by the station program in a station that knows nothing of it.
  const fs::path fresh = root.path() / "fresh";
  ASSERT_NO_FATAL_FAILURE(WriteZeroGeoidGrid(fresh / "zmetsysdata"));
  ChildProcess station(BuiltProgram("ZaldekMeteo"),
                       {"-root", fresh.string(), "-nogui", "-nosplash", "-decoderK7-Neo", "-replay",
                        recording.string(), "-replayspeed", "0", "-exitonend"},
                       root.path() / "station.out");
  const auto result = station.Wait(kRunTimeout);
  ASSERT_TRUE(result && result->exited && result->code == 0)
      << ReadFileBytes(root.path() / "station.out");

  TMeteoDataRecords live, replayed;
  ASSERT_NO_FATAL_FAILURE(Load(liveFlight(), live));
  ASSERT_NO_FATAL_FAILURE(Load(fs::path(recording).replace_extension(".zmdf"), replayed));
  ASSERT_GT(live.Count(), kFlightSeconds - 20);
  ASSERT_EQ(replayed.Count(), live.Count());
  for (int i = 0; i < live.Count(); ++i) {
    const zpUniPacket& a = live.Data[static_cast<std::size_t>(i)];
    const zpUniPacket& b = replayed.Data[static_cast<std::size_t>(i)];
    ASSERT_EQ(b.SRC.SpecTime, a.SRC.SpecTime) << "record " << i;
    EXPECT_EQ(b.SRC.valTEMPgrad_src, a.SRC.valTEMPgrad_src) << "record " << i;
    EXPECT_NEAR(b.SRC.valTEMPgrad_radc, a.SRC.valTEMPgrad_radc, kTemperatureTolerance)
        << "record " << i;
    EXPECT_EQ(b.SRC.valHUMpers, a.SRC.valHUMpers) << "record " << i;
    EXPECT_NEAR(b.HeightGeoid, a.HeightGeoid, 1e-6) << "record " << i;
    EXPECT_NEAR(b.valPressure, a.valPressure, 1e-3) << "record " << i;
  }
  // The start data brought the probe, the station and its ground data.
  EXPECT_EQ(replayed.FProbe.Serial, "SIM001");
  EXPECT_EQ(replayed.FProbe.B, p.probe.B);
  EXPECT_EQ(replayed.SynoptIndex, "27612");
  EXPECT_EQ(replayed.FStation.SRC.srcECEF_X_m, live.FStation.SRC.srcECEF_X_m);
  EXPECT_EQ(replayed.FStation.valPressure, kGroundPressure);
  // The recording's clock gives the times the station flew it at.
  EXPECT_NEAR((replayed.FCollectStartTime - live.FCollectStartTime) * kSecondsPerDay, 0,
              kTimeTolerance);
  EXPECT_NEAR((replayed.FCollectStopTime - live.FCollectStopTime) * kSecondsPerDay, 0,
              kTimeTolerance);
  EXPECT_EQ(replayed.GetGMT(), live.GetGMT());
}

}  // namespace
