// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/StationFolder.h"
#include "core/tests/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// A process id that runs no process: past the largest id the system hands out.
std::string FreePid() {
  return "4194305";
}

TEST(StationFolderTest, FolderThatCanOrCannotBeUsed) {
  // Root ignores permission bits, so the read-only cases succeed when the test runs as root and no
  // problem is expected.
  const bool privileged = ::geteuid() == 0;  // writes in read-only folders too
  const struct {
    const char* label;
    std::function<void(const fs::path& root)> make;
    bool announced;       // "new station folder"
    const char* problem;  // part of the reason; empty: usable
  } cases[] = {
      {"existing station", [](const fs::path& r) { fs::create_directories(r / "zmetsysdata"); },
       false, ""},
      {"folder without zmetsysdata", [](const fs::path& r) { fs::create_directories(r); }, false,
       ""},
      {"new station", [](const fs::path&) {}, true, ""},
      {"new station two levels down", [](const fs::path&) {}, true, ""},
      {"a file named as the station folder",
       [](const fs::path& r) { WriteFileBytes(r, "not a folder"); }, false, "is not a folder"},
      {"zmetsysdata is a file",
       [](const fs::path& r) {
         // A plain file sits where the zmetsysdata folder belongs.
         fs::create_directories(r);
         WriteFileBytes(r / "zmetsysdata", "not a folder");
       },
       false, "zmetsysdata is not a folder"},
      {"read-only zmetsysdata",
       [](const fs::path& r) {
         // Mode 0555 leaves the folder readable but not writable.
         fs::create_directories(r / "zmetsysdata");
         ::chmod((r / "zmetsysdata").c_str(), 0555);
       },
       false, privileged ? "" : "cannot write in"},
      {"read-only folder of a new station",
       [](const fs::path& r) {
         // The station folder exists but cannot be written, so zmetsysdata cannot be created
         // inside it.
         fs::create_directories(r);
         ::chmod(r.c_str(), 0555);
       },
       false, privileged ? "" : "cannot create"},
  };
  // Every case gets its own "caseN" folder under one temporary root, and none of the cases reuse a
  // folder.
  TempStationRoot tmp;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::path root = tmp.path() / ("case" + std::to_string(++n));
    // Here neither "caseN" nor "caseN/station" exists, so both levels must be created.
    if (std::string(c.label) == "new station two levels down") root /= "station";
    // The "new station" cases create nothing, so the folder is missing when PrepareStationFolder
    // is called.
    c.make(root);
    std::vector<fs::path> announced;
    // PrepareStationFolder returns an empty string when the folder is usable and a reason
    // otherwise. It calls the callback for each folder it announces as new.
    const std::string problem =
        PrepareStationFolder(root, [&](const fs::path& p) { announced.push_back(p); });
    // A new station is announced exactly once, and any other case is never announced.
    EXPECT_EQ(announced.size(), c.announced ? 1u : 0u);
    if (std::string(c.problem).empty()) {
      EXPECT_EQ(problem, "");
      // Whenever the folder is usable, zmetsysdata exists as a folder afterwards.
      EXPECT_TRUE(fs::is_directory(root / "zmetsysdata"));
    } else {
      // A reason names the kind of problem and the station path, and it stays on one line.
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
      EXPECT_NE(problem.find(root.string()), std::string::npos) << problem;
      EXPECT_EQ(problem.find('\n'), std::string::npos);
    }
    ::chmod(root.c_str(), 0755);
    ::chmod((root / "zmetsysdata").c_str(), 0755);
  }
}

