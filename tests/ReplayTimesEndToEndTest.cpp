// SPDX-License-Identifier: GPL-3.0-or-later
// A flight decoded again keeps the times it was received at, whenever it is
// decoded: the station program replaying a recording dates the launch and
// the end by the recording's clock (and files the flight once however often
// it is replayed); zmeteo decode dates raw samples by the sonde's time on
// the day given (or on the day of decoding).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "core/tests/TestSupport.h"
#include "files/FlightFile.h"
#include "files/TextOut.h"
#include "flight/MeteoDataRecords.h"
#include "recording/WorkLogFileWriter.h"
#include "sondesim/SondeFlight.h"
#include "sondesim/SondeSimFiles.h"
#include "sondesim/SondeSimulator.h"
#include "tests/ProcessRunner.h"

namespace fs = std::filesystem;

namespace {
using namespace std::chrono_literals;
constexpr auto kRunTimeout = 300s;
constexpr int kFlightSeconds = 240;
constexpr double kSecondsPerDay = 86400;
constexpr double kMay17 = 45429.0;                        // 17.05.2024
constexpr double kRecordingDate = kMay17 + 11.5 / 24;     // 11:30:00, the first record
constexpr double kFirstFrameSonde = 11 * 3600 + 30 * 60;  // the sonde's clock then (UTC)
constexpr int kSamplesPerSecond = 48000;
constexpr std::size_t kBlockSamples = 4800;  // 100 ms blocks, as the sound card delivers
// A packet is dated by the record that carried its first frame: the frame
// starts within its second, after the half second without carrier, and the
// record is written at the end of its 100 ms block.
constexpr double kRecordDelaySeconds = 0.5;
constexpr double kRecordTolerance = 1.2;  // s
// Two replays correct the temperatures for the same sun. (Not always to the
// last bit: a record is corrected at the place and height it has when it is
// collected, and for the first records of a run these may differ in their
// last bits from one run to the next; their final values are equal. A sun
// taken from the wall clock moves the correction by about 1e-5 °C per second
// between runs.)
constexpr double kSameSunTolerance = 1e-9;  // °C
// The flight keeps the 6 packets up to the launch: the last of them is the
// one whose climb launched the flight.
constexpr int kLaunchPacket = 5;

class ReplayTimesEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TSondeSimParams p;
    p.seconds = kFlightSeconds;
    p.channel.ebn0Db = 20;
    sim = new TSondeSimResult(SimulateSonde(p));
    params = new TSondeSimParams(p);
  }
  static void TearDownTestSuite() {
    delete sim;
    delete params;
  }

  // A station folder with a geoid grid of zeros (a sparse file), so that
  // heights above sea level exist and the launch can be detected.
  fs::path Station(const std::string& name) {
    const fs::path dir = root.path() / name;
    fs::create_directories(dir / "zmetsysdata");
    int fd = ::open((dir / "zmetsysdata" / "egm2008wgs84.dat").c_str(), O_CREAT | O_WRONLY, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, off_t{4321} * 34568), 0);
    ::close(fd);
    return dir;
  }
  // The simulated sounding as a recording made on 17.05.2024 from 11:30:00.
  void WriteRecording(const fs::path& file) {
    TWorkLogFileWriter w;
    ASSERT_TRUE(w.Open(file)) << w.Error();
    std::vector<std::uint8_t> payload;
    TWLRecordSysInfo info;
    info.DateTime = kRecordingDate;
    info.ComputerName = "station";
    WriteSysInfo(info, payload);
    ASSERT_TRUE(w.Append(wlSystemInfo, 0, payload));
    TStartDataStruct d;
    d.ProbeSerial = "SIM001";
    d.CoefA = params->probe.A;
    d.CoefB = params->probe.B;
    d.CoefC = params->probe.C;
    double ecef[3];
    GeodeticToEcef(params->flight.stationLatitude, params->flight.stationLongitude,
                   params->flight.stationHeight, ecef);
    d.StatX = ecef[0];
    d.StatY = ecef[1];
    d.StatZ = ecef[2];
    d.pressure = 1013.25;
    d.GroundTemperature = params->flight.surfaceTemperature;
    d.GroundHumidity = params->flight.surfaceHumidity;
    d.SynIndex = "27612";
    payload.clear();
    WriteStartDataRecord(d, payload);
    ASSERT_TRUE(w.Append(wlStartData, 0, payload));
    const std::vector<std::int8_t>& s = sim->samples;
    for (std::size_t at = 0; at < s.size(); at += kBlockSamples) {
      const std::size_t n = std::min(kBlockSamples, s.size() - at);
      const auto timeMs = static_cast<std::uint32_t>((at + n) * 1000 / kSamplesPerSecond);
      ASSERT_TRUE(w.Append(wl_HAL_TELEMETRY, timeMs,
                           {reinterpret_cast<const std::uint8_t*>(s.data() + at), n}));
    }
    ASSERT_TRUE(w.Commit()) << w.Error();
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
  int ReplayInStation(const fs::path& station, const fs::path& recording) {
    return Run("ZaldekMeteo", {"-root", station.string(), "-nogui", "-nosplash", "-decoderK7-Neo",
                               "-replay", recording.string(), "-replayspeed", "0", "-exitonend"});
  }
  static void Load(const fs::path& file, TMeteoDataRecords& flight) {
    std::string error;
    ASSERT_TRUE(FileImportMDRfromZMDF(flight, file.string(), false, &error)) << error;
  }
  static int GmtOf(TMeteoDataRecords& flight) { return flight.GetGMT(); }
  // The flight files under the archive's month folders.
  static std::vector<fs::path> Archived(const fs::path& station) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(station / "archivefly", ec))
      if (e.path().extension() == ".zmdf") files.push_back(e.path());
    return files;
  }

  static TSondeSimResult* sim;
  static TSondeSimParams* params;
  TempStationRoot root;
};
TSondeSimResult* ReplayTimesEndToEnd::sim = nullptr;
TSondeSimParams* ReplayTimesEndToEnd::params = nullptr;

