// SPDX-License-Identifier: GPL-3.0-or-later
// A flight replayed through the data collector completes by itself and is
// filed in the archive with its TAE-3 report; the station's engine wires the
// collector to the archive.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "archive/ArchiveNames.h"
#include "archive/FlyArchive.h"
#include "archive/tests/ArchiveTestSupport.h"
#include "core/TextCodec.h"
#include "engine/Engine.h"
#include "engine/EngineStartDataLink.h"
#include "files/Tae3Export.h"
#include "flight/DataCollector.h"
#include "flight/MeteoMath.h"
#include "flight/Navigation.h"

namespace fs = std::filesystem;
using namespace archtest;

namespace {

constexpr double kLat = 55.75, kLon = 37.6, kGround = 150;

// A frame with a satellite fix as the decoder hands it over.
zpUniPacket NaviPacket(double t, double h) {
  zpUniPacket p{};
  p.SRC.SpecTime = t;
  p.SRC.valTEMPgrad_src = p.SRC.valTEMPgrad_radc = 15 - 0.0065 * (h - kGround);
  p.SRC.valHUMpers = 80 - (h - kGround) / 100;
  // Drifting north-east with height.
  const double lat = kLat + (h - kGround) * 2e-6, lon = kLon + (h - kGround) * 3e-6;
  // Packet fields are unaligned: the position is worked out in locals.
  double x, y, z;
  latlontoXYZ(lat, lon, h, x, y, z);
  p.SRC.srcECEF_X_m = p.filtECEF_X_m = x;
  p.SRC.srcECEF_Y_m = p.filtECEF_Y_m = y;
  p.SRC.srcECEF_Z_m = p.filtECEF_Z_m = z;
  return p;
}

// Ten seconds on the ground, a climb at 5 m/s to topHeight, then the fall
// at 20 m/s; the collector completes the flight when the fall begins.
void ReplayFlight(TMeteoDataCollector& dc, double topHeight) {
  double X, Y, Z;
  latlontoXYZ(kLat, kLon, kGround, X, Y, Z);
  dc.SetStationCoordinatesECEF(X, Y, Z);
  {
    TSafeLock lock(dc.Data.RecordLock());
    dc.Data.FStation.HeightGeoid = kGround;
    dc.Data.FStation.valPressure = 1000;
  }
  dc.SetFly({facoOnFallingStart, 0, 60});
  dc.SetStartRequired(true);
  double t = 40000, h = kGround;
  for (int k = 0; k < 10; ++k) dc.CollectDataPuni(NaviPacket(t++, h), true);
  while (h < topHeight && dc.State() != dcsCompleted)
    dc.CollectDataPuni(NaviPacket(t++, h += 5), true);
  for (int k = 0; k < 30 && dc.State() != dcsCompleted; ++k)
    dc.CollectDataPuni(NaviPacket(t++, h -= 20), true);
}

class ArchiveCompletionTest : public ArchiveTest {
 protected:
  std::unique_ptr<TMeteoDataCollector> collector =
      std::make_unique<TMeteoDataCollector>(TDataCollectorLinks{.Options = options.get()});
  ScopedGlobal collectorGlobal{DataCollector, collector.get()};
};

TEST_F(ArchiveCompletionTest, ReplayedFlightFiledByMonthWithItsTae3Report) {
  TFlyArchiveClass archive;
  ASSERT_TRUE(archive.SetArchiveDirectory(""));
  ASSERT_EQ(archive.WaitForListing(kWait), alsLoaded);
  ASSERT_TRUE(archive.SetAutoExportTae3Path(Root() + "tae3"));
  archive.SetAutoExportTae3(true);
  collector->SetOnFlightCompleted(
      [&archive](TMeteoDataCollector& sender) { archive.DoCompleteArchive(sender); });

  ReplayFlight(*collector, 3050);
  ASSERT_EQ(collector->State(), dcsCompleted);

  const std::string file = Root() + "archivefly/2024.05 (Май)/2024.05.17. Пт 11-30-00.zmdf";
  ASSERT_TRUE(fs::is_regular_file(file));
  EXPECT_EQ(archive.GetFileName(0), file);
  EXPECT_EQ(archive.GetFileName(1), "");
  TMeteoDataRecords back;
  ASSERT_TRUE(FileImportMDRfromZMDF(back, file, false));
  {
    TSafeLock lock(collector->Data.RecordLock());
    EXPECT_EQ(back.Count(), collector->Data.Count());
    EXPECT_GT(back.Count(), 500);
    EXPECT_EQ(back.FCollectStartTime, kMay17);
  }

  // The report is that of the finished grid, which reaches the top of the
  // ascent (the 3 km standard height).
  const std::string report = ReadFileBytes(Root() + "tae3/17.05.2024-11.30.TAE03");
  std::string expected;
  ASSERT_TRUE(StreamExportMDRtoTAE3(collector->HData, expected));
  EXPECT_EQ(report, expected);
  EXPECT_NE(report.find(" 3.000"), std::string::npos);

  // Another flight of the same second (another sonde) is filed beside it,
  // not over it.
  const std::string first = ReadFileBytes(file);
  TProbeParams other = collector->GetProbe();
  other.Serial = "OTHER1";
  collector->FSetProbe(other);
  ASSERT_TRUE(archive.DoCompleteArchive(*collector));
  const std::string second = Root() + "archivefly/2024.05 (Май)/2024.05.17. Пт 11-30-00 (2).zmdf";
  EXPECT_TRUE(fs::is_regular_file(second));
  EXPECT_EQ(ReadFileBytes(file), first);
  EXPECT_EQ(archive.GetFileName(1), second);
}

TEST_F(ArchiveCompletionTest, SameFlightFiledAgainReplacesItsEntry) {
  TFlyArchiveClass archive;
  ASSERT_TRUE(archive.SetArchiveDirectory(""));
  ASSERT_EQ(archive.WaitForListing(kWait), alsLoaded);
  collector->FSetProbe({"SN-17", "SENS-4", "03.2023", 1, 2, 3});
  collector->SetOnFlightCompleted(
      [&archive](TMeteoDataCollector& sender) { archive.DoCompleteArchive(sender); });
  ReplayFlight(*collector, 1500);
  ASSERT_EQ(collector->State(), dcsCompleted);
  const std::string file = Root() + "archivefly/2024.05 (Май)/2024.05.17. Пт 11-30-00.zmdf";
  ASSERT_EQ(archive.GetFileName(0), file);

  // The same reception decoded again (a second replay of its recording):
  // same start time, probe and station, one more packet at the end.
  collector->SetStateEx(dcsPrepare);
  collector->FSetProbe({"SN-17", "SENS-4", "03.2023", 1, 2, 3});
  ReplayFlight(*collector, 1505);
  ASSERT_EQ(collector->State(), dcsCompleted);
  const int packets = collector->dlen();
  EXPECT_EQ(archive.GetFileName(0), file);
  EXPECT_EQ(archive.GetFileName(1), "");
  EXPECT_FALSE(fs::exists(Root() + "archivefly/2024.05 (Май)/2024.05.17. Пт 11-30-00 (2).zmdf"));
  TMeteoDataRecords back;
  ASSERT_TRUE(FileImportMDRfromZMDF(back, file, false));
  EXPECT_EQ(back.Count(), packets);
  {
    TSafeLock lock(archive.Data.ListLock());
    EXPECT_EQ(archive.GetPMDR(0)->FCollectStopTime, back.FCollectStopTime);
  }

  // After a new listing the folder still holds the one flight.
  archive.ReloadArchive();
  ASSERT_EQ(archive.WaitForListing(kWait), alsLoaded);
  EXPECT_EQ(archive.GetFileName(0), file);
  EXPECT_EQ(archive.GetFileName(1), "");
}

TEST_F(ArchiveCompletionTest, UnwritableArchiveReportedFlightStillCompletes) {
  WriteFileBytes(Root() + "plainfile", "x");
  Options->setstr("Archive.RootDir", Root() + "plainfile/arch");
  TFlyArchiveClass archive;
  collector->SetOnFlightCompleted(
      [&archive](TMeteoDataCollector& sender) { archive.DoCompleteArchive(sender); });
  ReplayFlight(*collector, 1500);
  EXPECT_EQ(collector->State(), dcsCompleted);
  EXPECT_NE(
      ErrorLog().find("Can't validate archive dir: " + Root() + "plainfile/arch/2024.05 (Май)/"),
      std::string::npos);
  EXPECT_EQ(archive.GetFileName(0), "");
}

TEST_F(ArchiveCompletionTest, HandlerExceptionReportedCollectionGoesOn) {
  collector->SetOnFlightCompleted(
      [](TMeteoDataCollector&) { throw std::runtime_error("disk on fire"); });
  ReplayFlight(*collector, 1500);
  EXPECT_EQ(collector->State(), dcsCompleted);
  EXPECT_NE(ErrorLog().find("Flight completion handler error: disk on fire"), std::string::npos);
}

// The line of a TAE-3 report (CP1251) that starts with label (UTF-8).
std::string Tae3Line(const std::string& report, const std::string& label) {
  const std::string text = Cp1251ToUtf8(report);
  const auto at = text.find(label);
  if (at == std::string::npos) return {};
  return text.substr(at, text.find("\r\n", at) - at);
}

// The ground temperature reaches the station by two paths besides the
// preparation page: the options at start-up, and the start data of a
// replayed recording. Either way the automatic TAE-3 report of the archive
// gives the ground temperature error that the saved flight's own TAE-3
// export gives: the first record's temperature minus the ground's.
TEST_F(ArchiveCompletionTest, Tae3GroundTemperatureErrorIsThatOfTheSavedFlight) {
  constexpr double kGroundTemperature = 14.0;  // the sonde reads about 15 at the ground
  const std::string kLabel = "ПРИЗЕМНАЯ ОШИБКА ТЕМПЕРАТУРЫ : ";
  struct GroundPath {
    const char* label;
    std::function<void(TMeteoDataCollector&)> apply;
  };
  const GroundPath paths[] = {
      {"options",
       [](TMeteoDataCollector& dc) {
         Options->setflo("station.tmp", kGroundTemperature);
         dc.OptionsReload();
       }},
      {"replayed start data",
       [](TMeteoDataCollector& dc) {
         TCollectorStartDataLink link(dc);
         TStartDataStruct data;
         link.GetStartData(data);
         data.GroundTemperature = kGroundTemperature;
         link.ApplyStartData(data, true);
       }},
  };
  for (const auto& path : paths) {
    SCOPED_TRACE(path.label);
    Options->setflo("station.tmp", 0);
    // The global never names a collector being freed.
    auto fresh =
        std::make_unique<TMeteoDataCollector>(TDataCollectorLinks{.Options = options.get()});
    DataCollector = fresh.get();
    collector = std::move(fresh);
    path.apply(*collector);
    const std::string folder = Root() + path.label + "/";
    TFlyArchiveClass archive;
    ASSERT_TRUE(archive.SetArchiveDirectory(folder + "archive"));
    ASSERT_EQ(archive.WaitForListing(kWait), alsLoaded);
    ASSERT_TRUE(archive.SetAutoExportTae3Path(folder + "tae3"));
    archive.SetAutoExportTae3(true);
    collector->SetOnFlightCompleted(
        [&archive](TMeteoDataCollector& sender) { archive.DoCompleteArchive(sender); });

    ReplayFlight(*collector, 3050);
    ASSERT_EQ(collector->State(), dcsCompleted);

    TMeteoDataRecords saved;
    ASSERT_TRUE(FileImportMDRfromZMDF(saved, archive.GetFileName(0), false));
    std::string exported;
    ASSERT_TRUE(StreamExportMDRtoTAE3(saved, exported));
    const double expected = saved.Data.front().SRC.valTEMPgrad_radc - kGroundTemperature;
    ASSERT_LT(std::fabs(expected), 2.0);  // a ground error, not the ground temperature
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", expected);
    EXPECT_EQ(Tae3Line(exported, kLabel), kLabel + text + " ГРАД.");
    const std::string automatic = ReadFileBytes(folder + "tae3/17.05.2024-11.30.TAE03");
    EXPECT_EQ(Tae3Line(automatic, kLabel), Tae3Line(exported, kLabel));
  }
}

// ------------------------------------------------------------------ engine

class EngineArchiveTest : public ::testing::Test {
 protected:
  // A test that ends early leaves no engine behind.
  void TearDown() override {
    if (DataCollector) FinalizeEngineObjects();
    if (Options) finalizeOptions();
  }
  TScopedEnv language{"LC_ALL", "C.UTF-8"};
  TempStationRoot root;
  ScopedGlobal commandLine{CommandLineParams, SetCommandLineParams, {"prog"}};
  ScopedGlobal clock{GetStationClock, SetStationClock, TStationClock{PinnedNow, PinnedGmt}};
};

TEST_F(EngineArchiveTest, EngineFilesCompletedFlightsAndFreesTheArchive) {
  initializeOptions();
  InitMeteoEngine();
  ASSERT_NE(Archive, nullptr);
  ASSERT_NE(DataCollector, nullptr);
  ReplayFlight(*DataCollector, 1500);
  EXPECT_EQ(DataCollector->State(), dcsCompleted);
  const std::string file =
      root.path().string() + "/archivefly/2024.05 (May)/2024.05.17. Fri 11-30-00.zmdf";
  EXPECT_TRUE(fs::is_regular_file(file));
  EXPECT_EQ(Archive->GetFileName(0), file);
  FinalizeEngineObjects();
  EXPECT_EQ(Archive, nullptr);
  finalizeOptions();
  const std::string log = ReadUtf16File(root.sysdata("zm_work.log"));
  EXPECT_NE(log.find("FlyArchive.Create 0x"), std::string::npos);
  EXPECT_NE(log.find("FlyArchive created 0x"), std::string::npos);
}

}  // namespace
