// SPDX-License-Identifier: GPL-3.0-or-later
// The archive list: listing on the worker thread, unreadable files and
// folders, the retry of a failed listing, the settings and their options,
// and loading an archived flight into the data collector.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "archive/ArchiveNames.h"
#include "archive/FlyArchive.h"
#include "archive/tests/ArchiveTestSupport.h"
#include "flight/DataCollector.h"

namespace fs = std::filesystem;
using namespace archtest;

namespace {

class FlyArchiveTest : public ArchiveTest {
 protected:
  std::string ArchiveRoot() const { return Root() + "archivefly/"; }
  // The archive file of a flight that started at startTime, as the archive
  // names it.
  std::string FlightPath(double startTime) const {
    return ArchiveRoot() + ArchiveRelativeFileName(startTime, RussianArchiveDateNames());
  }
  // Points the archive at the default root and waits for its listing.
  void ListDefaultRoot(TFlyArchiveClass& archive) {
    ASSERT_TRUE(archive.SetArchiveDirectory(""));
    ASSERT_EQ(archive.WaitForListing(kWait), alsLoaded);
  }
};

TEST_F(FlyArchiveTest, HundredFlightsListedNewestFirstCorruptFileSkippedOnce) {
  // A hundred flights over five months, written out of order.
  std::vector<double> starts;
  for (int i = 0; i < 100; ++i) starts.push_back(kMay17 - 150 + ((i * 37) % 100) * 1.5 + 0.01 * i);
  for (double t : starts) WriteFlight(FlightPath(t), t, 3);
  // A damaged flight file in the middle of a month folder.
  const std::string corrupt = FlightPath(kMay17 - 10.5);
  const std::string good = ReadFileBytes(FlightPath(starts[0]));
  fs::create_directories(fs::path(corrupt).parent_path());
  WriteFileBytes(corrupt, good.substr(0, 30));

  TFlyArchiveClass archive;
  EXPECT_EQ(archive.LoadState(), alsLoaded);
  {
    TSafeLock lock(archive.Data.ListLock());
    EXPECT_EQ(archive.Data.Count(), 0);  // not listed before it is asked to
  }
  ListDefaultRoot(archive);

  std::sort(starts.begin(), starts.end(), std::greater<>());
  {
    TSafeLock lock(archive.Data.ListLock());
    ASSERT_EQ(archive.Data.Count(), 100);
    for (int i = 0; i < 100; ++i) {
      SCOPED_TRACE(i);
      const TArchiveRecord& rec = *archive.Data.Records[static_cast<std::size_t>(i)];
      EXPECT_EQ(rec.MDR.FCollectStartTime, starts[static_cast<std::size_t>(i)]);
      EXPECT_EQ(rec.Filename, FlightPath(starts[static_cast<std::size_t>(i)]));
      EXPECT_EQ(rec.MDR.Count(), 0);  // descriptive data only
      EXPECT_EQ(rec.MDR.SynoptIndex, "27612");
    }
  }
  // Logged once, kept as the last error; the listing itself succeeded and
  // is not repeated.
  const std::string text = "Ошибка чтения файла: " + corrupt + ": ";
  EXPECT_EQ(CountOf(ErrorLog(), text), 1);
  EXPECT_EQ(archive.ErrorMessage().rfind(text, 0), 0u);
  EXPECT_EQ(CountOf(WorkLog(), "Archive loaded: 100 records"), 1);
  EXPECT_EQ(archive.LoadState(), alsLoaded);

  EXPECT_EQ(archive.GetFileName(0), FlightPath(starts[0]));
  EXPECT_EQ(archive.GetFileName(100), "");
  EXPECT_EQ(archive.GetFileName(-1), "");
  EXPECT_EQ(archive.GetPMDR(100), nullptr);
  TSafeLock lock(archive.Data.ListLock());
  ASSERT_NE(archive.GetPMDR(99), nullptr);
  EXPECT_EQ(archive.GetPMDR(99)->FCollectStartTime, starts.back());
}

TEST_F(FlyArchiveTest, UnreadableRootRetriedAfterThePauseUntilReadable) {
  // A stored root is taken as it is; here it leads to a plain file.
  const std::string bad = Root() + "badroot";
  WriteFileBytes(Root() + "plainfile", "x");
  fs::create_symlink(Root() + "plainfile", bad);
  Options->setstr("Archive.RootDir", bad);
  TFlyArchiveClass archive;
  EXPECT_EQ(archive.ArchiveDir(), bad + "/");
  archive.SetRetryPause(std::chrono::hours(1));
  archive.ReloadArchive();
  ASSERT_EQ(archive.WaitForListing(kWait), alsError);
  EXPECT_EQ(archive.ErrorMessage().rfind("Ошибка чтения директории архива ", 0), 0u);
  EXPECT_NE(ErrorLog().find("Archive read error ((Ошибка чтения директории архива "),
            std::string::npos);

  // Retried after the pause, reported once while the error stays the same.
  archive.SetRetryPause(std::chrono::milliseconds(1));
  const std::string started = "Archive reload initializing...";
  const int before = CountOf(WorkLog(), started);
  for (auto until = std::chrono::steady_clock::now() + kWait;
       CountOf(WorkLog(), started) < before + 3 && std::chrono::steady_clock::now() < until;)
    std::this_thread::yield();
  EXPECT_GE(CountOf(WorkLog(), started), before + 3);
  EXPECT_EQ(CountOf(ErrorLog(), "Archive read error (("), 1);

  // Once the root leads to a folder the next retry lists it. The link is
  // replaced in one step, so no retry sees a root that is not there.
  WriteFlight(Root() + "realroot/2024.05 (Май)/f.zmdf", kMay17, 2);
  fs::create_symlink(Root() + "realroot", bad + ".new");
  fs::rename(bad + ".new", bad);
  ASSERT_TRUE(archive.WaitForLoadState(alsLoaded, kWait));
  EXPECT_EQ(archive.GetFileName(0), bad + "/2024.05 (Май)/f.zmdf");
  EXPECT_EQ(archive.ErrorMessage(), "");
}

TEST_F(FlyArchiveTest, UnreadableMonthFolderDoesNotHideTheRest) {
  TUnopenableSubfolder month(root.path(), "2024.04 (Апрель)" + std::string(220, '_'));
  const std::string dir = month.Parent();
  WriteFlight(dir + "2024.05 (Май)/f.zmdf", kMay17, 2);
  TFlyArchiveClass archive;
  ASSERT_TRUE(archive.SetArchiveDirectory(dir));
  ASSERT_EQ(archive.WaitForListing(kWait), alsLoaded);
  EXPECT_EQ(archive.GetFileName(0), dir + "2024.05 (Май)/f.zmdf");
  EXPECT_NE(ErrorLog().find("Ошибка чтения директории архива " + dir + "2024.04 (Апрель)"),
            std::string::npos);
}

TEST_F(FlyArchiveTest, ArchiveFolderChoiceFallsBackBesideTheProgram) {
  WriteFileBytes(Root() + "plainfile", "x");
  struct Case {
    const char* label;
    std::string chosen;
    std::string expected;
  } const cases[] = {
      {"empty", "", ArchiveRoot()},
      {"cannot be created", Root() + "plainfile/sub", ArchiveRoot()},
      {"absolute", Root() + "other/arch", Root() + "other/arch/"},
      {"relative to the station", "rel/arch/", Root() + "rel/arch/"},
  };
  TFlyArchiveClass archive;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_TRUE(archive.SetArchiveDirectory(c.chosen));
    EXPECT_EQ(archive.ArchiveDir(), c.expected);
    EXPECT_EQ(Options->getstr("Archive.RootDir"), c.expected);
    EXPECT_TRUE(fs::is_directory(c.expected));
    EXPECT_EQ(archive.WaitForListing(kWait), alsLoaded);
  }
}

