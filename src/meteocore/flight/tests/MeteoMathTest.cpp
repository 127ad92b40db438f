// SPDX-License-Identifier: GPL-3.0-or-later
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <vector>

#include "core/tests/TestSupport.h"
#include "flight/MeteoMath.h"
#include "flight/ZMetMathBinding.h"

namespace {

// Seven-decimal pi used only to turn the table latitudes into radians, so the geopotential and
// layer expectations depend on this exact conversion and not on M_PI.
constexpr double kPi = 3.1415926;
constexpr double kDeg = kPi / 180.0;

// Local date-time as days since 1899-12-30, built with the standard calendar.
double LocalDate(int y, unsigned m, unsigned d, int h, int mi) {
  using namespace std::chrono;
  // sys_days counts days from 1970-01-01, and adding 25569 moves the origin to 1899-12-30; for
  // example 1970-01-01 gives 0 + 25569 = 25569.
  const auto days = sys_days{year{y} / month{m} / day{d}}.time_since_epoch().count();
  // The time of day is added as a fraction of 1440 minutes, so 12:30 adds 750 / 1440 ≈ 0.520833
  // day.
  return static_cast<double>(days + 25569) + (h * 60 + mi) / 1440.0;
}

}  // namespace

// The first two arguments are the abscissae and the next two the ordinates: x = 2.5 gives 100 +
// 0.25 · 100 = 125, and x = 15 extrapolates to 250 on the same line.
TEST(MeteoMath, LinearInterpolation) {
  EXPECT_DOUBLE_EQ(LinearInterpolation(0, 10, 100, 200, 2.5), 125.0);
  EXPECT_DOUBLE_EQ(LinearInterpolation(0, 10, 100, 200, 15), 250.0);  // extrapolates
  // With both abscissae equal the slope is undefined, and the expected result is the mean of 1 and
  // 3 whatever x is.
  EXPECT_DOUBLE_EQ(LinearInterpolation(5, 5, 1, 3, 99), 2.0);         // equal abscissae: mean
}

// The cases sit on both blend limits (-4 and 4 °C), between them (0 and 2 °C) and well outside; at
// 100 % humidity the dew point equals the temperature.
TEST(MeteoMath, DewPointAgainstTheMagnusTypeFormula) {
  // Expected values computed separately from the same coefficients (warm
  // above 4 °C, cold below -4 °C, interpolated between).
  struct Case {
    double t, rh, expected;
  } cases[] = {
      {-40, 50, -45.933886}, {-4, 80, -6.612499}, {0, 60, -6.420377},
      {4, 90, 2.516185},     {30, 40, 14.938600}, {-20, 5, -47.697521},
      {2, 50, -7.017418},    {20, 100, 20.0},     {30, 100, 30.0},
  };
  for (const auto& c : cases) {
    // A 1e-5 tolerance checks the coefficients themselves, not just the shape of the curve.
    EXPECT_NEAR(GetDewpoint(c.t, c.rh), c.expected, 1e-5) << "T=" << c.t << " RH=" << c.rh;
  }
  // Humidity above 100 % is expected to give exactly the same dew point as 100 %, so inputs are
  // clamped before the formula is applied.
  EXPECT_DOUBLE_EQ(GetDewpoint(12.5, 120), GetDewpoint(12.5, 100));  // over-saturation is 100 %
}

// Zero or negative humidity has no logarithm, so a finite sentinel kNoDewPoint is expected instead
// of -inf or NaN.
TEST(MeteoMath, DewPointOfDryAirIsTheNoDewPointValue) {
  for (double rh : {0.0, -5.0}) {
    const double dp = GetDewpoint(15, rh);
    EXPECT_TRUE(std::isfinite(dp));
    EXPECT_EQ(dp, kNoDewPoint);
  }
  // Even 0.01 % at -60 °C must stay above the sentinel, so callers can test for it with a plain
  // comparison.
  EXPECT_GT(GetDewpoint(-60, 0.01), kNoDewPoint);  // any real humidity stays above it
}