TEST(StationFolderTest, LeftoversAreOnlyTheProgramsOwnTemporaries) {
  // Temporary files whose pid is this process belong to a save still in progress, so they are
  // never leftovers.
  const std::string running = std::to_string(::getpid());
  // The rules depend on the folder kind. SysData accepts "config.dat.tmp" and
  // "config.dat.<pid>.<n>.tmp". Archive accepts "<stem>.zmdf.<pid>.<n>.tmp". Recordings accepts
  // "<stem>.zmsl.part", "<stem>.zmsl.<pid>.<n>.tmp" and "<stem>.zmdf.<pid>.<n>.tmp". The stem must
  // not be empty, the pid must be all digits and must not be running, and the counter must be
  // present.
  const struct {
    TStationFolderKind kind;
    std::string name;
    bool leftover;
  } cases[] = {
      {TStationFolderKind::SysData, "config.dat.tmp", true},
      {TStationFolderKind::SysData, "config.dat", false},
      {TStationFolderKind::SysData, "config.bak", false},
      {TStationFolderKind::SysData, "notes.tmp", false},
      {TStationFolderKind::SysData, "x.zmdf." + FreePid() + ".0.tmp", false},
      {TStationFolderKind::Archive, "2024.05.17. Fri 11-30-00.zmdf." + FreePid() + ".3.tmp", true},
      {TStationFolderKind::Archive, "2024.05.17. Fri 11-30-00.zmdf." + running + ".3.tmp", false},
      {TStationFolderKind::Archive, "2024.05.17. Fri 11-30-00.zmdf", false},
      {TStationFolderKind::Archive, ".zmdf." + FreePid() + ".3.tmp", false},
      {TStationFolderKind::Archive, "a.zmdf.12x.3.tmp", false},
      {TStationFolderKind::Archive, "a.zmdf." + FreePid() + ".tmp", false},
      {TStationFolderKind::Archive, "a.txt." + FreePid() + ".1.tmp", false},
      {TStationFolderKind::Archive, "a.zmsl.part", false},
      {TStationFolderKind::Recordings, "2024.05.17_11-30-00.zmsl.part", true},
      {TStationFolderKind::Recordings, "2024.05.17_11-30-00.zmsl", false},
      {TStationFolderKind::Recordings, ".zmsl.part", false},
      {TStationFolderKind::Recordings, "a.wav.part", false},
      {TStationFolderKind::Recordings, "flight.zmdf." + FreePid() + ".12.tmp", true},
      {TStationFolderKind::Recordings, "config.dat.tmp", false},
      // Every save goes through a temporary "<target>.<pid>.<n>.tmp".
      {TStationFolderKind::SysData, "config.dat." + FreePid() + ".0.tmp", true},
      {TStationFolderKind::SysData, "config.dat." + running + ".0.tmp", false},
      {TStationFolderKind::SysData, "config.bak." + FreePid() + ".0.tmp", false},
      {TStationFolderKind::SysData, "config.dat." + FreePid() + ".tmp", false},
      {TStationFolderKind::Recordings, "2024.05.17_11-30-00.zmsl." + FreePid() + ".4.tmp", true},
      {TStationFolderKind::Recordings, "2024.05.17_11-30-00.zmsl." + running + ".4.tmp", false},
      {TStationFolderKind::Recordings, ".zmsl." + FreePid() + ".4.tmp", false},
      {TStationFolderKind::Recordings, "a.wav." + FreePid() + ".4.tmp", false},
      {TStationFolderKind::Recordings, "config.dat." + FreePid() + ".0.tmp", false},
      {TStationFolderKind::Archive, "a.zmsl." + FreePid() + ".4.tmp", false},
  };
  // The folder kind is printed as a number so that a failing row can be identified.
  for (const auto& c : cases) {
    EXPECT_EQ(IsInterruptedSaveLeftover(c.kind, c.name), c.leftover)
        << c.name << " in folder kind " << static_cast<int>(c.kind);
  }
}

TEST(StationFolderTest, StartRemovesLeftoversAndNothingElse) {
  TempStationRoot tmp;
  const fs::path sys = tmp.sysdata();
  // The recordings folder is "systemlogs" and the archive folder is "archivefly", both under the
  // station root.
  const fs::path rec = tmp.path() / "systemlogs";
  const fs::path arch = tmp.path() / "archivefly";
  // Month folders one level below the archive are searched as well.
  const fs::path month = arch / "2024.05 (May)";
  fs::create_directories(rec);
  fs::create_directories(month / "deeper");
  // The result is a suffix with a pid that runs no process; for example, "config.dat" + stale
  // gives "config.dat.4194305.1.tmp".
  const std::string stale = "." + FreePid() + ".1.tmp";
  // Each folder kind has at least one leftover, and one of the archive leftovers sits inside a
  // month folder.
  const std::vector<fs::path> leftovers = {sys / "config.dat.tmp",
                                           sys / ("config.dat" + stale),
                                           rec / "r.zmsl.part",
                                           rec / ("r.zmsl" + stale),
                                           rec / ("r.zmdf" + stale),
                                           arch / ("f.zmdf" + stale),
                                           month / ("2024.05.17. Fri 11-30-00.zmdf" + stale)};
  const std::vector<fs::path> kept = {
      sys / "config.dat",
      rec / "r.zmsl",
      month / "2024.05.17. Fri 11-30-00.zmdf",
      month / ("g.zmdf." + std::to_string(::getpid()) + ".1.tmp"),  // a save going on now
      month / "deeper" / ("h.zmdf" + stale),                        // not an archive folder
      tmp.path() / ("i.zmdf" + stale),                              // not a folder of the station's
      tmp.path() / "config.dat.tmp"};
  for (const auto& f : leftovers) WriteFileBytes(f, "partial");
  for (const auto& f : kept) WriteFileBytes(f, "kept");
  fs::create_directories(arch / ("folder.zmdf" + stale));  // a folder is never removed

  // The removed paths come back in no order this test relies on, so both lists are sorted before
  // they are compared.
  std::vector<fs::path> removed = RemoveInterruptedSaves({sys, rec, arch});
  std::sort(removed.begin(), removed.end());
  std::vector<fs::path> expected = leftovers;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(removed, expected);
  for (const auto& f : leftovers) EXPECT_FALSE(fs::exists(f)) << f;
  // Kept files still hold their original content, so they were neither rewritten nor replaced.
  for (const auto& f : kept) EXPECT_EQ(ReadFileBytes(f), "kept") << f;
  EXPECT_TRUE(fs::is_directory(arch / ("folder.zmdf" + stale)));
  // Folders that do not exist are no error.
  EXPECT_TRUE(RemoveInterruptedSaves({tmp.path() / "none", {}, tmp.path() / "none2"}).empty());
}

}  // namespace
