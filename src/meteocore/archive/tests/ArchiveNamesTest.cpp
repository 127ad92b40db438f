// SPDX-License-Identifier: GPL-3.0-or-later
// Archive file and report names, the system language of the names, free
// names beside an archived flight, and the folder scan of the listing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/ArchiveNames.h"
#include "archive/ArchiveScan.h"
#include "archive/tests/ArchiveTestSupport.h"
#include "core/tests/TestSupport.h"

namespace fs = std::filesystem;
using archtest::kMay17;
using archtest::TScopedEnv;
using archtest::TUnopenableSubfolder;

namespace {

struct NameCase {
  const char* label;
  double time;
  const TArchiveDateNames& names;
  const char* expected;
};

// The relative name is the month folder (year.month and the long month name), then the date, the
// short weekday and the time of day. The cases show rounding carrying a time past midnight into
// the next day and year, and a time that is not a number giving an empty name.
TEST(ArchiveNames, FlightFileNameByMonthFolder) {
  const NameCase cases[] = {
      {"Friday in May, Russian", kMay17, RussianArchiveDateNames(),
       "2024.05 (Май)/2024.05.17. Пт 11-30-00.zmdf"},
      {"Friday in May, English", kMay17, EnglishArchiveDateNames(),
       "2024.05 (May)/2024.05.17. Fri 11-30-00.zmdf"},
      {"first day of the day count", 2.0, RussianArchiveDateNames(),
       "1900.01 (Январь)/1900.01.01. Пн 00-00-00.zmdf"},
      {"leap day", 36585.0 + 1.0 / 86400, RussianArchiveDateNames(),
       "2000.02 (Февраль)/2000.02.29. Вт 00-00-01.zmdf"},
      // Half a millisecond before midnight rounds into the next day and year.
      {"rounded into the new year", 45658.0 - 0.0004 / 86400, RussianArchiveDateNames(),
       "2025.01 (Январь)/2025.01.01. Ср 00-00-00.zmdf"},
      {"Sunday in December", 45655.0 + 23.0 / 24 + 59.0 / 1440 + 59.0 / 86400,
       RussianArchiveDateNames(), "2024.12 (Декабрь)/2024.12.29. Вс 23-59-59.zmdf"},
      {"not a date", NAN, RussianArchiveDateNames(), ""},
  };
  // SCOPED_TRACE tags each failure with its case label, since every case shares one EXPECT.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ArchiveRelativeFileName(c.time, c.names), c.expected);
  }
  // The TAE-3 report name has day.month.year and hour.minute but no seconds, so flights of the
  // same minute get the same report name. An infinite time gives an empty name, as NaN does above.
  EXPECT_EQ(ArchiveTae3FileName(kMay17), "17.05.2024-11.30.TAE03");
  EXPECT_EQ(ArchiveTae3FileName(INFINITY), "");
}

// The cases show the order of the variables. A set LC_ALL decides alone (C.UTF-8 gives English
// even with Russian in LC_TIME and LANG), then LC_TIME, then LANG. An empty value counts as unset,
// and only the language code "ru" selects Russian ("rue_UA" does not). With nothing set the names
// are English.
TEST(ArchiveNames, SystemLanguageFromTheEnvironment) {
  struct Case {
    const char* all;
    const char* time;
    const char* lang;
    const char* may;
  } const cases[] = {
      {"ru_RU.UTF-8", "en_US.UTF-8", "en_US.UTF-8", "Май"},
      {nullptr, "ru_RU.KOI8-R", "en_GB.UTF-8", "Май"},
      {"", "", "ru", "Май"},
      {nullptr, nullptr, "ru_UA@euro", "Май"},
      {"C.UTF-8", "ru_RU.UTF-8", "ru_RU.UTF-8", "May"},
      {nullptr, nullptr, "rue_UA", "May"},
      {nullptr, nullptr, nullptr, "May"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.all ? c.all : "-") + " " + (c.time ? c.time : "-") + " " +
                 (c.lang ? c.lang : "-"));
    TScopedEnv all("LC_ALL", c.all), time("LC_TIME", c.time), lang("LANG", c.lang);
    // Index 4 holds May, so LongMonths counts months from 0.
    EXPECT_EQ(SystemArchiveDateNames().LongMonths[4], c.may);
  }
}

TEST(ArchiveNames, WeekdaysAcrossCenturies) {
  // 0 = Monday.
  EXPECT_EQ(ArchiveWeekday(1899, 12, 30), 5);
  // 2100 is not a leap year while 2000 and 1600 are, so these dates exercise the century rules of
  // the weekday count.
  EXPECT_EQ(ArchiveWeekday(1970, 1, 1), 3);
  EXPECT_EQ(ArchiveWeekday(2000, 3, 1), 2);
  EXPECT_EQ(ArchiveWeekday(2100, 3, 1), 0);
  EXPECT_EQ(ArchiveWeekday(1600, 1, 1), 5);
}