// The recording's date-time at which a packet of that sonde time was received.
double ReceivedAt(double specTime) {
  return kRecordingDate + (specTime - kFirstFrameSonde + kRecordDelaySeconds) / kSecondsPerDay;
}

TEST_F(ReplayTimesEndToEnd, StationReplayTakesTheRecordingsTimesWheneverItRuns) {
  const fs::path recording = root.path() / "flight.zmsl";
  WriteRecording(recording);
  const fs::path station = Station("station");
  ASSERT_EQ(ReplayInStation(station, recording), 0) << Output("ZaldekMeteo");
  TMeteoDataRecords first;
  ASSERT_NO_FATAL_FAILURE(Load(root.path() / "flight.zmdf", first));
  ASSERT_GT(first.Count(), kFlightSeconds - 20);
  const zpUniPacket launch = first.Data[kLaunchPacket];
  const zpUniPacket last = first.Data.back();
  EXPECT_NEAR((first.FCollectStartTime - ReceivedAt(launch.SRC.SpecTime)) * kSecondsPerDay, 0,
              kRecordTolerance);
  EXPECT_NEAR((first.FCollectStopTime - ReceivedAt(last.SRC.SpecTime)) * kSecondsPerDay, 0,
              kRecordTolerance);
  EXPECT_NE(ReadUtf16File(station / "zmetsysdata" / "zm_work.log")
                .find("Replay: the recording was made on 17.05.2024 11:30:00"),
            std::string::npos);
  // The exports' headers carry the recording's day.
  const fs::path txt = root.path() / "flight.txt";
  ASSERT_EQ(Run("zmeteo", {"export", (root.path() / "flight.zmdf").string(), "--format", "txt",
                           "-o", txt.string()}),
            0)
      << Output("zmeteo");
  EXPECT_NE(ReadFileBytes(txt).find(FormatDayMonthYearTime(first.FCollectStartTime, true)),
            std::string::npos);
  EXPECT_NE(ReadFileBytes(txt).find("17.05.2024 11:3"), std::string::npos);

  // Replayed once more (later, into the same station): the very same times
  // and temperatures (the radiation correction takes the sun of the
  // recording's time), and the archive still holds the flight once.
  ASSERT_EQ(ReplayInStation(station, recording), 0) << Output("ZaldekMeteo");
  TMeteoDataRecords second;
  ASSERT_NO_FATAL_FAILURE(Load(root.path() / "flight.zmdf", second));
  EXPECT_EQ(second.FCollectStartTime, first.FCollectStartTime);
  EXPECT_EQ(second.FCollectStopTime, first.FCollectStopTime);
  EXPECT_EQ(GmtOf(second), GmtOf(first));
  ASSERT_EQ(second.Count(), first.Count());
  for (int i = 0; i < first.Count(); ++i) {
    const auto& a = first.Data[static_cast<std::size_t>(i)];
    const auto& b = second.Data[static_cast<std::size_t>(i)];
    ASSERT_NEAR(b.SRC.valTEMPgrad_radc, a.SRC.valTEMPgrad_radc, kSameSunTolerance)
        << "record " << i;
    ASSERT_NEAR(b.SRC.valTEMPradcorr, a.SRC.valTEMPradcorr, kSameSunTolerance) << "record " << i;
  }
  const std::vector<fs::path> archived = Archived(station);
  ASSERT_EQ(archived.size(), 1u);
  const std::string name = archived[0].filename().string();
  EXPECT_EQ(name.rfind("2024.05.17. ", 0), 0u) << name;
  EXPECT_NE(name.find(" 11-3"), std::string::npos) << name;
  EXPECT_EQ(archived[0].parent_path().filename().string().rfind("2024.05 (", 0), 0u);
  TMeteoDataRecords filed;
  ASSERT_NO_FATAL_FAILURE(Load(archived[0], filed));
  EXPECT_EQ(filed.FCollectStartTime, first.FCollectStartTime);
}

