// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "core/tests/TestSupport.h"
#include "mapcore/CacheNames.h"
#include "mapcore/TileKey.h"
#include "mapcore/TilesCacher.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Tests the disk tile cache: a .dat file of appended records, plus an index saved as .ind with the
// previous generation rotated into .inb. Each TilesCacherTest case gets a fresh station root. Open
// builds a cacher with an optional clock, points it at root and a source name, and waits until its
// thread has finished the load attempt. Many loader threads can share one cacher. A write may
// carry the source name it was fetched for, so a late write after a switch is refused.
constexpr auto kWait = 10s;  // upper bound of every wait for the cacher thread

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  // Reads the whole file as bytes. A file that can't be opened gives an empty string.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The bytes come from a generator seeded with seed, so the same seed and size give the same tile
// on every run.
std::string TileBytes(int seed, std::size_t size) {
  std::mt19937 rng(static_cast<unsigned>(seed));
  std::string s(size, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// Loads a saved index into a separate TAATree, so the count reflects the file on disk and not the
// cacher's memory.
std::uint32_t EntriesOfIndexFile(const fs::path& p) {
  TAATree t;
  std::ifstream in(p, std::ios::binary);
  EXPECT_TRUE(t.LoadFromStream(&in)) << p;
  return t.NumEntries();
}

// A clock the test moves by hand.
struct ManualClock {
  // The time is an atomic millisecond count behind a shared pointer. The cacher's thread can read
  // it while the test moves it, and every function returned by fn sees the same value.
  std::shared_ptr<std::atomic<std::int64_t>> ms = std::make_shared<std::atomic<std::int64_t>>(0);
  TTilesCacher::TClock fn() const {
    auto m = ms;
    return
        [m] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(m->load())); };
  }
  void advance(std::chrono::milliseconds d) { ms->fetch_add(d.count()); }
};

class TilesCacherTest : public ::testing::Test {
 protected:
  TempStationRoot station;
  fs::path root = station.path() / "mapdata";

  std::unique_ptr<TTilesCacher> Open(const std::string& name, TTilesCacher::TClock clock = {}) {
    auto c = std::make_unique<TTilesCacher>(std::move(clock));
    c->SetCacheRoot(root.string());
    c->SetCacheName(name);
    // WaitReloaded only reports that the load attempt finished; Loaded tells whether it succeeded.
    EXPECT_TRUE(c->WaitReloaded(kWait));
    return c;
  }
  fs::path File(const std::string& name, const char* ext) const {
    // Builds the path through the same SafeCacheName mapping the cacher uses.
    return root / (SafeCacheName(name) + ext);
  }
};

TEST_F(TilesCacherTest, RestartGivesByteIdenticalTiles) {
  std::vector<std::pair<std::int64_t, std::string>> tiles;
  {
    auto c = Open("OSM");
    ASSERT_TRUE(c->Loaded());
    for (int i = 0; i < 60; ++i) {
      const std::int64_t key = XYZ2Key(i, 2 * i, 1 + i % 18);
      // Sizes run 1, 98, 195 and so on, so no two tiles share a length; the largest is 1 + 59 × 97
      // = 5724 bytes. Zooms cycle through 1 to 18.
      tiles.emplace_back(key, TileBytes(i, 1 + static_cast<std::size_t>(i) * 97));
      ASSERT_TRUE(c->CacheWriteNew(key, tiles.back().second));
    }
  }
  // The first cacher was destroyed at the closing brace, so its files are complete here.
  const std::string dat = ReadFile(File("OSM", ".dat"));
  ASSERT_GE(dat.size(), 8u);
  EXPECT_EQ(dat.substr(0, 4), std::string("\xFF\x00\x33\x01", 4));
  auto c = Open("OSM");
  ASSERT_TRUE(c->Loaded());
  EXPECT_EQ(c->NumEntries(), tiles.size());
  for (const auto& [key, bytes] : tiles) {
    std::string out = "prefix:";
    ASSERT_TRUE(c->CacheRead(key, out));
    EXPECT_EQ(out, "prefix:" + bytes);  // appended after what was there
  }
  std::string miss;
  // A miss leaves the output string untouched.
  EXPECT_FALSE(c->CacheRead(XYZ2Key(999, 999, 3), miss));
  EXPECT_TRUE(miss.empty());
}

