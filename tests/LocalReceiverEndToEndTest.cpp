// SPDX-License-Identifier: GPL-3.0-or-later
// The local receiver end to end: a simulated sounding played by ALSA's
// file-backed capture device at a pace well under the decoder's speed,
// through the line input, the local source, the hardware controller (which
// records it) and the decoder. The flight holds every transmitted second
// with the values that were sent, and the station's recording decodes with
// zmeteo decode to the same flight; once as sent, once inverted and taken
// back with "-p". And the tuner: settings made through the controller reach
// the simulated tuner, whose measurements come back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "HardwareLayerCore/HardwareController.h"
#include "core/CommandLine.h"
#include "core/GlobalVars.h"
#include "core/Options.h"
#include "core/tests/TestSupport.h"
#include "decoder/DataDecoderLinein.h"
#include "devsim/TunerSimulator.h"
#include "engine/Engine.h"
#include "files/FlightFile.h"
#include "flight/DataCollector.h"
#include "flight/ZMetMathBinding.h"
#include "recording/WorkLogger.h"
#include "sondesim/SondeFlight.h"
#include "sondesim/SondeSimulator.h"
#include "sourceLocalNordakHardwareV1/Nordak1HardWare.h"
#include "tests/ProcessRunner.h"

namespace fs = std::filesystem;

namespace {
using namespace std::chrono_literals;
constexpr int kFlightSeconds = 150;
// The line input plays the sounding at this many times real time; the
// decoder keeps up with far more.
constexpr double kPace = 10;
constexpr auto kRunTimeout = 300s;
constexpr double kGroundPressure = 1007.5;
// Resolution of the frame fields and of the flight file.
constexpr double kTemperatureTolerance = 0.01;  // °C
constexpr double kHumidityTolerance = 0.05;     // %
constexpr double kHeightTolerance = 2.0;        // m, the track is smoothed
constexpr double kLatLonTolerance = 3e-5;       // degrees, about 3 m
// The launch keeps the last 6 packets before it; earlier seconds are dropped.
constexpr int kMaxSecondsBeforeLaunch = 40;

// Creates the grid file empty and lets ftruncate extend it to the given size, so every byte of the
// station's geoid grid reads as zero; the ASSERTs inside make callers wrap this in
// ASSERT_NO_FATAL_FAILURE.
void WriteZeroGeoidGrid(const fs::path& sysdata) {
  fs::create_directories(sysdata);
  int fd = ::open((sysdata / "egm2008wgs84.dat").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, off_t{4321} * 34568), 0);
  ::close(fd);
}

// Indexes the truth rows by their rounded reported second, then walks the decoded flight in order:
// each packet must be one second after the one before, must match a row that was sent, and must
// carry that row's values within the file's resolution.
void ExpectMatchesTruth(const TMeteoDataRecords& flight, const std::vector<TSondeTruthRow>& truth) {
  std::map<long, const TSondeTruthRow*> bySecond;
  for (const auto& t : truth) bySecond[std::lround(t.reportedTime)] = &t;
  // A launch drops all but the last packets before it, so at least 150 - 40 = 110 records must
  // remain of a 150 s sounding.
  ASSERT_GT(flight.Count(), kFlightSeconds - kMaxSecondsBeforeLaunch);
  long previous = -1;
  for (int i = 0; i < flight.Count(); ++i) {
    const zpUniPacket p = flight.Data[static_cast<std::size_t>(i)];
    const long second = std::lround(p.SRC.SpecTime);
    if (previous >= 0) {
      EXPECT_EQ(second, previous + 1) << "a second missing or repeated";
    }
    previous = second;
    const auto it = bySecond.find(second);
    ASSERT_NE(it, bySecond.end()) << "a packet that was never sent, at " << second;
    const TSondeTruthRow& t = *it->second;
    const double temp = p.SRC.valTEMPgrad_src, hum = p.SRC.valHUMpers;
    const double lat = p.Latitude, lon = p.Longitude, h = p.HeightWgs84;
    EXPECT_NEAR(temp, t.temperature, kTemperatureTolerance) << "second " << second;
    EXPECT_NEAR(hum, t.humidity, kHumidityTolerance) << "second " << second;
    EXPECT_NEAR(lat, t.latitude, kLatLonTolerance) << "second " << second;
    EXPECT_NEAR(lon, t.longitude, kLatLonTolerance) << "second " << second;
    EXPECT_NEAR(h, t.height, kHeightTolerance) << "second " << second;
  }
  // The walk must end on the truth's last second, so a flight cut short fails even when every
  // record it holds matched.
  EXPECT_EQ(previous, std::lround(truth.back().reportedTime)) << "up to the last second";
}