// The base name is returned while no file has it. Each taken name moves the candidate on to the
// next " (n)" before the extension, starting at 2.
TEST(ArchiveNames, FreeNameNeverReplacesAnArchivedFlight) {
  TempStationRoot root;
  const std::string base = (root.path() / "2024.05.17. Пт 11-30-00.zmdf").string();
  EXPECT_EQ(FreeArchiveFileName(base), base);
  WriteFileBytes(base, "a");
  const std::string second = (root.path() / "2024.05.17. Пт 11-30-00 (2).zmdf").string();
  EXPECT_EQ(FreeArchiveFileName(base), second);
  WriteFileBytes(second, "b");
  EXPECT_EQ(FreeArchiveFileName(base), (root.path() / "2024.05.17. Пт 11-30-00 (3).zmdf").string());
}

// ------------------------------------------------------------------ scan

class ArchiveScanTest : public ::testing::Test {
 protected:
  // Creates any missing parent folders under the scanned folder "a", so each test lists only the
  // files it lays out.
  void Touch(const std::string& rel) {
    const fs::path p = root.path() / "a" / rel;
    fs::create_directories(p.parent_path());
    WriteFileBytes(p, "x");
  }
  std::string Dir() const { return (root.path() / "a").string() + "/"; }
  TempStationRoot root;
};

// Depth 2 reads the root and its direct subfolders. Subfolder files come first, and folders and
// names sort in byte order, so "UPPER.ZMDF" precedes "top.zmdf". The pattern matches regardless of
// case. The scan leaves out the temporary file, the deeper folder, and a folder and a pipe named
// like flight files.
TEST_F(ArchiveScanTest, RootAndDirectSubfoldersOnlySubfoldersFirst) {
  Touch("top.zmdf");
  Touch("UPPER.ZMDF");
  Touch("note.txt");
  Touch("2024.05 (Май)/b.zmdf");
  Touch("2024.05 (Май)/a.zmdf");
  Touch("2024.05 (Май)/a.zmdf.1234.1.tmp");  // a flight file being written
  Touch("2024.04 (Апрель)/c.zmdf");
  Touch("2024.04 (Апрель)/deeper/d.zmdf");  // below the depth of the archive
  fs::create_directories(root.path() / "a" / "folder.zmdf");
  ASSERT_EQ(mkfifo((root.path() / "a" / "pipe.zmdf").c_str(), 0600), 0);

  std::vector<std::string> files;
  std::string error;
  ASSERT_TRUE(ScanFilesInDirectory(Dir(), "*.zmdf", files, 2, &error));
  const std::vector<std::string> expected = {
      Dir() + "2024.04 (Апрель)/c.zmdf", Dir() + "2024.05 (Май)/a.zmdf",
      Dir() + "2024.05 (Май)/b.zmdf", Dir() + "UPPER.ZMDF", Dir() + "top.zmdf"};
  EXPECT_EQ(files, expected);

  files.clear();
  // Depth 1 reads the root alone, and depth 0 reads nothing.
  ASSERT_TRUE(ScanFilesInDirectory(Dir(), "*.zmdf", files, 1, &error));
  EXPECT_EQ(files, (std::vector<std::string>{Dir() + "UPPER.ZMDF", Dir() + "top.zmdf"}));
  files.clear();
  ASSERT_TRUE(ScanFilesInDirectory(Dir(), "*.zmdf", files, 0, &error));
  EXPECT_TRUE(files.empty());
}

// A root that does not exist is an empty archive rather than an error. A root that is a plain file
// fails and fills error.
TEST_F(ArchiveScanTest, MissingRootIsEmptyUnreadableRootFails) {
  std::vector<std::string> files;
  std::string error;
  EXPECT_TRUE(ScanFilesInDirectory(Dir() + "none/", "*.zmdf", files, 2, &error));
  EXPECT_TRUE(files.empty());

  WriteFileBytes(root.path() / "plainfile", "x");
  EXPECT_FALSE(
      ScanFilesInDirectory((root.path() / "plainfile").string() + "/", "*.zmdf", files, 2, &error));
  EXPECT_FALSE(error.empty());
}

// The callback gets each subfolder that cannot be opened, with "/" appended and a non-empty
// reason. The root's own files are still returned.
TEST_F(ArchiveScanTest, UnopenableSubfolderReportedAndLeftOut) {
  TUnopenableSubfolder month(root.path(), std::string(250, 'm'));
  const std::string dir = month.Parent();
  WriteFileBytes(dir + "a.zmdf", "x");
  std::vector<std::string> files, skipped;
  std::string error;
  ASSERT_TRUE(ScanFilesInDirectory(dir, "*.zmdf", files, 2, &error,
                                   [&](const std::string& d, const std::string& why) {
                                     skipped.push_back(d);
                                     EXPECT_FALSE(why.empty());
                                   }));
  EXPECT_EQ(files, std::vector<std::string>{dir + "a.zmdf"});
  EXPECT_EQ(skipped, std::vector<std::string>{dir + std::string(250, 'm') + "/"});
}

}  // namespace