TEST_F(TilesCacherTest, TwoSavesRotateTheIndexIntoTheBackup) {
  auto c = Open("Sat");
  ASSERT_TRUE(c->CacheWriteNew(1, "a"));
  // The first save writes .ind only, since there is no older index to rotate yet.
  c->SaveData(true);
  EXPECT_TRUE(fs::exists(File("Sat", ".ind")));
  EXPECT_FALSE(fs::exists(File("Sat", ".inb")));
  ASSERT_TRUE(c->CacheWriteNew(2, "b"));
  // The second save moves the previous .ind to .inb and leaves no .ind.tmp behind.
  c->SaveData(true);
  EXPECT_EQ(EntriesOfIndexFile(File("Sat", ".inb")), 1u);  // the older generation
  EXPECT_EQ(EntriesOfIndexFile(File("Sat", ".ind")), 2u);  // the newer one
  EXPECT_FALSE(fs::exists(File("Sat", ".ind.tmp")));
  // Without changes nothing is saved, so nothing rotates.
  const std::string inb = ReadFile(File("Sat", ".inb"));
  c->SaveData(true);
  EXPECT_EQ(ReadFile(File("Sat", ".inb")), inb);
}

TEST_F(TilesCacherTest, AMissingIndexIsTakenFromTheBackupWhichStaysUntouched) {
  {
    auto c = Open("Topo");
    ASSERT_TRUE(c->CacheWriteNew(11, "eleven"));
    c->SaveData(true);
    ASSERT_TRUE(c->CacheWriteNew(12, "twelve"));
  }  // saved again: .inb holds key 11, .ind keys 11 and 12
  // With .ind gone, the load must use .inb, which holds only key 11.
  fs::remove(File("Topo", ".ind"));
  const std::string inb = ReadFile(File("Topo", ".inb"));
  {
    auto c = Open("Topo");
    ASSERT_TRUE(c->Loaded());
    EXPECT_TRUE(c->TreeFromBackup());
    std::string out;
    EXPECT_TRUE(c->CacheRead(11, out));
    EXPECT_EQ(out, "eleven");
    ASSERT_TRUE(c->CacheWriteNew(13, "thirteen"));
  }
  // The backup the cache was loaded from is left byte for byte. The new .ind holds keys 11 and 13,
  // since key 12 was only in the lost index.
  EXPECT_EQ(ReadFile(File("Topo", ".inb")), inb);
  EXPECT_EQ(EntriesOfIndexFile(File("Topo", ".ind")), 2u);
}

TEST_F(TilesCacherTest, ADamagedIndexFallsBackToTheBackupAndTheCacheWorks) {
  {
    auto c = Open("Dmg");
    ASSERT_TRUE(c->CacheWriteNew(1, "one"));
    c->SaveData(true);
    ASSERT_TRUE(c->CacheWriteNew(2, "two"));
  }
  std::string ind = ReadFile(File("Dmg", ".ind"));
  ind[30] ^= 0x55;  // num_entries no longer fits
  WriteFile(File("Dmg", ".ind"), ind);
  {
    auto c = Open("Dmg");
    ASSERT_TRUE(c->Loaded());
    // The damaged .ind is passed over for .inb, which has key 1 only.
    EXPECT_TRUE(c->TreeFromBackup());
    std::string out;
    EXPECT_TRUE(c->CacheRead(1, out));
    ASSERT_TRUE(c->CacheWriteNew(3, "three"));
    out.clear();
    EXPECT_TRUE(c->CacheRead(3, out));
    EXPECT_EQ(out, "three");
  }
  // The next run finds a sound index again.
  auto c = Open("Dmg");
  EXPECT_FALSE(c->TreeFromBackup());
  // Keys 1 and 3 are here; key 2 was only in the damaged index.
  EXPECT_EQ(c->NumEntries(), 2u);
}

