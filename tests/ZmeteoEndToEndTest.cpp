// SPDX-License-Identifier: GPL-3.0-or-later
// A simulated sounding through the whole station: zmeteo simulate writes a
// telemetry recording, which is decoded by zmeteo decode and replayed by
// the station program; both flights must hold every transmitted second
// after the launch once, with the values that were sent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <map>

#include "core/tests/TestSupport.h"
#include "files/FlightFile.h"
#include "flight/MeteoDataRecords.h"
#include "sondesim/SondeSimFiles.h"
#include "tests/ProcessRunner.h"

namespace {
using namespace std::chrono_literals;
constexpr auto kRunTimeout = 300s;
constexpr int kFlightSeconds = 1200;  // a 20-minute ascent
// Resolution of the frame fields and of the flight file.
constexpr double kTemperatureTolerance = 0.01;  // °C
constexpr double kHumidityTolerance = 0.05;     // %
constexpr double kHeightTolerance = 2.0;        // m, the track is smoothed
constexpr double kLatLonTolerance = 3e-5;       // degrees, about 3 m
// The launch keeps the last 6 packets before it; earlier seconds are dropped.
constexpr int kMaxSecondsBeforeLaunch = 40;

class SoundingEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // A geoid grid of zeros (a sparse file, no disk used) in the station
    // folder, where it comes before the installed grid: heights above sea
    // level equal the simulated ellipsoidal heights.
    int fd = ::open((root.sysdata("egm2008wgs84.dat")).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{4321} * 34568), 0);
    ::close(fd);
  }
  int Run(const std::string& program, const std::vector<std::string>& args) {
    ChildProcess p(BuiltProgram(program), args, root.path() / (program + ".out"));
    auto r = p.Wait(kRunTimeout);
    if (!r || !r->exited) return -1;
    return r->code;
  }
  std::string Output(const std::string& program) {
    return ReadFileBytes(root.path() / (program + ".out"));
  }
  void CheckFlight(const std::filesystem::path& flightFile) {
    TSondeType type;
    std::vector<TSondeTruthRow> truth;
    ASSERT_EQ(ReadTruthCsv(root.path() / "truth.csv", type, truth), "");
    std::map<long, const TSondeTruthRow*> bySecond;
    for (const auto& t : truth) bySecond[std::lround(t.reportedTime)] = &t;

    TMeteoDataRecords flight;
    std::string error;
    ASSERT_TRUE(FileImportMDRfromZMDF(flight, flightFile.string(), false, &error)) << error;
    ASSERT_GT(flight.Count(), kFlightSeconds - kMaxSecondsBeforeLaunch);
    long previous = -1;
    for (int i = 0; i < flight.Count(); ++i) {
      const zpUniPacket p = flight.Data[static_cast<size_t>(i)];
      const double specTime = p.SRC.SpecTime;
      const long second = std::lround(specTime);
      if (previous >= 0) {
        EXPECT_EQ(second, previous + 1) << "a second missing or repeated";
      }
      previous = second;
      auto it = bySecond.find(second);
      ASSERT_NE(it, bySecond.end()) << "a packet that was never sent, at " << specTime;
      const TSondeTruthRow& t = *it->second;
      const double temp = p.SRC.valTEMPgrad_src, hum = p.SRC.valHUMpers;
      const double lat = p.Latitude, lon = p.Longitude, h = p.HeightWgs84;
      EXPECT_NEAR(temp, t.temperature, kTemperatureTolerance) << "second " << second;
      EXPECT_NEAR(hum, t.humidity, kHumidityTolerance) << "second " << second;
      EXPECT_NEAR(lat, t.latitude, kLatLonTolerance) << "second " << second;
      EXPECT_NEAR(lon, t.longitude, kLatLonTolerance) << "second " << second;
      EXPECT_NEAR(h, t.height, kHeightTolerance) << "second " << second;
    }
    EXPECT_EQ(previous, std::lround(truth.back().reportedTime));  // up to the last second
  }
  TempStationRoot root;
};
}  // namespace

TEST_F(SoundingEndToEnd, DecodedAndReplayedFlightsEqualWhatWasSent) {
  const std::string rec = (root.path() / "sim.zmsl").string();
  ASSERT_EQ(Run("zmeteo", {"simulate", "-o", rec, "--seconds", std::to_string(kFlightSeconds),
                           "--ebn0", "20", "--truth", (root.path() / "truth.csv").string()}),
            0)
      << Output("zmeteo");

  const auto decoded = root.path() / "decoded.zmdf";
  ASSERT_EQ(Run("zmeteo", {"decode", rec, "-o", decoded.string(), "--root", root.path().string()}),
            0)
      << Output("zmeteo");
  EXPECT_NE(Output("zmeteo").find("launch:"), std::string::npos);
  CheckFlight(decoded);

  ASSERT_EQ(
      Run("ZaldekMeteo", {"-root", root.path().string(), "-nogui", "-nosplash", "-decoderK7-Neo",
                          "-replay", rec, "-replayspeed", "0", "-exitonend"}),
      0)
      << Output("ZaldekMeteo");
  CheckFlight(root.path() / "sim.zmdf");
}

TEST_F(SoundingEndToEnd, DecodingANoisyRecordingGivesTheSameFlightFileOnEveryRun) {
  // At this noise level many frames are damaged: how the samples meet the
  // decoder's search windows decides what is decoded.
  const std::string rec = (root.path() / "noisy.zmsl").string();
  ASSERT_EQ(Run("zmeteo", {"simulate", "-o", rec, "--seconds", "150", "--ebn0", "12"}), 0)
      << Output("zmeteo");
  std::string first;
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    const auto out = root.path() / ("noisy" + std::to_string(run) + ".zmdf");
    ASSERT_EQ(Run("zmeteo", {"decode", rec, "-o", out.string(), "--root", root.path().string()}), 0)
        << Output("zmeteo");
    const std::string bytes = ReadFileBytes(out);
    ASSERT_FALSE(bytes.empty());
    if (run == 0) {
      first = bytes;
    } else {
      EXPECT_TRUE(bytes == first) << "the flight file differs from the first run's";
    }
  }
}

TEST_F(SoundingEndToEnd, BadInputsFailWithOneLineAndAStatus) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  };
  WriteFileBytes(root.path() / "notrec.zmsl", std::string(5000, 'x'));
  const std::vector<Case> cases = {
      {{"decode", (root.path() / "missing.zmsl").string()}, 1, "no such file"},
      {{"decode", (root.path() / "notrec.zmsl").string()}, 1, "not a telemetry recording"},
      {{"decode", "a.txt"}, 2, "unknown input type"},
      {{"decode", "x.zmsl", "--sonde", "3"}, 2, "--sonde"},
      {{"frobnicate"}, 2, "unknown command"},
      {{"info", (root.path() / "missing.zmdf").string()}, 1, "cannot read"},
      {{"export", "f.zmdf", "--format", "pdf"}, 2, "unknown format"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run("zmeteo", c.args), c.status) << c.args[0] << " " << c.says;
    EXPECT_NE(Output("zmeteo").find(c.says), std::string::npos) << Output("zmeteo");
  }
}
