// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <ostream>
#include <set>
#include <vector>

#include "core/tests/TestSupport.h"
#include "flight/GeoidCorrector.h"

namespace {

using namespace std::chrono_literals;
constexpr auto kWait = 20s;  // generous bound for the loader; never reached when it works

// Grid rows computed by a formula, with a gate that can hold every read.
class TTestRows final : public TGeoidRowSource {
 public:
  explicit TTestRows(std::function<float(int row, int k)> value) : value_(std::move(value)) {}

  bool ReadRow(std::int32_t id, float* values) override {
    {
      std::unique_lock<std::mutex> lk(m_);
      ++blocked_;
      cv_.notify_all();
      cv_.wait(lk, [this] { return open_; });
      --blocked_;
      ++reads_[id];
    }
    if (unreadable_.count(id)) return false;
    for (int k = 0; k < kGeoidRowValues; ++k) values[k] = value_(id, k);
    return true;
  }

  void Close() {
    std::lock_guard<std::mutex> lk(m_);
    open_ = false;
  }
  void Open() {
    std::lock_guard<std::mutex> lk(m_);
    open_ = true;
    cv_.notify_all();
  }
  // Waits until a reader sits at the closed gate.
  bool WaitReaderBlocked() {
    std::unique_lock<std::mutex> lk(m_);
    return cv_.wait_for(lk, kWait, [this] { return blocked_ > 0; });
  }
  int Reads(int id) {
    std::lock_guard<std::mutex> lk(m_);
    return reads_[id];
  }
  int TotalReads() {
    std::lock_guard<std::mutex> lk(m_);
    int n = 0;
    for (auto& [id, c] : reads_) n += c;
    return n;
  }
  std::set<int> unreadable_;

