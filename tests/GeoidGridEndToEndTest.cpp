// SPDX-License-Identifier: GPL-3.0-or-later
// The geoid grid is part of the installation: zmeteo decodes into a fresh
// station folder with the grid of the programs' data folder, and without any
// grid it falls back to ellipsoidal heights with one warning, the launch
// still detected. The telegram export then gives the station's height.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "core/StationPaths.h"
#include "core/tests/TestSupport.h"
#include "files/FlightFile.h"
#include "flight/GeoidCorrector.h"
#include "flight/MeteoDataRecords.h"
#include "tests/ProcessRunner.h"

namespace fs = std::filesystem;

namespace {
using namespace std::chrono_literals;
constexpr auto kRunTimeout = 300s;
constexpr int kFlightSeconds = 300;  // the simulated sonde climbs from its first second
const std::string kWarning = "Warning: no geoid grid";

class GeoidGridEndToEnd : public ::testing::Test {
 protected:
  // Runs program with args; its stdout and stderr are kept for Output().
  int Run(const fs::path& program, const std::vector<std::string>& args) {
    ChildProcess p(program, args, root.path() / "run.out");
    auto r = p.Wait(kRunTimeout);
    if (!r || !r->exited) return -1;
    return r->code;
  }
  std::string Output() { return ReadFileBytes(root.path() / "run.out"); }

  // A recording of a short ascent, made once per test.
  std::string Recording() {
    const fs::path rec = root.path() / "sim.zmsl";
    if (!fs::exists(rec)) {
      EXPECT_EQ(Run(BuiltProgram("zmeteo"),
                    {"simulate", "-o", rec.string(), "--seconds", std::to_string(kFlightSeconds)}),
                0)
          << Output();
    }
    return rec.string();
  }

  // The station's height above sea level in a telegram of flight, through
  // `zmeteo export --format eol` of the given program.
  std::string TelegramStationHeight(const fs::path& zmeteo, const fs::path& flight) {
    const fs::path base = root.path() / "telegram";
    EXPECT_EQ(Run(zmeteo, {"export", flight.string(), "--format", "eol", "-o", base.string()}), 0)
        << Output();
    const std::string info = ReadFileBytes(base.string() + ".info");
    const std::string key = "StationHeightAboveSeaLevel:\t";
    const auto at = info.find(key);
    if (at == std::string::npos) return "(no station height in: " + info + ")";
    const auto from = at + key.size();
    return info.substr(from, info.find("\r\n", from) - from);
  }

  static int Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  TempStationRoot root;
};

std::string Metres(double h) {
  return std::to_string(std::lround(h));
}

}  // namespace

// A fresh station folder has no grid of its own: the grid the build put in
// the programs' data folder is used, and the telegram gives the station's
// real height above sea level.
TEST_F(GeoidGridEndToEnd, FreshStationFolderUsesTheInstalledGrid) {
  SetProgramDataDir({});  // the real data folder of the build, beside the tests' own folder
  const fs::path installedGrid = ProgramDataDir() / kGeoidFileName;
  if (!fs::is_regular_file(installedGrid)) GTEST_SKIP() << "the build made no " << installedGrid;

  const std::string rec = Recording();
  const fs::path station = root.path() / "new-station";  // does not exist yet
  const fs::path flight = root.path() / "decoded.zmdf";
  ASSERT_EQ(Run(BuiltProgram("zmeteo"),
                {"decode", rec, "-o", flight.string(), "--root", station.string()}),
            0)
      << Output();
  EXPECT_EQ(Occurrences(Output(), kWarning), 0) << Output();
  EXPECT_EQ(Occurrences(Output(), "launch:            not detected"), 0) << Output();
  EXPECT_FALSE(fs::exists(station / "zmetsysdata" / kGeoidFileName));

  TMeteoDataRecords decoded;
  ASSERT_TRUE(FileImportMDRfromZMDF(decoded, flight.string(), false));
  const zpUniPacket st = decoded.FStation;
  TWGS84EGMCorrector geoid(installedGrid);
  const double n = geoid.GetHeightCorrection(st.Latitude, st.Longitude, -1, true);
  ASSERT_GT(std::fabs(n), 1.0) << "the place has a geoid height";
  EXPECT_EQ(TelegramStationHeight(BuiltProgram("zmeteo"), flight), Metres(st.HeightWgs84 - n));
  // The records are heights above sea level too.
  const zpUniPacket& last = decoded.Data.back();
  EXPECT_NEAR(last.HeightGeoid,
              last.HeightWgs84 - geoid.GetHeightCorrection(last.Latitude, last.Longitude, -1, true),
              0.5);
}

// An installation without any grid: a copy of zmeteo in a folder with no
// data folder beside it, decoding into a fresh station folder. Heights
// above sea level are the ellipsoidal ones, one warning says so, and the
// launch is detected all the same.
TEST_F(GeoidGridEndToEnd, WithoutAnyGridHeightsFallBackAndTheLaunchIsDetected) {
  const std::string rec = Recording();
  const fs::path bin = root.path() / "bare" / "bin";
  fs::create_directories(bin);
  const fs::path zmeteo = bin / "zmeteo";
  fs::copy_file(BuiltProgram("zmeteo"), zmeteo);
  fs::permissions(zmeteo, fs::perms::owner_exec, fs::perm_options::add);

  const fs::path station = root.path() / "new-station";
  const fs::path flight = root.path() / "decoded.zmdf";
  ASSERT_EQ(Run(zmeteo, {"decode", rec, "-o", flight.string(), "--root", station.string()}), 0)
      << Output();
  const std::string out = Output();
  EXPECT_EQ(Occurrences(out, kWarning), 1) << out;
  EXPECT_NE(out.find((station / "zmetsysdata" / kGeoidFileName).string()), std::string::npos)
      << out;
  EXPECT_NE(out.find((root.path() / "bare" / "share" / "zaldekmeteo" / kGeoidFileName).string()),
            std::string::npos)
      << out;
  EXPECT_EQ(Occurrences(out, "launch:            not detected"), 0) << out;
  EXPECT_EQ(Occurrences(out, "launch:"), 1) << out;
  const std::string log = ReadUtf16File(station / "zmetsysdata" / "zm_work.log");
  EXPECT_EQ(Occurrences(log, kWarning), 1) << log;

  TMeteoDataRecords decoded;
  ASSERT_TRUE(FileImportMDRfromZMDF(decoded, flight.string(), false));
  ASSERT_GT(decoded.FCollectStartTime, 0);
  const zpUniPacket& last = decoded.Data.back();
  EXPECT_NEAR(last.HeightGeoid, last.HeightWgs84, 1e-6);
  EXPECT_GT(last.HeightGeoid, 1000);
  // The telegram's station height is the ellipsoidal one, not 0.
  EXPECT_EQ(TelegramStationHeight(zmeteo, flight), Metres(decoded.FStation.HeightWgs84));
  EXPECT_NEAR(decoded.FStation.HeightWgs84, 150, 5);  // the simulated station
}
