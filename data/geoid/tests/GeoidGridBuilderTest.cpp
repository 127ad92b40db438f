// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/tests/TestSupport.h"
#include "flight/GeoidCorrector.h"
#include "geoid/GeoidGridBuilder.h"
#include "geoid/GtxGrid.h"

namespace {

constexpr double kMatchTolerance = 0.01;  // metres, built file against source

// A small global GTX grid: 2 degree nodes from -90..90 and -180..178, values
// from a smooth field that differs in every node.
struct TGtxSpec {
  // The defaults form a valid global grid: 91 rows span -90..90, and 180 columns span -180..178,
  // exactly one longitude period.
  double south = -90, west = -180, latStep = 2, lonStep = 2;
  std::int32_t rows = 91, cols = 180;
};

double Field(double lat, double lon) {
  const double d = M_PI / 180;
  return 30 * std::sin(2 * lat * d) * std::cos(lon * d) + 12 * std::cos(3 * lon * d) + 0.1 * lat;
}

// Most significant byte first, the order ParseGtx reads.
void PutBE(std::vector<std::uint8_t>& out, std::uint64_t bits, int n) {
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}
void PutDouble(std::vector<std::uint8_t>& out, double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, 8);
  PutBE(out, b, 8);
}
void PutFloat(std::vector<std::uint8_t>& out, float v) {
  std::uint32_t b;
  std::memcpy(&b, &v, 4);
  PutBE(out, b, 4);
}

std::vector<std::uint8_t> MakeGtx(const TGtxSpec& s) {
  std::vector<std::uint8_t> out;
  PutDouble(out, s.south);
  PutDouble(out, s.west);
  PutDouble(out, s.latStep);
  PutDouble(out, s.lonStep);
  PutBE(out, static_cast<std::uint32_t>(s.rows), 4);
  PutBE(out, static_cast<std::uint32_t>(s.cols), 4);
  for (int r = 0; r < s.rows; ++r)
    for (int c = 0; c < s.cols; ++c)
      PutFloat(out, static_cast<float>(Field(s.south + r * s.latStep, s.west + c * s.lonStep)));
  return out;
}

// On a parse failure, the test records the failure and goes on with an empty grid instead of
// stopping.
TGtxGrid ParseOrDie(const std::vector<std::uint8_t>& bytes) {
  std::string error;
  auto g = ParseGtx(bytes, error);
  EXPECT_TRUE(g.has_value()) << error;
  return g.value_or(TGtxGrid{});
}

TEST(GtxGrid, RejectsBadFiles) {
  const auto good = MakeGtx({});
  struct Case {
    const char* label;
    std::vector<std::uint8_t> bytes;
  };
  auto withSpec = [](auto change) {
    TGtxSpec s;
    change(s);
    return MakeGtx(s);
  };
  auto cut = good;
  cut.resize(good.size() - 1);
  auto noData = good;
  // Node (row 3, column 7) marked missing with the format's no-data value.
  std::vector<std::uint8_t> marker;
  PutFloat(marker, -88.8888f);
  // Row 3, column 7 is value 3 * 180 + 7 of the 180-column default grid.
  std::memcpy(noData.data() + kGtxHeaderBytes + 4 * (3 * 180 + 7), marker.data(), 4);
  auto nanNode = good;
  // PutFloat appends, so the NaN's bytes start at marker + 4; they replace row 0, column 5.
  PutFloat(marker, std::numeric_limits<float>::quiet_NaN());
  std::memcpy(nanNode.data() + kGtxHeaderBytes + 4 * 5, marker.data() + 4, 4);
  // The size cases fail the header or length checks. One column fails the two-node minimum, the
  // hemisphere misses the south pole, 90 columns fall short of the period of 180, and a 7° step
  // gives 51.43 columns per turn.
  const Case cases[] = {
      {"empty", {}},
      {"header cut short", std::vector<std::uint8_t>(good.begin(), good.begin() + 39)},
      {"last value missing", cut},
      {"zero latitude step", withSpec([](TGtxSpec& s) { s.latStep = 0; })},
      {"negative longitude step", withSpec([](TGtxSpec& s) { s.lonStep = -2; })},
      {"one column", withSpec([](TGtxSpec& s) { s.cols = 1; })},
      {"northern hemisphere only", withSpec([](TGtxSpec& s) {
         s.south = 0;
         s.rows = 46;
       })},
      {"half the longitudes", withSpec([](TGtxSpec& s) { s.cols = 90; })},
      {"step not dividing 360", withSpec([](TGtxSpec& s) {
         s.lonStep = 7;
         s.cols = 52;
       })},
      {"no-data node", noData},
      {"NaN node", nanNode},
  };
  for (const Case& c : cases) {
    std::string error;
    // Each rejection must also leave a reason in error.
    EXPECT_FALSE(ParseGtx(c.bytes, error).has_value()) << c.label;
    EXPECT_FALSE(error.empty()) << c.label;
  }
}