TEST_F(FlyArchiveTest, StoredSettingsAndTae3Folder) {
  // No stored root: the station's "archivefly/", not created until used.
  {
    TFlyArchiveClass archive;
    EXPECT_EQ(archive.ArchiveDir(), ArchiveRoot());
    EXPECT_FALSE(fs::exists(ArchiveRoot()));
    EXPECT_FALSE(archive.AutoExportTae3());
    EXPECT_EQ(archive.AutoExportTae3Path(), "");
  }
  WriteFileBytes(Root() + "plainfile", "x");
  Options->setstr("Archive.tae3aep", Root() + "plainfile/tae");
  Options->setBoolean("Archive.tae3ae", true);
  TFlyArchiveClass archive;
  EXPECT_TRUE(archive.AutoExportTae3());
  EXPECT_EQ(archive.AutoExportTae3Path(), "");  // unusable: no report until one is set

  EXPECT_TRUE(archive.SetAutoExportTae3Path(Root() + "tae3"));
  EXPECT_EQ(archive.AutoExportTae3Path(), Root() + "tae3/");
  EXPECT_TRUE(fs::is_directory(Root() + "tae3"));
  EXPECT_FALSE(archive.SetAutoExportTae3Path(Root() + "plainfile/tae"));
  EXPECT_EQ(archive.AutoExportTae3Path(), Root() + "tae3/");
  EXPECT_EQ(Options->getstr("Archive.tae3aep"), Root() + "tae3/");
  archive.SetAutoExportTae3(false);
  EXPECT_FALSE(Options->getBoolean("Archive.tae3ae"));

  Options->setstr("Archive.tae3aep", "tae3");
  TFlyArchiveClass relative;
  EXPECT_EQ(relative.AutoExportTae3Path(), Root() + "tae3/");
}