TEST_F(TilesCacherTest, BothIndexesDamagedGiveAnEmptyWorkingCache) {
  {
    auto c = Open("Both");
    ASSERT_TRUE(c->CacheWriteNew(1, "one"));
    c->SaveData(true);
    ASSERT_TRUE(c->CacheWriteNew(2, "two"));
  }
  WriteFile(File("Both", ".ind"), "garbage");
  // Forty bytes of one repeated value, so the backup is damaged too.
  WriteFile(File("Both", ".inb"), std::string(40, '\x31'));
  {
    auto c = Open("Both");
    ASSERT_TRUE(c->Loaded());
    // With no usable index, the cache opens empty but still takes new tiles.
    EXPECT_EQ(c->NumEntries(), 0u);
    ASSERT_TRUE(c->CacheWriteNew(5, "five"));
  }
  // The damaged current index was not rotated over the backup.
  EXPECT_EQ(ReadFile(File("Both", ".inb")), std::string(40, '\x31'));
  auto c = Open("Both");
  std::string out;
  // Key 5 is read back, so the index written at close is sound and is the one used.
  EXPECT_TRUE(c->CacheRead(5, out));
}

TEST_F(TilesCacherTest, AFailedWriteIsNotIndexedAndLeavesNoCutRecord) {
  auto c = Open("Full");
  ASSERT_TRUE(c->CacheWriteNew(1, std::string(100, 'x')));
  // This is 108 bytes: the one record's 8-byte header plus its 100 tile bytes.
  const auto sizeBefore = fs::file_size(File("Full", ".dat"));
  // The file may grow by 50 more bytes: a 1000-byte record fails part-way.
  struct sigaction ignore {
  }, old{};
  // SIGXFSZ is ignored so that going past the file size limit makes the write fail with an error
  // instead of ending the process.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limited = saved;
  // The limit is 108 + 50 = 158 bytes, so the 1008-byte record can only be written in part.
  limited.rlim_cur = sizeBefore + 50;
  setrlimit(RLIMIT_FSIZE, &limited);
  const bool written = c->CacheWriteNew(2, std::string(1000, 'y'));
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);

  EXPECT_FALSE(written);
  std::string out;
  EXPECT_FALSE(c->CacheRead(2, out));
  // The partly written record is cut off again, back to 108 bytes.
  EXPECT_EQ(fs::file_size(File("Full", ".dat")), sizeBefore);
  // The next record lands where the failed one would have.
  ASSERT_TRUE(c->CacheWriteNew(3, "z"));
  EXPECT_TRUE(c->CacheRead(3, out));
  // Eight header bytes plus one tile byte: 108 + 9 = 117.
  EXPECT_EQ(fs::file_size(File("Full", ".dat")), sizeBefore + 9);
}