TEST(GeoidGridBuilder, ResampledRowsMatchTheSourceGrid) {
  const TGtxGrid grid = ParseOrDie(MakeGtx({}));
  std::vector<float> row(kGeoidRowValues);
  struct Place {
    const char* label;
    double lat, lon;
  };
  const Place nodes[] = {{"node 10N 20E", 10, 20},
                         {"node 30S 350E, west half of the source", -30, 350},
                         {"node on the equator at 0", 0, 0},
                         {"node at the north pole", 90, 100},
                         {"node at the south pole", -90, 4}};
  // On a source node the built value is the node's own value.
  for (const Place& p : nodes) {
    // E.g. 10N 20E is row (90 - 10) * 24 = 1920, value 480. In the source grid it is row (10 + 90)
    // / 2 = 50, column (20 + 180) / 2 = 100; east longitudes of 180 and above are first moved to
    // -180..180, so 350E becomes column 85.
    const int r = static_cast<int>(std::lround((90 - p.lat) * 24));
    const int k = static_cast<int>(std::lround(p.lon * 24));
    ResampleGeoidRow(grid, r, row);
    const double westLon = p.lon >= 180 ? p.lon - 360 : p.lon;
    const int gr = static_cast<int>(std::lround((p.lat + 90) / 2));
    const int gc = static_cast<int>(std::lround((westLon + 180) / 2));
    EXPECT_NEAR(row[k], grid.At(gr, gc), 1e-4) << p.label;
    EXPECT_EQ(row[kGeoidRowValues - 1], row[0]) << p.label;
  }
  // Between nodes: the mean of the four corners at a cell centre, by hand.
  ResampleGeoidRow(grid, (90 - 11) * 24, row);
  const double centre =
      (grid.At(50, 100) + grid.At(50, 101) + grid.At(51, 100) + grid.At(51, 101)) / 4;
  EXPECT_NEAR(row[21 * 24], centre, 1e-4);  // 11N 21E, cell 10..12N 20..22E
}

TEST(GeoidGridBuilder, WritesTheFileLayout) {
  const TGtxGrid grid = ParseOrDie(MakeGtx({}));
  std::ostringstream out;
  // Rows 1000 to 1002 are written, so the second block of kGeoidRowBytes holds row 1001.
  ASSERT_TRUE(WriteGeoidRows(grid, out, 1000, 3));
  const std::string bytes = out.str();
  ASSERT_EQ(bytes.size(), 3u * kGeoidRowBytes);
  std::vector<float> row(kGeoidRowValues);
  ResampleGeoidRow(grid, 1001, row);
  // The first value, neighbours, a middle value, and the last two, including the 360° copy of
  // value 0.
  for (int k : {0, 1, 4321, 8639, 8640}) {
    float v;
    std::uint32_t bits = 0;
    // Reassembles each value little-endian, the byte order WriteGeoidRows uses.
    for (int b = 0; b < 4; ++b)
      bits |=
          static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[kGeoidRowBytes + 4 * k + b]))
          << (8 * b);
    std::memcpy(&v, &bits, 4);
    EXPECT_EQ(v, row[k]) << k;
  }
  for (int pad = 4 * kGeoidRowValues; pad < kGeoidRowBytes; ++pad)
    EXPECT_EQ(bytes[kGeoidRowBytes + pad], 0) << pad;
}

TEST(GeoidGridBuilder, CorrectorReadsBuiltRowsWithinOneCentimetre) {
  // Built rows around a handful of places, written at their file offsets;
  // the rest of the file stays a hole.
  TempStationRoot root;
  const TGtxGrid grid = ParseOrDie(MakeGtx({}));
  struct Place {
    double lat, lon;
  };
  const Place places[] = {{55.7512, 37.6184}, {-33.87, 151.21}, {64.5, -147.7},
                          {-0.01, 359.99},    {1.3, 103.8},     {-77.85, 166.67}};
  {
    std::ofstream out(root.sysdata(kGeoidFileName), std::ios::binary);
    for (const Place& p : places) {
      // Each place's row from LatitudeToId and the row after it are written at offset id *
      // kGeoidRowBytes; the corrector must read its result from these rows alone.
      const int id = TWGS84EGMCorrector::LatitudeToId(p.lat);
      out.seekp(static_cast<std::streamoff>(id) * kGeoidRowBytes);
      ASSERT_TRUE(WriteGeoidRows(grid, out, id, 2));
    }
  }
  TWGS84EGMCorrector geoid;
  for (const Place& p : places)
    EXPECT_NEAR(geoid.GetHeightCorrection(p.lat, p.lon, -1, true), grid.ValueAt(p.lat, p.lon),
                kMatchTolerance)
        << p.lat << " " << p.lon;
}

// Runs the tool with args (no shell) and returns its exit code.
int RunTool(const std::vector<std::string>& args) {
  // ZM_GEOIDBUILD_EXE is the tool's path, given to execv directly with no shell.
  std::vector<std::string> argv = {ZM_GEOIDBUILD_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> ptrs;
  for (auto& a : argv) ptrs.push_back(a.data());
  ptrs.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // The child silences stdout and stderr and exits with 127 if execv fails.
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execv(ptrs[0], ptrs.data());
    _exit(127);
  }
  int status = 0;
  // A failed fork, failed wait or abnormal exit all give -1.
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(GeoidGridBuilder, ToolRefusesBadInputAndLeavesNoFile) {
  TempStationRoot root;
  const auto out = root.sysdata(kGeoidFileName);
  auto bytes = MakeGtx({});
  // Dropping four bytes removes the last value, so the file no longer matches its header.
  bytes.resize(bytes.size() - 4);
  const auto bad = root.path() / "cut.gtx";
  WriteFileBytes(bad, std::string(bytes.begin(), bytes.end()));
  // No arguments give exit code 1; a missing or cut input gives 2, and then neither the output nor
  // its .part file may exist.
  EXPECT_EQ(RunTool({}), 1);
  EXPECT_EQ(RunTool({(root.path() / "missing.gtx").string(), out.string()}), 2);
  EXPECT_EQ(RunTool({bad.string(), out.string()}), 2);
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_FALSE(std::filesystem::exists(out.string() + ".part"));
}

}  // namespace
