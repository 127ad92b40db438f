// SPDX-License-Identifier: GPL-3.0-or-later
// The telegram is written whole or not at all: a disk that fills up while
// one of its files is written leaves no part of the new telegram, and an
// older telegram of the same name stays as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "core/tests/FileSizeLimit.h"
#include "core/tests/TestSupport.h"
#include "files/EolTelegram.h"
#include "files/tests/GoldenFlight.h"

namespace fs = std::filesystem;

namespace {

// A flight long enough that its ".crd" is clearly larger than its ".tu",
// and that larger than its ".info".
void FillLongFlight(TMeteoDataRecords& mdr, int packets) {
  golden::FillGoldenFlight(mdr);
  mdr.Zero();
  mdr.FCollectStartTime = golden::kStart;
  for (int i = 0; i < packets; ++i) {
    zpUniPacket p{};
    p.SRC.SpecTime = 32730.5 + i;
    p.SRC.valTEMPgrad_radc = 15.0 - 0.006 * i;
    p.SRC.valHUMpers = 80.0 - 0.01 * i;
    p.pdDownRange = 10.125 * i;
    p.pdazimuth = 123.456;
    p.pdElevationAngle = 12.345;
    mdr.AddElemData(p);
  }
}

std::map<std::string, std::string> FilesIn(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    files[e.path().filename().string()] = ReadFileBytes(e.path());
  }
  return files;
}

}  // namespace

TEST(EolTelegram, FullDiskLeavesNoPartOfTheNewTelegram) {
  TempStationRoot root;
  TMeteoDataRecords flight;
  FillLongFlight(flight, 1500);
  TMeteoDataRecords older;
  golden::FillGoldenFlight(older);

  // The sizes of the three files of the long flight, for limits between them.
  fs::create_directories(root.path() / "sizes");
  ASSERT_TRUE(ExportEOLtelegramm(flight, (root.path() / "sizes" / "t").string()));
  const auto sizes = FilesIn(root.path() / "sizes");
  const std::uint64_t info = sizes.at("t.info").size(), tu = sizes.at("t.tu").size(),
                      crd = sizes.at("t.crd").size();
  ASSERT_LT(info, tu);
  ASSERT_LT(tu, crd);

  const struct {
    const char* name;
    std::uint64_t limit;  // bytes a file may have
    const char* failing;  // the file that does not fit
    bool olderTelegram;   // a telegram of another flight under the same name
  } cases[] = {
      {"crd does not fit", (tu + crd) / 2, "CDR file to ", false},
      {"tu does not fit", (info + tu) / 2, "TU file to ", false},
      {"crd does not fit, older telegram", (tu + crd) / 2, "CDR file to ", true},
      {"tu does not fit, older telegram", (info + tu) / 2, "TU file to ", true},
  };
  int round = 0;
  for (const auto& c : cases) {
    const fs::path dir = root.path() / ("case" + std::to_string(round++));
    fs::create_directories(dir);
    const std::string base = (dir / "telegram").string();
    if (c.olderTelegram) {
      ASSERT_TRUE(ExportEOLtelegramm(older, base)) << c.name;
    }
    const auto before = FilesIn(dir);

    bool written = true, limited = false;
    std::string error;
    {
      FileSizeLimit full(c.limit);
      limited = full.ok();
      written = ExportEOLtelegramm(flight, base, {}, &error);
    }
    ASSERT_TRUE(limited);
    EXPECT_FALSE(written) << c.name;
    EXPECT_NE(error.find("File too large"), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(FilesIn(dir), before) << c.name;  // no new file, no temporary one
    const std::string ext = std::string(c.failing) == "CDR file to " ? ".crd" : ".tu";
    EXPECT_NE(ReadUtf16File(root.sysdata("zm_work.log"))
                  .find(std::string("Work::Error save eol ") + c.failing + base + ext),
              std::string::npos)
        << c.name;
  }

  // Without the limit the same telegram replaces the older one whole.
  const std::string base = (root.path() / "case2" / "telegram").string();
  ASSERT_TRUE(ExportEOLtelegramm(flight, base));
  EXPECT_EQ(FilesIn(root.path() / "case2"), (std::map<std::string, std::string>{
                                                {"telegram.info", sizes.at("t.info")},
                                                {"telegram.tu", sizes.at("t.tu")},
                                                {"telegram.crd", sizes.at("t.crd")},
                                            }));
}
