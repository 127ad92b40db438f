// SPDX-License-Identifier: GPL-3.0-or-later
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "flight/UniPacket.h"
#include "zmetmath/SmoothingSpline.h"
#include "zmetmath/ZMetMathLib.h"

namespace {

using zmetmath::SmoothAtKnot;
using zmetmath::SmoothRecords;
using zmetmath::SmoothWindowed;

// The track filter's settings: half-window 27 means up to 55 points per fit.
constexpr double kTrackRho = 3.4;  // the strength the sonde track filter uses
constexpr int kTrackHalfWindow = 27;

// Dense reference of the penalised fit: g = (I + lambda Q R^-1 Q')^-1 y,
// built and solved with plain Gaussian elimination.
std::vector<double> SolveDense(std::vector<std::vector<double>> a, std::vector<double> b) {
  // Gaussian elimination with partial pivoting; a and b are taken by value, so the caller's
  // matrices stay unchanged.
  const std::size_t n = b.size();
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t p = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    std::swap(a[c], a[p]);
    std::swap(b[c], b[p]);
    for (std::size_t r = c + 1; r < n; ++r) {
      const double f = a[r][c] / a[c][c];
      for (std::size_t k = c; k < n; ++k) a[r][k] -= f * a[c][k];
      b[r] -= f * b[c];
    }
  }
  std::vector<double> x(n);
  // The r-- > 0 form lets the unsigned index reach row 0 without wrapping.
  for (std::size_t r = n; r-- > 0;) {
    double s = b[r];
    for (std::size_t k = r + 1; k < n; ++k) s -= a[r][k] * x[k];
    x[r] = s / a[r][r];
  }
  return x;
}

// Builds Q (n by m) and R (m by m) in full, solves R^-1 Q' column by column and then solves (I +
// lambda Q R^-1 Q') g = y, using the same lambda formula and the same n < 3 rule as FitAtKnot.
std::vector<double> ReferenceFit(const std::vector<double>& x, const std::vector<double>& y,
                                 double rho) {
  const std::size_t n = x.size();
  if (n < 3) return y;
  const std::size_t m = n - 2;
  const double hbar = (x[n - 1] - x[0]) / static_cast<double>(n - 1);
  const double lambda = std::pow(10.0, rho) * hbar * hbar * hbar;
  std::vector<std::vector<double>> q(n, std::vector<double>(m, 0.0));
  std::vector<std::vector<double>> r(m, std::vector<double>(m, 0.0));
  for (std::size_t j = 0; j < m; ++j) {
    const double h0 = x[j + 1] - x[j], h1 = x[j + 2] - x[j + 1];
    q[j][j] = 1 / h0;
    q[j + 1][j] = -1 / h0 - 1 / h1;
    q[j + 2][j] = 1 / h1;
    r[j][j] = (h0 + h1) / 3;
    if (j + 1 < m) r[j][j + 1] = r[j + 1][j] = h1 / 6;
  }
  // K = Q R^-1 Q', column by column.
  std::vector<std::vector<double>> rinvqt(m, std::vector<double>(n));
  // Column c of Q' is row c of Q; solving R s = that row gives column c of R^-1 Q'.
  for (std::size_t c = 0; c < n; ++c) {
    std::vector<double> col(m);
    for (std::size_t j = 0; j < m; ++j) col[j] = q[c][j];
    const auto s = SolveDense(r, col);
    for (std::size_t j = 0; j < m; ++j) rinvqt[j][c] = s[j];
  }
  std::vector<std::vector<double>> sys(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) {
    sys[i][i] = 1.0;
    for (std::size_t c = 0; c < n; ++c)
      for (std::size_t j = 0; j < m; ++j) sys[i][c] += lambda * q[i][j] * rinvqt[j][c];
  }
  return SolveDense(sys, y);
}

TEST(SmoothingSpline, MatchesDenseReferenceOverSizesAndRho) {
  // A fixed seed keeps the random knots the same on every run.
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<double> step(0.5, 2.0), value(-50.0, 50.0);
  // Starting from n = 1 covers the n < 3 shortcut, and checking every knot covers both window
  // ends.
  for (std::size_t n = 1; n <= 14; ++n) {
    for (double rho : {-2.0, 0.0, kTrackRho, 6.0}) {
      std::vector<double> x(n), y(n);
      double t = 1000.0;
      for (std::size_t i = 0; i < n; ++i) {
        t += step(rng);
        x[i] = t;
        y[i] = value(rng);
      }
      const auto ref = ReferenceFit(x, y, rho);
      for (std::size_t at = 0; at < n; ++at)
        EXPECT_NEAR(SmoothAtKnot(x, y, at, rho), ref[at], 1e-7 * (1 + std::fabs(ref[at])))
            << "n=" << n << " rho=" << rho << " at=" << at;
    }
  }
}