TEST_F(FlyArchiveTest, SameFileListedOnce) {
  WriteFlight(FlightPath(kMay17), kMay17, 2);
  TFlyArchiveClass archive;
  EXPECT_TRUE(archive.AddFileToArchive(FlightPath(kMay17)));
  EXPECT_TRUE(archive.AddFileToArchive(FlightPath(kMay17)));
  std::string why;
  EXPECT_FALSE(archive.AddFileToArchive(Root() + "missing.zmdf", &why));
  EXPECT_NE(why.find("file not found"), std::string::npos);
  TSafeLock lock(archive.Data.ListLock());
  EXPECT_EQ(archive.Data.Count(), 1);
}

// ------------------------------------------------------------- loading

class ArchiveLoadTest : public FlyArchiveTest {
 protected:
  void SetUp() override {
    WriteFlight(FlightPath(kMay17), kMay17, 40);
    WriteFlight(FlightPath(kMay17 - 1), kMay17 - 1, 20);
  }
  // The collector's current flight before a load: a few packets in the
  // preparation state.
  void PrepareCurrentFlight() {
    for (int k = 0; k < 3; ++k) {
      zpUniPacket p{};
      p.SRC.SpecTime = 1000 + k;
      p.HeightGeoid = p.HeightWgs84 = 150;
      collector->CollectDataPuni(p, false);
    }
    ASSERT_EQ(collector->dlen(), 3);
  }
  std::unique_ptr<TMeteoDataCollector> collector =
      std::make_unique<TMeteoDataCollector>(TDataCollectorLinks{.Options = options.get()});
  ScopedGlobal collectorGlobal{DataCollector, collector.get()};
};

TEST_F(ArchiveLoadTest, InvalidOrMissingEntryLeavesTheCurrentFlight) {
  TFlyArchiveClass archive;
  ListDefaultRoot(archive);
  PrepareCurrentFlight();
  EXPECT_FALSE(archive.LoadActiveDataFromArchiveByIndex(-1));
  EXPECT_FALSE(archive.LoadActiveDataFromArchiveByIndex(2));
  fs::remove(archive.GetFileName(1));
  EXPECT_FALSE(archive.LoadActiveDataFromArchiveByIndex(1));
  EXPECT_EQ(collector->dlen(), 3);
  EXPECT_EQ(collector->State(), dcsPrepare);
}

TEST_F(ArchiveLoadTest, LoadsTheWholeFlightButNeverOverALiveOne) {
  TFlyArchiveClass archive;
  ListDefaultRoot(archive);
  PrepareCurrentFlight();
  {
    TSafeLock lock(collector->Data.RecordLock());
    collector->Data.FStation.HeightGeoid = 150;
  }
  collector->SetStateEx(dcsFly);
  ASSERT_EQ(collector->State(), dcsFly);
  EXPECT_FALSE(archive.LoadActiveDataFromArchiveByIndex(0));
  EXPECT_EQ(collector->dlen(), 3);

  collector->SetStateEx(dcsCompleted);
  collector->SetStateEx(dcsPrepare);
  ASSERT_TRUE(archive.LoadActiveDataFromArchiveByIndex(0));  // the newest: 40 packets
  EXPECT_EQ(collector->dlen(), 40);
  EXPECT_EQ(collector->State(), dcsCompleted);
  TSafeLock lock(collector->Data.RecordLock());
  EXPECT_EQ(collector->Data.FCollectStartTime, kMay17);
}

}  // namespace