// Keeps ALSA_CONFIG_PATH and puts it back.
class AlsaConfigGuard {
 public:
  AlsaConfigGuard() {
    if (const char* v = std::getenv("ALSA_CONFIG_PATH")) old_ = v;
  }
  ~AlsaConfigGuard() {
    if (old_) {
      ::setenv("ALSA_CONFIG_PATH", old_->c_str(), 1);
    } else {
      ::unsetenv("ALSA_CONFIG_PATH");
    }
  }

 private:
  std::optional<std::string> old_;
};

// The parameter chooses the signal: false feeds it as sent, true feeds it inverted and runs the
// station with "-p".
class LocalReceiverEndToEnd : public ::testing::TestWithParam<bool> {
 protected:
  // Finalizes only the engine and options that exist, so a test stopped by an early ASSERT still
  // leaves no engine, options or registered source classes for the next test.
  void TearDown() override {
    if (ActiveDecode) FinalizeEngineObjects();
    if (Options) finalizeOptions();
    ClearDataSourceClasses();
  }
  // The sound card's line input as a raw file: the signal on the right
  // channel (inverted when asked), something else on the left.
  fs::path WriteLineIn(const std::vector<std::int8_t>& samples, bool inverted) {
    // Interleaved 16-bit stereo, left sample first, so each input sample becomes two frames
    // entries and the file holds samples.size() * 4 bytes.
    std::vector<std::int16_t> frames;
    frames.reserve(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      // A repeating left-channel ramp from -3000 to 3000 that the decoder must ignore.
      frames.push_back(static_cast<std::int16_t>((i % 7) * 1000 - 3000));
      const int v = samples[i] * 256;
      // -v - 1 is the bitwise complement of v, so a sample of 127 (32512) becomes -32513 and -127
      // (-32512) becomes 32511, both inside the int16 range.
      frames.push_back(static_cast<std::int16_t>(inverted ? -v - 1 : v));
    }
    const fs::path raw = root.path() / "linein.raw";
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(frames.data()),
               static_cast<std::streamsize>(frames.size() * 2));
    const fs::path conf = root.path() / "asound.conf";
    // Defines the ALSA device zmlinein as a file plugin whose capture reads the raw file, with a
    // null slave and playback into /dev/null; the test reaches it through the linein.device
    // option.
    std::ofstream(conf) << "pcm.zmlinein {\n  type file\n  slave.pcm { type null }\n"
                        << "  file \"/dev/null\"\n  infile \"" << raw.string() << "\"\n"
                        << "  format \"raw\"\n}\n";
    ::setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
    return raw;
  }

  // Declared first, so the station folder outlives the guards and the math binding that are
  // destroyed before it.
  TempStationRoot root;
  AlsaConfigGuard alsa;
  ScopedGlobal commandLine{CommandLineParams, SetCommandLineParams, {"prog"}};
  ScopedGlobal noReplay{isSimulating, false};
  TZMetMathLibBinding smoothing{fs::path(ZM_TEST_BIN_DIR) / kZMetMathLibFileName};
};

