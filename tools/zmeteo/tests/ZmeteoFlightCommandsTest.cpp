// SPDX-License-Identifier: GPL-3.0-or-later
// zmeteo's main path run as a program: a simulated recording decodes into a
// flight file that carries the station, probe and ground pressure given on
// the command line; info tells that flight as text and as JSON; export
// writes what the export library writes for the same flight.
#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/tests/TestSupport.h"
#include "files/FlightExport.h"
#include "files/FlightFile.h"
#include "flight/MeteoDataRecords.h"
#include "sondesim/SondeFlight.h"
#include "sondesim/SondeFrameBuilder.h"
#include "tests/ProcessRunner.h"

namespace fs = std::filesystem;

namespace {
using namespace std::chrono_literals;

// The shortest text that reads back as the same double.
std::string Exact(double v) {
  char buf[32];
  // to_chars without a format gives the shortest round-trip form, and 32 chars hold any double.
  // The file values can then be compared with EXPECT_EQ exactly.
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

class ZmeteoFlightCommands : public ::testing::Test {
 protected:
  int Run(const std::vector<std::string>& args) {
    ChildProcess p(BuiltProgram("zmeteo"), args, root.path() / "zmeteo.out");
    auto r = p.Wait(300s);
    // -1 stands for a run that did not end in time or was ended by a signal.
    if (!r || !r->exited) return -1;
    return r->code;
  }
  std::string Output() { return ReadFileBytes(root.path() / "zmeteo.out"); }
  std::string File(const std::string& name) { return (root.path() / name).string(); }
  TempStationRoot root;
};

TEST_F(ZmeteoFlightCommands, DecodeInfoAndExportTellTheSameFlight) {
  const TSondeFlightParams flight;
  const TSimProbe probe;
  double station[3];
  // The simulator's station is converted to ECEF so decode is told the same station the recording
  // was made from.
  GeodeticToEcef(flight.stationLatitude, flight.stationLongitude, flight.stationHeight, station);
  constexpr double kGroundPressure = 987.5;

  ASSERT_EQ(Run({"simulate", "--seconds", "120", "--ebn0", "20", "-o", File("r.zmsl")}), 0)
      << Output();
  ASSERT_EQ(Run({"decode", File("r.zmsl"), "-o", File("f.zmdf"), "--root", root.path().string(),
                 "--station", Exact(station[0]) + "," + Exact(station[1]) + "," + Exact(station[2]),
                 "--probe", Exact(probe.A) + "," + Exact(probe.B) + "," + Exact(probe.C),
                 "--ground-pressure", Exact(kGroundPressure)}),
            0)
      << Output();
  const std::string decoded = Output();
  const auto at = decoded.find("collected: ");
  ASSERT_NE(at, std::string::npos) << decoded;
  // 11 is the length of "collected: "; atoi reads the digits that follow.
  const int collected = std::atoi(decoded.c_str() + at + 11);
  // 120 seconds at Eb/N0 20 yields more than 60 packets.
  EXPECT_GT(collected, 60);
  EXPECT_NE(decoded.find("flight file:       " + File("f.zmdf")), std::string::npos) << decoded;

  // The file holds the collected packets and the station given.
  TMeteoDataRecords mdr;
  std::string error;
  ASSERT_TRUE(FileImportMDRfromZMDF(mdr, File("f.zmdf"), false, &error)) << error;
  EXPECT_EQ(mdr.Count(), collected);
  EXPECT_EQ(mdr.FStation.SRC.srcECEF_X_m, station[0]);
  EXPECT_EQ(mdr.FStation.SRC.srcECEF_Y_m, station[1]);
  EXPECT_EQ(mdr.FStation.SRC.srcECEF_Z_m, station[2]);
  EXPECT_EQ(mdr.FStation.valPressure, kGroundPressure);
  EXPECT_EQ(mdr.FProbe.A, probe.A);
  EXPECT_EQ(mdr.FProbe.B, probe.B);
  EXPECT_EQ(mdr.FProbe.C, probe.C);

  const std::string packets = std::to_string(collected);
  ASSERT_EQ(Run({"info", File("f.zmdf"), "--root", root.path().string()}), 0) << Output();
  // The newlines on both sides keep, for example, "packets: 1234" from matching 123.
  EXPECT_NE(Output().find("\npackets: " + packets + "\n"), std::string::npos) << Output();
  ASSERT_EQ(Run({"info", "--json", File("f.zmdf"), "--root", root.path().string()}), 0) << Output();
  // The trailing comma ends the JSON number, for the same reason.
  EXPECT_NE(Output().find("\"packets\":" + packets + ","), std::string::npos) << Output();

  ASSERT_EQ(Run({"export", File("f.zmdf"), "--format", "txt", "-o", File("out"), "--root",
                 root.path().string()}),
            0)
      << Output();
  // The whole output must be exactly this one line.
  EXPECT_EQ(Output(), "exported " + File("out.txt") + "\n");
  ASSERT_TRUE(ExportFlight(mdr, "txt", File("library"), &error)) << error;
  const std::string exported = ReadFileBytes(File("out.txt"));
  EXPECT_FALSE(exported.empty());
  // The library writes library.txt for the same flight; the program's export must match it byte
  // for byte.
  EXPECT_TRUE(exported == ReadFileBytes(File("library.txt")));
}

}  // namespace