TEST(SmoothingSpline, KeepsStraightLineAtEcefScale) {
  // Uneven spacing and ECEF-sized values: a line must come back unchanged.
  std::vector<double> x, y;
  double t = 43200.0;
  for (int i = 0; i < 60; ++i) {
    // Steps go 2, 1, 1 and repeat, so spacing is uneven; ncw 0 only copies, and 100 is wider than
    // the 60 points.
    t += (i % 3 == 0) ? 2.0 : 1.0;
    x.push_back(t);
    y.push_back(2.8e6 - 7.25 * (t - 43200.0));
  }
  for (int ncw : {0, 1, 5, kTrackHalfWindow, 100}) {
    std::vector<double> out(y.size());
    SmoothWindowed(x, y, out, kTrackRho, ncw);
    // A 1e-6 tolerance on values near 2.8e6 holds only because FitAtKnot works relative to y[at].
    for (std::size_t i = 0; i < y.size(); ++i) EXPECT_NEAR(out[i], y[i], 1e-6) << ncw << " " << i;
  }
}

TEST(SmoothingSpline, BringsNoisyTrackCloserToTruth) {
  // A 180 s swing of 40 m plus 3 m of fix noise at one record per second.
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0.0, 3.0);
  const std::size_t n = 200;
  std::vector<double> x(n), truth(n), noisy(n), out(n);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = 1000.0 + static_cast<double>(i);
    truth[i] = 4.0e6 + 5.0 * static_cast<double>(i) + 40.0 * std::sin(2 * M_PI * i / 180.0);
    noisy[i] = truth[i] + noise(rng);
  }
  SmoothWindowed(x, noisy, out, kTrackRho, kTrackHalfWindow);
  double errNoisy = 0, errSmooth = 0;
  for (std::size_t i = 0; i < n; ++i) {
    errNoisy += (noisy[i] - truth[i]) * (noisy[i] - truth[i]);
    errSmooth += (out[i] - truth[i]) * (out[i] - truth[i]);
  }
  errNoisy = std::sqrt(errNoisy / n);
  errSmooth = std::sqrt(errSmooth / n);
  // Noise with sigma 3 m must be at least halved in RMS while the 40 m swing is kept.
  EXPECT_LT(errSmooth, 0.5 * errNoisy) << errNoisy << " -> " << errSmooth;
  EXPECT_LT(errSmooth, 1.5);  // the swing itself survives the filter
}

TEST(SmoothingSpline, WindowStopsAtClockWrapAndAtNonFiniteValues) {
  // Seconds of the day wrapping at midnight, a NaN value and a repeated
  // time: each run is smoothed as if it stood alone.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The runs are indices 0-4 (the clock falls from 86399 to 0), 5-7 (NaN at 8), 9-11 and 12-15
  // (time 6 appears twice).
  std::vector<double> x = {86395, 86396, 86397, 86398, 86399, 0, 1, 2, 3, 4, 5, 6, 6, 7, 8, 9};
  std::vector<double> y = {1, 4, 2, 5, 3, 10, 30, 20, nan, 40, 10, 30, 25, 20, 45, 15};
  std::vector<double> out(x.size());
  // ncw 10 is wider than any run, so each window covers its whole run.
  SmoothWindowed(x, y, out, 0.0, 10);

  auto runOf = [&](std::size_t from, std::size_t to) {
    std::vector<double> rx(x.begin() + from, x.begin() + to), ry(y.begin() + from, y.begin() + to),
        ro(to - from);
    SmoothWindowed(rx, ry, ro, 0.0, 10);
    return ro;
  };
  const std::vector<std::pair<std::size_t, std::size_t>> runs = {{0, 5}, {5, 8}, {9, 12}, {12, 16}};
  for (auto [from, to] : runs) {
    const auto ro = runOf(from, to);
    for (std::size_t i = from; i < to; ++i) EXPECT_DOUBLE_EQ(out[i], ro[i - from]) << i;
  }
  // A non-finite point is copied as it is, NaN included.
  EXPECT_TRUE(std::isnan(out[8]));
  EXPECT_NE(out[1], y[1]);  // the runs are really smoothed
}

#pragma pack(push, 1)
// With packing 1, t sits at offset 3, v at 16 and smoothed at 24, 32 bytes in all; the cases below
// reuse these offsets.
struct TOddRecord {
  char pad1[3];
  double t;
  char pad2[5];
  double v;
  double smoothed;
};
#pragma pack(pop)