TEST_P(LocalReceiverEndToEnd, SoundingThroughTheLineInputEqualsTheTruthAndItsRecording) {
  const bool inverted = GetParam();
  TSondeSimParams p;
  p.seconds = kFlightSeconds;
  // Four seconds of signal before the sounding, since the line input starts playing before the
  // station is set up.
  p.leadSeconds = 4;  // the line input starts before the station is set up
  p.channel.ebn0Db = 20;
  const TSondeSimResult sim = SimulateSonde(p);
  // Per the message, -128 would mean a clipped signal, so any such sample stops the test before it
  // runs.
  for (std::int8_t s : sim.samples) ASSERT_NE(s, -128) << "the signal is clipped at ±127";
  ASSERT_NO_FATAL_FAILURE(WriteZeroGeoidGrid(root.sysdata()));
  WriteLineIn(sim.samples, inverted);
  // The inverted run needs "-p" on the command line to take the inversion back.
  SetCommandLineParams(inverted ? std::vector<std::string>{"prog", "-p"}
                                : std::vector<std::string>{"prog"});

  initializeOptions();
  Options->setint("decoder", 1);
  Options->setBoolean("WorkLog.DeleteIfnoStart", true);
  Options->setstr("linein.device", "zmlinein");
  // Channel 1 is the second sample of each frame, the one WriteLineIn fills with the signal.
  Options->setint("linein channel", 1);
  // At a pace of 10 the 150 s flight plus its 4 s lead reaches the decoder in roughly 15 s.
  Options->setflo("linein.pace", kPace);
  Options->setBoolean("psu.shutdown.dryrun", true);
  ClearDataSourceClasses();
  // Registered before InitMeteoEngine so the engine picks this hardware class; the next ASSERT
  // checks that it did.
  RegisterDataSourceClass<THWCtrlNordak1HardWare>();
  InitMeteoEngine();
  ASSERT_EQ(Hardware->HardwareSource(), THWCtrlNordak1HardWare::ClassHwCtrlName());
  ActiveDecode->SetRoundPause(0ms);
  // The flight's track is smoothed by the math library, so without it the heights could not match
  // the truth.
  ASSERT_TRUE(smoothing.Initialize()) << "the smoothing library was not built";
  DataCollector->SetTrackSmoother(
      [this](void* d, std::int32_t x, std::int32_t y, std::int32_t o, std::int32_t s, double rho,
             std::int32_t c,
             std::int32_t ncw) { return smoothing.SplineSmoothEx(d, x, y, o, s, rho, c, ncw); });
  double ecef[3];
  GeodeticToEcef(p.flight.stationLatitude, p.flight.stationLongitude, p.flight.stationHeight, ecef);
  DataCollector->SetStationCoordinatesECEF(ecef[0], ecef[1], ecef[2]);
  DataCollector->SetOnEarthPressure(kGroundPressure);
  DataCollector->SetStationSynIndex("27612");
  DataCollector->FSetProbe({"SIM001", "SEN001", "01.2024", p.probe.A, p.probe.B, p.probe.C});
  // The flight must see a launch, which ExpectMatchesTruth's consecutive-seconds check relies on.
  DataCollector->SetStartRequired(true);
  // Taken while the engine runs, because the work logger is finalized before the recording is
  // decoded.
  const fs::path recording = WorkLog->LogFileName();

  // Every sample of the sounding through the line input (it goes on with
  // silence once the file has ended).
  const auto deadline = std::chrono::steady_clock::now() + kRunTimeout;
  // StreamPosition counts samples taken from the line input; the loop ends once all of the
  // sounding's samples were read or after 300 s.
  while (ActiveDecode->StreamPosition() < static_cast<std::int64_t>(sim.samples.size()) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  ASSERT_GE(ActiveDecode->StreamPosition(), static_cast<std::int64_t>(sim.samples.size()));
  ASSERT_TRUE(ActiveDecode->WaitDrained(120s));
  EXPECT_EQ(ActiveDecode->Counters().bytesDropped, 0u) << "the decoder kept up";
  EXPECT_EQ(DataCollector->State(), dcsFly);
  // The collector is still flying when the input ends, so the test completes the flight itself
  // before exporting it.
  DataCollector->SetStateEx(dcsCompleted);
  const fs::path live = root.path() / "live.zmdf";
  std::string error;
  ASSERT_TRUE(FileExportMDRtoZMDF(DataCollector->Data, live.string(), &error)) << error;
  // The engine is shut down before zmeteo reads its recording in another process.
  FinalizeEngineObjects();
  finalizeOptions();
  ClearDataSourceClasses();

  TMeteoDataRecords liveFlight;
  ASSERT_TRUE(FileImportMDRfromZMDF(liveFlight, live.string(), false, &error)) << error;
  ASSERT_NO_FATAL_FAILURE(ExpectMatchesTruth(liveFlight, sim.truth));

  // The station's recording holds what the line input delivered.
  ASSERT_TRUE(fs::is_regular_file(recording));
  const fs::path decoded = root.path() / "decoded.zmdf";
  // --root points zmeteo at this station folder, so it uses the same zero geoid grid as the live
  // run.
  ChildProcess zmeteo(
      BuiltProgram("zmeteo"),
      {"decode", recording.string(), "-o", decoded.string(), "--root", root.path().string()},
      root.path() / "zmeteo.out");
  const auto r = zmeteo.Wait(kRunTimeout);
  ASSERT_TRUE(r && r->exited && r->code == 0) << ReadFileBytes(root.path() / "zmeteo.out");
  TMeteoDataRecords again;
  ASSERT_TRUE(FileImportMDRfromZMDF(again, decoded.string(), false, &error)) << error;
  // The recording must decode record for record to the live flight: seconds and frame values
  // exactly, heights within 1e-6 m.
  ASSERT_EQ(again.Count(), liveFlight.Count());
  for (int i = 0; i < again.Count(); ++i) {
    const zpUniPacket& a = liveFlight.Data[static_cast<std::size_t>(i)];
    const zpUniPacket& b = again.Data[static_cast<std::size_t>(i)];
    ASSERT_EQ(b.SRC.SpecTime, a.SRC.SpecTime) << "record " << i;
    EXPECT_EQ(b.SRC.valTEMPgrad_src, a.SRC.valTEMPgrad_src) << "record " << i;
    EXPECT_EQ(b.SRC.valHUMpers, a.SRC.valHUMpers) << "record " << i;
    EXPECT_NEAR(b.HeightGeoid, a.HeightGeoid, 1e-6) << "record " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Signal, LocalReceiverEndToEnd, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "inverted" : "as_sent"; });

template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::seconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return pred();
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(LocalReceiverTuner, SettingsThroughTheControllerReachTheTunerAndItsMeasurementsComeBack) {
  TempStationRoot root;
  ScopedGlobal noReplay{isSimulating, false};
  TTunerSimulator tuner(root.path() / "tuner");
  tuner.Model().SetMeasured(0x9C4, 0x5DC, 0x7FF, true, false);
  initializeOptions();
  // The option $tcu.com names the simulator's link, through which the controller talks to the
  // simulated tuner.
  Options->setstr("$tcu.com", tuner.Link().string());
  // Names a line input that the test does not set up; only the tuner is exercised here.
  Options->setstr("linein.device", "zm_no_line_input");
  ClearDataSourceClasses();
  RegisterDataSourceClass<THWCtrlNordak1HardWare>();
  {
    // Scoped so the controller is gone before the source classes are cleared and the options
    // finalized.
    THardwareController hw("");
    ASSERT_TRUE(WaitUntil([&] { return hw.TunerConnected(); }));
    hw.SetTunerFrequency(404'123'456);
    hw.SetTunerAFCEnabled(true);
    hw.SetTunerFarFieldMode(true);
    EXPECT_TRUE(WaitUntil([&] {
      const TTunerModelState s = tuner.Model().State();
      // The requested frequency reaches the tuner as freqCode 41234, and far-field mode shows as
      // the tuner's LNA switched on.
      return s.freqCode == 41234 && s.afcOn && s.lnaOn;
    }));
    // The controller reports 404'123'400, not the 404'123'456 that was asked for.
    EXPECT_EQ(hw.TunerFrequency(), 404'123'400);
    EXPECT_TRUE(WaitUntil([&] { return hw.TunerAFCEnabled() && hw.TunerFarFieldMode(); }));
    EXPECT_EQ(hw.TunerRSSILevel(), 0x9C4);
    EXPECT_EQ(hw.TunerAFCLevel(), 0x7FF);
    EXPECT_TRUE(hw.TunerSyncState());
    // New measured values must reach the controller's readings, not only the first ones.
    tuner.Model().SetMeasured(0x123, 0x5DC, 0x456, false, false);
    EXPECT_TRUE(
        WaitUntil([&] { return hw.TunerRSSILevel() == 0x123 && hw.TunerAFCLevel() == 0x456; }));
    hw.SetTunerFarFieldMode(false);
    EXPECT_TRUE(WaitUntil([&] { return !tuner.Model().State().lnaOn; }));
  }
  ClearDataSourceClasses();
  finalizeOptions();
}

}  // namespace