TEST_F(TilesCacherTest, AHeldDataFileLeavesTheCacheOffUntilALaterReload) {
  fs::create_directories(root);
  const fs::path dat = File("Held", ".dat");
  const int fd = ::open(dat.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // Holds an exclusive lock on the data file, so the cacher can't take it.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  auto c = Open("Held");
  EXPECT_FALSE(c->Loaded());
  EXPECT_FALSE(c->CacheWriteNew(1, "x"));
  ::close(fd);
  // Closing the descriptor released the lock, so a reload asked for now can open the cache.
  c->ReloadCache();
  ASSERT_TRUE(c->WaitLoaded(kWait));
  EXPECT_TRUE(c->CacheWriteNew(1, "x"));
}

TEST_F(TilesCacherTest, UnsafeSourceNamesStayInsideTheCacheFolder) {
  // These names try to climb out of the folder, to name the folder itself, to add a subfolder, or
  // to carry a control character.
  const std::vector<std::string> names = {"../../x",
                                          "..",
                                          ".",
                                          "a/b",
                                          "c\\d",
                                          "e\x01"
                                          "f"};
  for (const std::string& name : names) {
    auto c = Open(name);
    ASSERT_TRUE(c->Loaded()) << name;
    ASSERT_TRUE(c->CacheWriteNew(1, "tile"));
    c->SaveData(true);
    // Whatever the name maps to, the opened set sits directly in root.
    EXPECT_EQ(fs::path(c->OpenedSet()).parent_path(), root) << name;
  }
  // Everything written is a cache file directly in mapdata/ (or the log).
  for (const auto& e : fs::recursive_directory_iterator(station.path())) {
    const fs::path p = e.path();
    if (e.is_directory()) continue;
    // Only files directly in mapdata or in the station's sysdata folder are allowed.
    if (p.parent_path() == root || p.parent_path() == station.sysdata()) continue;
    ADD_FAILURE() << "written outside the cache folder: " << p;
  }
  for (const char* ext : {".dat", ".ind", ".inb"}) {
    // The name "../../x" must not have produced x files in the station folder or one folder above
    // it.
    EXPECT_FALSE(fs::exists(station.path().parent_path() / (std::string("x") + ext)));
    EXPECT_FALSE(fs::exists(station.path() / (std::string("x") + ext)));
  }
}

TEST(CacheNames, SafeNamesStayAndUnsafeOnesAreMappedApart) {
  struct Case {
    const char* label;
    std::string name;
    bool kept;
  };
  const Case cases[] = {
      {"plain", "OpenStreetMap", true},
      {"spaces and Cyrillic", "Спутник Яндекс 2", true},
      {"dots inside", "v1.2", true},
      {"leading dot", ".hidden", true},
      {"slash", "a/b", false},
      {"backslash", "a\\b", false},
      {"parent", "..", false},
      {"self", ".", false},
      {"escape", "../../x", false},
      {"control character", std::string("tab\there"), false},
      {"DEL", std::string("a\x7F"), false},
      {"empty", "", false},
      {"over-long", std::string(300, 'n'), false},
  };
  std::vector<std::string> mapped;
  for (const auto& c : cases) {
    const std::string safe = SafeCacheName(c.name);
    if (c.kept) {
      EXPECT_EQ(safe, c.name) << c.label;
    } else {
      EXPECT_NE(safe, c.name) << c.label;
    }
    EXPECT_FALSE(safe.empty()) << c.label;
    EXPECT_NE(safe, ".") << c.label;
    EXPECT_NE(safe, "..") << c.label;
    EXPECT_EQ(safe.find('/'), std::string::npos) << c.label;
    EXPECT_EQ(safe.find('\\'), std::string::npos) << c.label;
    // Even the 300-byte name maps to at most 9 bytes more than kMaxCacheNameBytes.
    EXPECT_LE(safe.size(), kMaxCacheNameBytes + 9) << c.label;
    mapped.push_back(safe);
  }
  // "a/b" and "a\\b" both become "a_b..." but never the same cache.
  EXPECT_NE(SafeCacheName("a/b"), SafeCacheName("a\\b"));
  // An unsafe name is not just its separators replaced, so it can't meet a source really named
  // "a_b".
  EXPECT_NE(SafeCacheName("a/b"), "a_b");
}

TEST_F(TilesCacherTest, TheIndexIsSavedAQuietMinuteAfterNewTiles) {
  ManualClock clock;
  auto c = Open("Quiet", clock.fn());
  ASSERT_TRUE(c->CacheWriteNew(1, "one"));
  // 59 s of quiet is one second short of the minute.
  clock.advance(59s);
  EXPECT_FALSE(c->SaveIfQuiet());
  ASSERT_TRUE(c->CacheWriteNew(2, "two"));  // restarts the quiet minute
  clock.advance(30s);
  // Only 30 s have passed since the last write.
  EXPECT_FALSE(c->SaveIfQuiet());
  EXPECT_FALSE(fs::exists(File("Quiet", ".ind")));
  clock.advance(30s);
  // 60 s have passed since the second write, so the index is saved with both tiles.
  EXPECT_TRUE(c->SaveIfQuiet());
  EXPECT_EQ(EntriesOfIndexFile(File("Quiet", ".ind")), 2u);
  EXPECT_FALSE(c->HaveChanges());
  // Nothing is new since the save, so nothing is saved.
  EXPECT_FALSE(c->SaveIfQuiet());
}

TEST_F(TilesCacherTest, RecordsThatDoNotHoldTogetherReadAsMisses) {
  {
    auto c = Open("Rec");
    ASSERT_TRUE(c->CacheWriteNew(1, "first"));
    ASSERT_TRUE(c->CacheWriteNew(2, "second"));
    ASSERT_TRUE(c->CacheWriteNew(3, "third"));
    // A key written again appends, but the index keeps the first record.
    ASSERT_TRUE(c->CacheWriteNew(1, "again"));
    std::string out;
    ASSERT_TRUE(c->CacheRead(1, out));
    EXPECT_EQ(out, "first");
  }
  std::string dat = ReadFile(File("Rec", ".dat"));
  // Record 2 (offset 13): wrong KeyID. Record 3 (offset 27): a size past the end.
  dat[13] = 0;
  const std::uint32_t huge = 1000;
  // Record 3's size field starts 4 bytes into its header, at 31; a size of 1000 would run past the
  // end of the file.
  std::memcpy(dat.data() + 27 + 4, &huge, 4);
  WriteFile(File("Rec", ".dat"), dat);
  auto c = Open("Rec");
  std::string out;
  EXPECT_FALSE(c->CacheRead(2, out));
  EXPECT_FALSE(c->CacheRead(3, out));
  // The failed reads left the output empty.
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(c->CacheRead(1, out));
  // A size over the cap never allocates it.
  const std::uint32_t over = kMaxCachedTileBytes + 1;
  EXPECT_FALSE(c->CacheWriteNew(9, std::string(over, 'o')));
}

TEST_F(TilesCacherTest, FifteenLoadersReadAndWriteAtOnce) {
  auto c = Open("Busy");
  ASSERT_TRUE(c->Loaded());
  // 15 threads of 150 tiles each give 2250 distinct keys, and all of them are expected in the
  // index at the end.
  constexpr int kThreads = 15, kTiles = 150;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kTiles; ++i) {
        const std::int64_t key = XYZ2Key(t, i, 12);
        const std::string bytes = TileBytes(t * 1000 + i, 50 + i);
        if (!c->CacheWriteNew(key, bytes)) ++failures;
        std::string out;
        // Each thread must read back exactly what it just wrote, while the other threads append
        // around it.
        if (!c->CacheRead(key, out) || out != bytes) ++failures;
        // Read a neighbour's tile too, which may or may not be there yet.
        std::string other;
        // The result is ignored; this read only adds concurrent access.
        c->CacheRead(XYZ2Key((t + 1) % kThreads, i, 12), other);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(c->NumEntries(), static_cast<std::uint32_t>(kThreads * kTiles));
}

TEST_F(TilesCacherTest, EveryReloadAskedForIsServed) {
  // Reloads asked for while the thread is busy or about to sleep are never
  // lost: the last name asked for is the one open in the end.
  auto c = Open("first");
  // 200 quick changes across 7 names; each may start a reload while another one is running.
  for (int i = 0; i < 200; ++i) c->SetCacheName("name" + std::to_string(i % 7));
  c->SetCacheName("last");
  ASSERT_TRUE(c->WaitReloaded(kWait));
  ASSERT_TRUE(c->Loaded());
  // The set is named after the last name, which SafeCacheName keeps as it is.
  EXPECT_EQ(c->OpenedSet(), (root / "last").string());
  EXPECT_TRUE(c->CacheWriteNew(1, "x"));
}

TEST_F(TilesCacherTest, SwitchingSourcesKeepsEachCacheApart) {
  auto c = Open("A");
  ASSERT_TRUE(c->CacheWriteNew(1, "from A"));
  const std::string a = "A";
  c->SetCacheName("B");
  ASSERT_TRUE(c->WaitReloaded(kWait));
  ASSERT_TRUE(c->Loaded());
  // A loader still working for source A must not write into B's cache.
  EXPECT_FALSE(c->CacheWriteNew(2, "late from A", &a));
  std::string out;
  // Key 1 lives only in A's cache, so B doesn't have it.
  EXPECT_FALSE(c->CacheRead(1, out));
  EXPECT_EQ(EntriesOfIndexFile(File("A", ".ind")), 1u);  // A's index saved at the switch
}

}  // namespace