TEST_F(ReplayTimesEndToEnd, DecodedRawSamplesTakeTheSondesTimeOnTheDayGiven) {
  const fs::path raw = root.path() / "flight.s8";
  ASSERT_EQ(WriteRawSamples(raw, sim->samples), "");
  const fs::path station = Station("station");
  struct Case {
    const char* name;
    std::vector<std::string> dateArgs;
    bool today;
  };
  const Case cases[] = {
      {"--date", {"--date", "2024-05-17"}, false},
      {"the day of decoding", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = root.path() / "decoded.zmdf";
    std::vector<std::string> args = {"decode",     raw.string(), "-o",
                                     out.string(), "--root",     station.string()};
    args.insert(args.end(), c.dateArgs.begin(), c.dateArgs.end());
    const double todayBefore = std::floor(std::time(nullptr) / kSecondsPerDay) + 25569;
    ASSERT_EQ(Run("zmeteo", args), 0) << Output("zmeteo");
    const double todayAfter = std::floor(std::time(nullptr) / kSecondsPerDay) + 25569;
    TMeteoDataRecords flight;
    ASSERT_NO_FATAL_FAILURE(Load(out, flight));
    ASSERT_GT(flight.Count(), kFlightSeconds - 20);
    const double launch = flight.Data[kLaunchPacket].SRC.SpecTime;
    const double end = flight.Data.back().SRC.SpecTime;
    // The launch packet's sonde time on that day; the end that of the last.
    const double day = std::floor(flight.FCollectStartTime);
    if (c.today) {
      EXPECT_TRUE(day == todayBefore || day == todayAfter) << day;
    } else {
      EXPECT_EQ(day, kMay17);
    }
    EXPECT_NEAR((flight.FCollectStartTime - day) * kSecondsPerDay, launch, 1e-3);
    EXPECT_NEAR((flight.FCollectStopTime - day) * kSecondsPerDay, end, 1e-3);
    // The sonde's time is UTC: the flight's time zone offset is 0.
    EXPECT_EQ(GmtOf(flight), 0);
    EXPECT_NE(Output("zmeteo").find("launch:"), std::string::npos);
  }
  // Not a date.
  EXPECT_EQ(Run("zmeteo", {"decode", raw.string(), "--date", "2024-13-01"}), 2);
  EXPECT_NE(Output("zmeteo").find("--date"), std::string::npos);
}

}  // namespace