TEST(SmoothingSpline, RecordsWithUnalignedFieldsAndInPlaceOutput) {
  std::vector<TOddRecord> recs(30);
  std::vector<double> x(30), y(30), expected(30);
  for (int i = 0; i < 30; ++i) {
    recs[i].t = x[i] = 100.0 + i;
    recs[i].v = y[i] = std::cos(i * 0.7) * 10.0 + i;
    recs[i].smoothed = -1;
  }
  SmoothWindowed(x, y, expected, kTrackRho, 8);
  const auto step = static_cast<std::int32_t>(sizeof(TOddRecord));
  SmoothRecords(recs.data(), offsetof(TOddRecord, t), offsetof(TOddRecord, v),
                offsetof(TOddRecord, smoothed), step, kTrackRho, 30, 8);
  for (int i = 0; i < 30; ++i) EXPECT_DOUBLE_EQ(recs[i].smoothed, expected[i]);
  // Output over the input itself.
  SmoothRecords(recs.data(), offsetof(TOddRecord, t), offsetof(TOddRecord, v),
                offsetof(TOddRecord, v), step, kTrackRho, 30, 8);
  for (int i = 0; i < 30; ++i) EXPECT_DOUBLE_EQ(recs[i].v, expected[i]);
}

TEST(SmoothingSpline, RejectsFieldsOutsideTheRecordAndEmptyInput) {
  std::vector<TOddRecord> recs(5, TOddRecord{{}, 1.0, {}, 2.0, 3.0});
  for (int i = 0; i < 5; ++i) recs[i].t = i;
  const auto before = recs;
  const auto step = static_cast<std::int32_t>(sizeof(TOddRecord));
  struct Case {
    const char* label;
    void* data;
    std::int32_t x, y, out, step, count;
  };
  // step - 7 is 25, one byte past the last offset where a Double fits (24); a stride of 7 is below
  // sizeof(double).
  const Case cases[] = {
      {"null data", nullptr, 3, 16, 24, step, 5},
      {"negative count", recs.data(), 3, 16, 24, step, -4},
      {"zero count", recs.data(), 3, 16, 24, step, 0},
      {"negative offset", recs.data(), -1, 16, 24, step, 5},
      {"field past record end", recs.data(), 3, 16, step - 7, step, 5},
      {"stride below a Double", recs.data(), 0, 0, 0, 7, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SmoothRecords(c.data, c.x, c.y, c.out, c.step, kTrackRho, c.count, 2), 0.0)
        << c.label;
    // Every rejected call must leave the records byte for byte as they were.
    EXPECT_EQ(std::memcmp(recs.data(), before.data(), sizeof(TOddRecord) * recs.size()), 0)
        << c.label;
  }
}

TEST(ZMetMathLibrary, ExportsTheThreeEntryPointsAndSmoothsPackets) {
  const std::string path = std::string(ZM_TEST_BIN_DIR) + "/ZMetMathLib.so";
  // RTLD_NOW resolves every symbol at load time, so a missing dependency fails here and not later.
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto init = reinterpret_cast<TInitializeZaldekLibProc>(dlsym(lib, "InitializeZaldekLib"));
  auto smoothEx = reinterpret_cast<TSplineSmoothExProc>(dlsym(lib, "SplineSmoothEx"));
  auto smooth = reinterpret_cast<TSplineSmoothProc>(dlsym(lib, "SplineSmooth"));
  ASSERT_NE(init, nullptr);
  ASSERT_NE(smoothEx, nullptr);
  ASSERT_NE(smooth, nullptr);
  // The algorithm's own names stay inside the library.
  EXPECT_EQ(dlsym(lib, "_ZN8zmetmath13SmoothRecordsEPviiiidii"), nullptr);
  init();

  // 54 packets, source X smoothed into filtECEF_X_m as the track filter does.
  std::vector<zpUniPacket> packets(54);
  std::vector<double> x(54), y(54), expected(54);
  for (int i = 0; i < 54; ++i) {
    packets[i] = zpUniPacket{};
    packets[i].SRC.SpecTime = x[i] = 36000.0 + i;
    // (i * 7) % 5 - 2 adds a repeating offset between -2 and 2 on top of the 3 m-per-second climb.
    packets[i].SRC.srcECEF_X_m = y[i] = 2.85e6 + 3.0 * i + ((i * 7) % 5 - 2);
  }
  SmoothWindowed(x, y, expected, kTrackRho, kTrackHalfWindow);
  smoothEx(packets.data(), offsetof(TSrcUniData, SpecTime), offsetof(TSrcUniData, srcECEF_X_m),
           offsetof(zpUniPacket, filtECEF_X_m), sizeof(zpUniPacket), kTrackRho, 54,
           kTrackHalfWindow);
  for (int i = 0; i < 54; ++i) EXPECT_DOUBLE_EQ(packets[i].filtECEF_X_m, expected[i]) << i;

  std::vector<double> out(54);
  smooth(x.data(), y.data(), out.data(), 54, kTrackRho, kTrackHalfWindow);
  // Exact equality: both paths run the same deterministic computation on the same inputs.
  EXPECT_EQ(out, expected);
  dlclose(lib);
}

}  // namespace