// At 0 °C and 100 % the partial pressure is the 610.78 Pa base value exactly; 20 °C at 50 % checks
// scaling by humidity.
TEST(MeteoMath, VapourPressureAndGeopotential) {
  EXPECT_NEAR(GetPartialSteamPressure(0, 100), 610.78, 1e-9);
  EXPECT_NEAR(GetPartialSteamPressure(20, 50), 1169.056917, 1e-5);

  // Latitude is passed in radians; the height comes out below z near the equator and above it at
  // the pole, and z = 0 always gives 0.
  struct Case {
    double latDeg, z, expected;
  } cases[] = {
      {0, 1000, 997.161899},   {45, 10000, 9983.794564},   {55.75, 30000, 29886.474914},
      {90, 5000, 5009.025593}, {-60, 20000, 19962.594476}, {30, 0, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(GetGeopotentialHeight(c.latDeg * kDeg, c.z), c.expected, 1e-5)
        << "lat=" << c.latDeg << " z=" << c.z;
  }
}

// The pressure at the top is derived from the bottom pressure, the layer thickness and the
// moist-air temperature; rh 0 covers dry air.
TEST(MeteoMath, PressureAtTheTopOfALayer) {
  struct Case {
    double latDeg, t, rh, zBottom, zTop, pBottom, expected;
  } cases[] = {
      {55.75, 10, 70, 150, 650, 1000, 941.602002}, {55.75, -50, 10, 10000, 10500, 265, 245.515276},
      {0, 25, 90, 0, 1000, 1013.25, 905.009994},   {45, 15, 0, 0, 100, 1000, 988.214729},
      {60, 0, 50, 2000, 2000, 800, 800.0},  // no thickness: the bottom pressure
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(GetPressureOnSliceTophPa(c.latDeg * kDeg, c.t, c.rh, c.zBottom, c.zTop, c.pBottom),
                c.expected, 1e-5)
        << "layer " << c.zBottom << ".." << c.zTop;
  }
}

// gmt is the zone offset in hours applied to the local date; the half-degree tolerance allows for
// the simpler solar model, and the Anchorage row checks a negative offset.
TEST(MeteoMath, SunElevationAtKnownDatesAndPlaces) {
  // Reference elevations from the NOAA solar position algorithm (without
  // refraction), computed separately.
  struct Case {
    const char* label;
    double gmt;
    int y;
    unsigned m, d;
    int h, mi;
    double lon, lat, expected;
  } cases[] = {
      {"Moscow summer noon", 3, 2023, 6, 21, 12, 30, 37.6173, 55.7558, 57.68},
      {"Moscow winter morning", 3, 2022, 12, 22, 9, 45, 37.6173, 55.7558, 3.57},
      {"Equator equinox local noon", 0, 2024, 3, 20, 12, 7, 0.0, 0.0, 89.83},
      {"Novosibirsk evening", 7, 2021, 9, 15, 18, 20, 82.9346, 55.0084, 11.37},
      {"Sydney morning", 10, 2020, 1, 10, 8, 0, 151.2093, -33.8688, 35.99},
      {"Kamchatka night", 12, 2019, 7, 1, 2, 0, 158.65, 53.02, -13.52},
      {"Tiksi polar day midnight", 9, 2023, 6, 21, 0, 0, 128.87, 71.64, 5.18},
      {"Anchorage, west of Greenwich", -9, 2022, 4, 15, 14, 10, -149.9, 61.2, 37.21},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(
        GetSunAngleByDateAndLatLon(c.gmt, LocalDate(c.y, c.m, c.d, c.h, c.mi), c.lon, c.lat),
        c.expected, 0.5)
        << c.label;
  }
  // A time that rounds to the next whole millisecond belongs to the next day.
  const double midnight = LocalDate(2023, 6, 22, 0, 0);
  EXPECT_DOUBLE_EQ(GetSunAngleByDateAndLatLon(3, midnight - 1e-10, 37.6, 55.7),
                   GetSunAngleByDateAndLatLon(3, midnight, 37.6, 55.7));
}

// All angles are taken modulo one turn and both bounds count as inside: 337.5 equals -22.5 + 360
// and is inside, while 337.4 is just outside.
TEST(MeteoMath, DirectionSectors) {
  struct Case {
    double angle, from, to;
    bool inside;
  } cases[] = {
      {10, -22.5, 22.5, true},      {30, -22.5, 22.5, false},   {350, -22.5, 22.5, true},
      {22.5, -22.5, 22.5, true},    {-22.5, -22.5, 22.5, true}, {337.5, -22.5, 22.5, true},
      {337.4, -22.5, 22.5, false},  {23, 22.5, 67.5, true},     {-315, 22.5, 67.5, true},
      {720 + 45, 22.5, 67.5, true}, {180, 157.5, 202.5, true},  {0, 157.5, 202.5, false},
      {45, 382.5, 427.5, true},     {45, -697.5, -652.5, true}, {100, 0, 360, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InDirectionBoundsGrad(c.angle, c.from, c.to), c.inside)
        << c.angle << " in " << c.from << ".." << c.to;
  }
  // Non-finite angles or bounds are never inside any sector.
  EXPECT_FALSE(InDirectionBoundsGrad(INFINITY, -22.5, 22.5));
  EXPECT_FALSE(InDirectionBoundsGrad(NAN, -22.5, 22.5));
  EXPECT_FALSE(InDirectionBoundsGrad(10, -INFINITY, 22.5));
  // Values far beyond a turn have no meaningful sector, but the test ends.
  InDirectionBoundsGrad(1e300, 0, 90);
  InDirectionBoundsGrad(10, -1e300, 1e300);
}

// The raw step is range / lines, and the nearest of 1, 2, 2.5, 5 and 10 times a power of ten is
// chosen, ties going to the smaller; for example 38 / 10 = 3.8 is 1.2 from 5 and 1.3 from 2.5, so
// 5 wins.
TEST(MeteoMath, GridSteps) {
  struct Case {
    double range, lines, step;
  } cases[] = {
      {97, 10, 10},
      {-97, 10, 10},
      {20, 10, 2},
      {23, 10, 2.5},
      {35, 10, 2.5},
      {38, 10, 5},
      {75, 10, 5} /* a tie keeps 5 */,
      {76, 10, 10},
      {0.013, 5, 0.0025},
      {15000, 6, 2500},
      {30, 10, 2.5},  // s = 3 lies nearer 2.5 than 2
  };
  for (const auto& c : cases) {
    // Tolerance relative to the step, so steps as small as 0.0025 are checked as strictly as 2500.
    EXPECT_NEAR(GUIGetGridStep(c.range, c.lines), c.step, c.step * 1e-12)
        << "range " << c.range << " over " << c.lines;
  }
  // An empty range or no lines still gives a step that advances a loop.
  for (auto [range, lines] : {std::pair{0.0, 10.0}, {10.0, 0.0}, {NAN, 5.0}}) {
    // A zero range, zero lines or NaN must give 1.0, never 0 or NaN, so a loop stepping by it
    // still ends.
    EXPECT_EQ(GUIGetGridStep(range, lines), 1.0) << range << "/" << lines;
  }
  // The current value truncates toward zero: 6.1 / 2.5 = 2.44 becomes 2 · 2.5 = 5, and -34 / 10 =
  // -3.4 becomes -30, not -40.
  EXPECT_DOUBLE_EQ(GUIGetCurrentGridValue(2.5, 6.1), 5.0);
  EXPECT_DOUBLE_EQ(GUIGetCurrentGridValue(10, -34), -30.0);
  // The next value is one step past the current one: 5 + 2.5 = 7.5 and -30 + 10 = -20.
  EXPECT_DOUBLE_EQ(GUIGetNextGridValue(2.5, 6.1), 7.5);
  EXPECT_DOUBLE_EQ(GUIGetNextGridValue(10, -34), -20.0);
}

// --- binding to the smoothing library -------------------------------------

namespace {

// Packed, so sizeof is 3 · 8 + 5 = 29 bytes, and every record after the first holds its doubles at
// unaligned addresses that the binding must still reach through the offsets.
struct TrackRecord {
  double x;
  double y;
  double smoothed;
  char pad[5];  // records with an odd stride, as packed packets have
} __attribute__((packed));

std::vector<TrackRecord> Track(int n) {
  std::vector<TrackRecord> v(static_cast<size_t>(n));
  // x is the index and y is 10·i + 1; smoothed starts at -1 so untouched records can be told
  // apart.
  for (int i = 0; i < n; ++i) v[i] = {double(i), 10.0 * i + 1.0, -1.0, {}};
  return v;
}

// Passes byte offsets and the record stride rather than arrays, plus a fixed last argument of 3.
double Smooth(TZMetMathLibBinding& b, std::vector<TrackRecord>& v, int count, double rho = 0.5) {
  return b.SplineSmoothEx(v.data(), offsetof(TrackRecord, x), offsetof(TrackRecord, y),
                          offsetof(TrackRecord, smoothed), sizeof(TrackRecord), rho, count, 3);
}

}  // namespace

// No library file exists in the temporary root, so Initialize fails and smoothing falls back to
// copying y into smoothed, returning 0.
TEST(ZMetMathBinding, WithoutTheLibrarySmoothingCopiesTheValues) {
  TempStationRoot root;
  TZMetMathLibBinding b(root.path() / kZMetMathLibFileName);
  EXPECT_FALSE(b.Initialize());
  auto v = Track(4);
  EXPECT_EQ(Smooth(b, v, 3), 0.0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(v[i].smoothed, v[i].y) << i;
  EXPECT_EQ(v[3].smoothed, -1.0);  // beyond count: untouched
  v = Track(2);
  // A negative count must write nothing.
  Smooth(b, v, -4);  // a negative count counts as 0
  EXPECT_EQ(v[0].smoothed, -1.0);
}

// A second Initialize must report success without calling the library's init again; the library at
// this path returns 1 and writes 2·y + rho.
TEST(ZMetMathBinding, BindsByPathAndInitialisesOnce) {
  TZMetMathLibBinding b(ZM_FAKE_MATHLIB_FULL);
  ASSERT_TRUE(b.Initialize());
  EXPECT_TRUE(b.Initialize());
  auto v = Track(3);
  EXPECT_EQ(Smooth(b, v, 3, 0.25), 1.0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(v[i].smoothed, 2.0 * v[i].y + 0.25) << i;

  // RTLD_NOLOAD only returns a handle if the binding already loaded the file; dlclose then drops
  // just the reference taken here.
  void* h = dlopen(ZM_FAKE_MATHLIB_FULL, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(h, nullptr);
  auto initCalls = reinterpret_cast<int (*)()>(dlsym(h, "FakeInitCalls"));
  EXPECT_EQ(initCalls(), 1);
  dlclose(h);
}

// The library loads but lacks the extended smoothing entry point, so the binding stays unbound and
// keeps copying.
TEST(ZMetMathBinding, MissingEntryPointLeavesItUnboundAndCopying) {
  TZMetMathLibBinding b(ZM_FAKE_MATHLIB_NOSMOOTHEX);
  EXPECT_FALSE(b.Initialize());
  EXPECT_FALSE(b.IsBound());
  auto v = Track(2);
  Smooth(b, v, 2);
  EXPECT_EQ(v[1].smoothed, v[1].y);
}

// An init that throws is logged to the station's UTF-16 Error.log, yet Initialize still returns
// true and the entry points stay bound.
TEST(ZMetMathBinding, FailedInitialisationIsReportedAndStillBinds) {
  TempStationRoot root;  // the report goes to this station's error log
  TZMetMathLibBinding b(ZM_FAKE_MATHLIB_INITTHROWS);
  EXPECT_TRUE(b.Initialize());
  EXPECT_NE(ReadUtf16File(root.sysdata("Error.log")).find("zmath init error"), std::string::npos);
}

// Mode 0666 lets others write the file, so loading is refused and logged; after chmod 0755 the
// same object binds, which shows a refusal is not cached.
TEST(ZMetMathBinding, RefusesALibraryOthersCanWrite) {
  TempStationRoot root;
  const auto copy = root.path() / kZMetMathLibFileName;
  std::filesystem::copy_file(ZM_FAKE_MATHLIB_FULL, copy);
  ASSERT_EQ(::chmod(copy.c_str(), 0666), 0);
  TZMetMathLibBinding b(copy);
  EXPECT_FALSE(b.Initialize());
  auto v = Track(1);
  Smooth(b, v, 1);
  EXPECT_EQ(v[0].smoothed, v[0].y);  // unsmoothed copy, the file was not loaded
  EXPECT_NE(ReadUtf16File(root.sysdata("Error.log")).find("Math library refused"),
            std::string::npos);

  ASSERT_EQ(::chmod(copy.c_str(), 0755), 0);  // once fixed, the next call binds
  EXPECT_TRUE(b.Initialize());
}