 private:
  std::function<float(int, int)> value_;
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = true;
  int blocked_ = 0;
  std::map<int, int> reads_;
};

// A grid linear in row and column: bilinear interpolation reproduces it.
float LinearGrid(int row, int k) {
  return 10.0f + 0.25f * row - 0.003f * k;
}
double LinearGridAt(double lat, double lon) {
  return 10.0 + 0.25 * (90.0 - lat) * 24.0 - 0.003 * lon * 24.0;
}

// Collects the loader's corrections.
struct TSinkLog {
  std::mutex m;
  std::vector<std::pair<int, double>> calls;
  TPuniHeightCorrection fn() {
    return [this](std::int32_t id, double v) {
      std::lock_guard<std::mutex> lk(m);
      calls.emplace_back(id, v);
    };
  }
};

TEST(GeoidCorrector, RowAndIndexMapping) {
  EXPECT_EQ(TWGS84EGMCorrector::LatitudeToId(90), 0);
  EXPECT_EQ(TWGS84EGMCorrector::LatitudeToId(-90), 4320);
  EXPECT_EQ(TWGS84EGMCorrector::LatitudeToId(55.75), 822);  // (90-55.75)*24 = 822
  EXPECT_EQ(TWGS84EGMCorrector::LongitudeToIndex(0), 0);
  EXPECT_EQ(TWGS84EGMCorrector::LongitudeToIndex(37.62), 902);
  EXPECT_EQ(TWGS84EGMCorrector::LongitudeToIndex(360), 0);
  EXPECT_EQ(TWGS84EGMCorrector::LongitudeToIndex(359.99), 8639);
}

struct GeoidRow {
  const char* label;
  double lat, lon, expected;
};

void PrintTo(const GeoidRow& r, std::ostream* os) {
  *os << r.label;
}

// Last cell of a row: its east edge is the 0 degree value again.
constexpr double kLastCellLon = 359.99;
double LastCellValue() {
  const double west = 10 + 0.25 * 24 * (90 - 10.0) - 0.003 * 8639;
  const double east = 10 + 0.25 * 24 * (90 - 10.0);
  return west + (kLastCellLon * 24 - 8639) * (east - west);
}

const GeoidRow kGeoidRows[] = {
    {"mid latitude", 55.75, 37.62, LinearGridAt(55.75, 37.62)},
    {"southern hemisphere", -33.9, 151.2, LinearGridAt(-33.9, 151.2)},
    {"longitude -10 is 350", 12.3, -10, LinearGridAt(12.3, 350)},
    {"longitude 370 is 10", 12.3, 370, LinearGridAt(12.3, 10)},
    {"longitude 360 is 0", 12.3, 360, LinearGridAt(12.3, 0)},
    {"longitude 0", 12.3, 0, LinearGridAt(12.3, 0)},
    {"north pole", 90, 20, LinearGridAt(90, 20)},
    {"south pole", -90, 20, LinearGridAt(-90, 20)},
    {"last cell wraps to 0", 10, kLastCellLon, LastCellValue()},
    {"latitude beyond the pole", 90.5, 20, 0},
    {"longitude beyond two turns", 10, 800, 0},
    {"longitude below -360", 10, -400, 0},
    {"NaN latitude", std::numeric_limits<double>::quiet_NaN(), 20, 0},
};

class GeoidInterpolation : public ::testing::TestWithParam<GeoidRow> {};

TEST_P(GeoidInterpolation, TableOnGeneratedGrid) {
  const GeoidRow& r = GetParam();
  TWGS84EGMCorrector geoid{std::unique_ptr<TGeoidRowSource>(new TTestRows(LinearGrid))};
  EXPECT_NEAR(geoid.GetHeightCorrection(r.lat, r.lon, -1, true), r.expected, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Rows, GeoidInterpolation, ::testing::ValuesIn(kGeoidRows),
                         [](const auto& info) { return ParamName(info.param.label); });

TEST(GeoidCorrector, ExactZeroIsReportedAsTinyValue) {
  TWGS84EGMCorrector geoid{
      std::unique_ptr<TGeoidRowSource>(new TTestRows([](int, int) { return 0.0f; }))};
  EXPECT_EQ(geoid.GetHeightCorrection(45, 45, -1, true), 0.0000001);
}

TEST(GeoidCorrector, UnloadedPlaceAnswersZeroAndRecordIsCorrectedLater) {
  auto* rows = new TTestRows(LinearGrid);
  TWGS84EGMCorrector geoid{std::unique_ptr<TGeoidRowSource>(rows)};
  TSinkLog sink;
  geoid.SetHeightCorrectionSink(sink.fn());

  // A sonde track drifting over 40 grid rows while the file "hangs": every
  // query returns at once with 0, none waits for the loader.
  rows->Close();
  struct Place {
    double lat, lon;
  };
  std::vector<Place> track;
  for (int i = 0; i < 120; ++i) track.push_back({55.0 + i * 0.014, 37.0 + i * 0.01});
  EXPECT_EQ(geoid.GetHeightCorrection(track[0].lat, track[0].lon, 0, false), 0);
  ASSERT_TRUE(rows->WaitReaderBlocked());
  for (int i = 1; i < 120; ++i)
    EXPECT_EQ(geoid.GetHeightCorrection(track[i].lat, track[i].lon, i, false), 0) << i;
  rows->Open();
  ASSERT_TRUE(geoid.WaitIdle(kWait));

  // Every record got exactly one correction: the value of its own row at or
  // west of its longitude.
  std::map<int, double> got;
  for (auto [id, v] : sink.calls) {
    EXPECT_EQ(got.count(id), 0u) << "record " << id << " corrected twice";
    got[id] = v;
  }
  ASSERT_EQ(got.size(), track.size());
  for (int i = 0; i < 120; ++i) {
    const int row = TWGS84EGMCorrector::LatitudeToId(track[i].lat);
    const int k = TWGS84EGMCorrector::LongitudeToIndex(track[i].lon);
    EXPECT_FLOAT_EQ(static_cast<float>(got[i]), LinearGrid(row, k)) << i;
    // Now loaded: the interpolated value at once.
    EXPECT_NEAR(geoid.GetHeightCorrection(track[i].lat, track[i].lon, i, false),
                LinearGridAt(track[i].lat, track[i].lon), 1e-4)
        << i;
  }
  // Each row was read once, whatever the number of requests.
  for (int id = 0; id < kGeoidRowCount; ++id) EXPECT_LE(rows->Reads(id), 1) << id;
  EXPECT_EQ(rows->TotalReads(), geoid.LoadedRowCount());
}

TEST(GeoidCorrector, NewestRequestIsServedFirst) {
  auto* rows = new TTestRows(LinearGrid);
  TWGS84EGMCorrector geoid{std::unique_ptr<TGeoidRowSource>(rows)};
  TSinkLog sink;
  geoid.SetHeightCorrectionSink(sink.fn());
  rows->Close();
  geoid.AddNeedFixrec(1, 10.01, 5);
  geoid.ResumeFixThread();
  ASSERT_TRUE(rows->WaitReaderBlocked());  // the loader holds request 1
  geoid.AddNeedFixrec(2, 20.01, 5);
  geoid.AddNeedFixrec(3, 30.01, 5);
  geoid.ResumeFixThread();
  rows->Open();
  ASSERT_TRUE(geoid.WaitIdle(kWait));
  ASSERT_EQ(sink.calls.size(), 3u);
  EXPECT_EQ(sink.calls[0].first, 1);
  EXPECT_EQ(sink.calls[1].first, 3);
  EXPECT_EQ(sink.calls[2].first, 2);
}

TEST(GeoidCorrector, UnreadableRowIsReportedOnceAndNeverWaitedFor) {
  TempStationRoot root;
  auto* rows = new TTestRows(LinearGrid);
  const int bad = TWGS84EGMCorrector::LatitudeToId(-45.01);
  rows->unreadable_ = {bad};
  TWGS84EGMCorrector geoid{std::unique_ptr<TGeoidRowSource>(rows)};
  EXPECT_EQ(geoid.GetHeightCorrection(-45.01, 100, 5, true), 0);
  EXPECT_EQ(geoid.GetHeightCorrection(-45.01, 100, 6, false), 0);
  ASSERT_TRUE(geoid.WaitIdle(kWait));
  EXPECT_EQ(rows->Reads(bad), 1);
  EXPECT_FALSE(geoid.IsRowLoaded(bad));
  const std::string errors = ReadUtf16File(root.sysdata("Error.log"));
  EXPECT_NE(errors.find("Error cache wgs83 correction data on [-45.01 100.00 id: 5]"),
            std::string::npos)
      << errors;
}

// Writes the given rows of a grid into a file of the full layout; rows not
// written stay holes (zeros) and the file ends after the last written row.
void WriteSparseGrid(const std::filesystem::path& file, const std::vector<int>& ids,
                     const std::function<float(int, int)>& value) {
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
  for (int id : ids) {
    std::vector<unsigned char> row(kGeoidRowBytes, 0xEE);  // padding is never read
    for (int k = 0; k < kGeoidRowValues; ++k) {
      const float v = value(id, k);
      std::uint32_t bits;
      std::memcpy(&bits, &v, 4);
      for (int b = 0; b < 4; ++b) row[4 * k + b] = static_cast<unsigned char>(bits >> (8 * b));
    }
    out.seekp(static_cast<std::streamoff>(id) * kGeoidRowBytes);
    out.write(reinterpret_cast<const char*>(row.data()), kGeoidRowBytes);
  }
}

TEST(GeoidCorrector, ReadsTheGridFileLayout) {
  TempStationRoot root;
  // Value 8640 in the file differs from value 0 on purpose: the reader must
  // repeat value 0 there.
  auto value = [](int row, int k) { return k == 8640 ? 999.0f : LinearGrid(row, k); };
  const int id = TWGS84EGMCorrector::LatitudeToId(55.75);
  WriteSparseGrid(root.sysdata(kGeoidFileName), {id, id + 1, 4319}, value);

  TWGS84EGMCorrector geoid;
  ASSERT_TRUE(geoid.HasGrid());
  EXPECT_NEAR(geoid.GetHeightCorrection(55.75, 37.62, -1, true), LinearGridAt(55.75, 37.62), 1e-4);
  const double east = 10 + 0.25 * (id + 1) - 0.003 * 8639;
  const double wrapped = 10 + 0.25 * (id + 1);
  EXPECT_NEAR(geoid.GetHeightCorrection(90 - (id + 1) / 24.0, 359.99, -1, true),
              east + (359.99 * 24 - 8639) * (wrapped - east), 1e-3);
  // Row 4320 lies past the end of this file: no value, and no hang.
  EXPECT_EQ(geoid.GetHeightCorrection(-89.99, 10, -1, true), 0);
}

// Where the corrector takes its grid from: the station folder first, the
// program data folder second. Each place holds a flat grid of its own
// height, so the answer tells which one is in use.
TEST(GeoidCorrector, GridLookupStationFolderFirstThenProgramData) {
  constexpr double kLat = 55.75, kLon = 37.62;
  const int id = TWGS84EGMCorrector::LatitudeToId(kLat);
  struct Case {
    const char* label;
    float station, program;  // grid height in each place; 0: no grid there
    double expected;
  };
  const Case cases[] = {
      {"station folder only", 21, 0, 21},
      {"program data folder only", 0, 37, 37},
      {"both: the station's own grid wins", 21, 37, 21},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempStationRoot root;
    std::filesystem::create_directories(root.programdata());
    const auto flat = [](float h) { return [h](int, int) { return h; }; };
    if (c.station != 0)
      WriteSparseGrid(root.sysdata(kGeoidFileName), {id, id + 1}, flat(c.station));
    if (c.program != 0)
      WriteSparseGrid(root.programdata(kGeoidFileName), {id, id + 1}, flat(c.program));
    TWGS84EGMCorrector geoid;
    ASSERT_TRUE(geoid.HasGrid());
    EXPECT_TRUE(geoid.GridWarning().empty());
    EXPECT_NEAR(geoid.GetHeightCorrection(kLat, kLon, -1, true), c.expected, 1e-6);
    EXPECT_NE(
        ReadUtf16File(root.sysdata("zm_work.log")).find("Geoid grid: " + geoid.GridFile().string()),
        std::string::npos);
  }
}

TEST(GeoidCorrector, UnusableStationGridIsReportedAndProgramDataGridUsed) {
  TempStationRoot root;
  std::filesystem::create_directories(root.sysdata(kGeoidFileName));  // not a file
  std::filesystem::create_directories(root.programdata());
  const int id = TWGS84EGMCorrector::LatitudeToId(45);
  WriteSparseGrid(root.programdata(kGeoidFileName), {id, id + 1}, [](int, int) { return 5.0f; });
  TWGS84EGMCorrector geoid;
  EXPECT_EQ(geoid.GridFile(), root.programdata(kGeoidFileName));
  EXPECT_NEAR(geoid.GetHeightCorrection(45, 45, -1, true), 5, 1e-6);
  EXPECT_NE(ReadUtf16File(root.sysdata("Error.log")).find("Cant open wgs84 correction file!"),
            std::string::npos);
}

TEST(GeoidCorrector, NoGridAnywhereAnswersZeroWithOneWarning) {
  TempStationRoot root;
  TWGS84EGMCorrector geoid;
  EXPECT_FALSE(geoid.HasGrid());
  EXPECT_EQ(geoid.GetHeightCorrection(55.75, 37.62, 0, true), 0);
  EXPECT_EQ(geoid.GetHeightCorrection(55.75, 37.62, 0, false), 0);
  EXPECT_EQ(geoid.GridWarning(), MissingGeoidGridWarning());
  // The warning names both places looked at.
  EXPECT_NE(geoid.GridWarning().find(root.sysdata(kGeoidFileName).string()), std::string::npos);
  EXPECT_NE(geoid.GridWarning().find(root.programdata(kGeoidFileName).string()), std::string::npos);
  const std::string log = ReadUtf16File(root.sysdata("zm_work.log"));
  const auto first = log.find(geoid.GridWarning());
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("Warning: no geoid grid", first + 1), std::string::npos) << log;
  // A missing grid is no failure: nothing in the error log.
  EXPECT_EQ(ReadUtf16File(root.sysdata("Error.log")), "");
}

}  // namespace
