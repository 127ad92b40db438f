// SPDX-License-Identifier: GPL-3.0-or-later
// The start of the engine: the sonde type the decoder starts with, the data
// collector working with the program's own options store, geoid model and
// wind limiter, and the leftovers of interrupted saves removed from the
// station's folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "archive/FlyArchive.h"
#include "core/CommandLine.h"
#include "core/GlobalVars.h"
#include "core/Options.h"
#include "core/tests/TestSupport.h"
#include "engine/Engine.h"
#include "flight/DataCollector.h"
#include "flight/GeoidCorrector.h"
#include "flight/Navigation.h"
#include "flight/WindLayerPerformer.h"
#include "recording/WorkLogger.h"

namespace fs = std::filesystem;

namespace {

// ------------------------------------------------------------- sonde type

struct SondeTypeCase {
  const char* name;
  std::vector<std::string> switches;
  std::optional<int> option;  // "decoder"; none: no options store at all
  TSondeType expected;
};
void PrintTo(const SondeTypeCase& c, std::ostream* os) {
  *os << c.name;
}

const SondeTypeCase kSondeTypeCases[] = {
    {"no options store gives the network sonde", {}, std::nullopt, ddtNetworkTCPIP},
    {"option 0 network sonde", {}, 0, ddtNetworkTCPIP},
    {"option 1 u-blox sonde", {}, 1, ddtTZKK7_Neo},
    {"option 2 Navis sonde", {}, 2, ddtTZKK7_NV08C},
    {"option 3 counts as Navis", {}, 3, ddtTZKK7_NV08C},
    {"option -1 counts as Navis", {}, -1, ddtTZKK7_NV08C},
    {"u-blox switch over the option", {"-decoderK7-Neo"}, 2, ddtTZKK7_Neo},
    {"Navis switch over the option", {"-decoderK7-Navis"}, 0, ddtTZKK7_NV08C},
    {"u-blox switch before the Navis one", {"-decoderK7-Navis", "-decoderK7-Neo"}, 0, ddtTZKK7_Neo},
};

class EngineSondeType : public ::testing::TestWithParam<SondeTypeCase> {};

TEST_P(EngineSondeType, SwitchesThenTheOption) {
  const SondeTypeCase& c = GetParam();
  TempStationRoot root;
  std::vector<std::string> line = {"prog"};
  line.insert(line.end(), c.switches.begin(), c.switches.end());
  ScopedGlobal commandLine(CommandLineParams, SetCommandLineParams, line);
  std::unique_ptr<TOptions> options;
  if (c.option) {
    options = std::make_unique<TOptions>("meteo");
    options->setint("decoder", *c.option);
  }
  ScopedGlobal optionsGlobal(Options, options.get());
  EXPECT_EQ(SelectedSondeType(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Rule, EngineSondeType, ::testing::ValuesIn(kSondeTypeCases),
                         [](const auto& info) { return ParamName(info.param.name); });

// ------------------------------------------------------- started engine

constexpr double kLat = 55.75, kLon = 37.6;
constexpr float kGeoidHeight = 14.0f;

// A grid file of the full size with the geoid kGeoidHeight above the
// ellipsoid in the rows around kLat (the rest of the file is a hole).
void WriteGeoidGridAroundTheStation(const fs::path& file) {
  { std::ofstream out(file, std::ios::binary); }
  fs::resize_file(file, static_cast<std::uintmax_t>(kGeoidRowCount) * kGeoidRowBytes);
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  const std::vector<float> row(kGeoidRowBytes / sizeof(float), kGeoidHeight);
  const int around = TWGS84EGMCorrector::LatitudeToId(kLat);
  for (int id = around - 2; id <= around + 2; ++id) {
    out.seekp(static_cast<std::streamoff>(id) * kGeoidRowBytes);
    out.write(reinterpret_cast<const char*>(row.data()), kGeoidRowBytes);
  }
}

class EngineStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteGeoidGridAroundTheStation(root.sysdata(kGeoidFileName));
    initializeOptions();
    Options->setint("decoder", 1);
    Options->setstr("station.synindex", "27612");
    Options->setflo("SpecPointes.HymiErr", 7.5);
    InitMeteoEngine();
  }
  void TearDown() override {
    if (ActiveDecode) FinalizeEngineObjects();
    if (Options) finalizeOptions();
  }

  TempStationRoot root;
  ScopedGlobal commandLine{CommandLineParams, SetCommandLineParams, {"prog"}};
  ScopedGlobal noReplay{isSimulating, false};
  // The program's wind limiter, with a forecast wind of 10 m/s at the
  // ground rising to 30 m/s at 50 km; the engine keeps one it finds.
  TWindLayerPerformer limiter{nullptr};
  ScopedGlobal windGlobal{WindPerformer, &limiter};
};

TEST_F(EngineStartTest, TheCollectorWorksWithTheProgramsOptionsGeoidAndWindLimiter) {
  ASSERT_NE(DataCollector, nullptr);
  ASSERT_EQ(WindPerformer, &limiter);
  ASSERT_NE(wgscorrector, nullptr);
  ASSERT_EQ(wgscorrector->GridFile(), root.sysdata(kGeoidFileName));
  {
    TSafeLock lock(limiter.Prognoz.cs, kLockIdWindPrognoz);
    limiter.Prognoz.data = {{0, 10}, {50000, 30}};
  }

  // The program's options store: read at the start, written by the setters.
  EXPECT_EQ(DataCollector->GetStationSynIndex(), "27612");
  EXPECT_EQ(DataCollector->SpecPointHymiMaxError(), 7.5);
  DataCollector->SetSpecPointTempMaxError(2.5);
  EXPECT_EQ(Options->getflo("SpecPointes.TempErr"), 2.5);

  // The program's geoid model: the station 180 m above the ellipsoid is
  // 14 m lower above the sea.
  double x, y, z;
  latlontoXYZ(kLat, kLon, 180, x, y, z);
  DataCollector->SetStationCoordinatesECEF(x, y, z);
  EXPECT_NEAR(DataCollector->GetStationpuni().HeightGeoid, 180 - kGeoidHeight, 1e-3);

  // The program's wind limiter judges the collected records.
  for (int k = 0; k < 12; ++k) {
    zpUniPacket p{};
    p.SRC.SpecTime = 1000 + k;
    latlontoXYZ(kLat, kLon + 1e-5 * k, 1000 + 5.0 * k, x, y, z);
    p.SRC.srcECEF_X_m = p.filtECEF_X_m = x;
    p.SRC.srcECEF_Y_m = p.filtECEF_Y_m = y;
    p.SRC.srcECEF_Z_m = p.filtECEF_Z_m = z;
    DataCollector->CollectDataPuni(p, true);
  }
  ASSERT_TRUE(wgscorrector->WaitIdle(std::chrono::seconds(20)));
  const zpUniPacket judged = DataCollector->dataget(5);
  EXPECT_NEAR(judged.HeightGeoid, judged.HeightWgs84 - kGeoidHeight, 1e-3);
  EXPECT_GT(judged.WindPrognoz, 10);
  EXPECT_NEAR(judged.WindPrognoz, 10 + 20 * judged.HeightGeoid / 50000, 1e-9);
}

TEST_F(EngineStartTest, LeftoversOfInterruptedSavesAreRemovedFromTheStationsFolders) {
  ASSERT_NE(WorkLog, nullptr);
  ASSERT_NE(Archive, nullptr);
  const fs::path recordings = WorkLog->Dir();
  const fs::path month = fs::path(Archive->ArchiveDir()) / "2024_03";
  fs::create_directories(recordings);
  fs::create_directories(month);
  const std::string ownPid = std::to_string(::getpid());
  // Leftovers: the options' temporary, a recording written whole, the
  // temporary flight file of a process that has ended (no pid has ten
  // digits).
  const std::vector<fs::path> leftovers = {
      root.sysdata("config.dat.tmp"),
      recordings / "20240301_1200.zmsl.part",
      month / "flight.zmdf.1234567890.0.tmp",
  };
  // Kept: finished files and the temporary of a process that still runs.
  const std::vector<fs::path> kept = {
      root.sysdata("config.dat"),
      recordings / "20240301_1100.zmsl",
      month / "flight.zmdf",
      month / ("other.zmdf." + ownPid + ".0.tmp"),
  };
  for (const auto& f : leftovers) WriteFileBytes(f, "x");
  for (const auto& f : kept) WriteFileBytes(f, "x");

  EXPECT_EQ(RemoveInterruptedSavesOfStation(), 3);
  for (const auto& f : leftovers) EXPECT_FALSE(fs::exists(f)) << f;
  for (const auto& f : kept) EXPECT_TRUE(fs::exists(f)) << f;
  const std::string log = ReadUtf16File(root.sysdata("zm_work.log"));
  EXPECT_NE(log.find("Removed the temporary file of an interrupted save: " + leftovers[2].string()),
            std::string::npos);
  EXPECT_EQ(RemoveInterruptedSavesOfStation(), 0);
}

}  // namespace
