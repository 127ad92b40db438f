// SPDX-License-Identifier: GPL-3.0-or-later
#include "zmetmath/SmoothingSpline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace zmetmath {
namespace {

// Work arrays of one window fit, kept between windows to avoid allocating
// for every point.
struct TSplineWork {
  std::vector<double> h, a, b, c, diag, off1, off2, rhs, u, v, d, z;

  void Resize(std::size_t n) {
    const std::size_t m = n - 2;
    h.resize(n - 1);
    for (auto* vec : {&a, &b, &c, &diag, &off1, &off2, &rhs, &u, &v, &d, &z}) vec->resize(m);
  }
};

// The fit of one window at one knot (Green & Silverman's form of Reinsch's
// algorithm): solve (R + lambda Q'Q) gamma = Q'y, then g = y - lambda Q gamma.
// Q'Q and R are banded, so the system is pentadiagonal, symmetric and
// positive definite: a banded LDL' factorisation solves it in O(n).
double FitAtKnot(std::span<const double> x, std::span<const double> y, std::size_t at, double rho,
                 TSplineWork& w) {
  const std::size_t n = x.size();
  if (n < 3) return y[at];
  const double hbar = (x[n - 1] - x[0]) / static_cast<double>(n - 1);
  const double lambda = std::pow(10.0, rho) * hbar * hbar * hbar;
  if (!std::isfinite(lambda) || lambda <= 0) return y[at];

  w.Resize(n);
  const std::size_t m = n - 2;
  for (std::size_t i = 0; i + 1 < n; ++i) w.h[i] = x[i + 1] - x[i];
  // Values relative to the evaluated knot: Q annihilates constants, so the
  // result is unchanged while large coordinates (ECEF metres) lose no digits.
  const double y0 = y[at];
  auto yr = [&](std::size_t k) { return y[k] - y0; };

  // Column j of Q (knot k = j + 1) holds a_j, b_j, c_j at rows j, j+1, j+2.
  for (std::size_t j = 0; j < m; ++j) {
    w.a[j] = 1.0 / w.h[j];
    w.c[j] = 1.0 / w.h[j + 1];
    w.b[j] = -(w.a[j] + w.c[j]);
  }
  for (std::size_t j = 0; j < m; ++j) {
    w.diag[j] = (w.h[j] + w.h[j + 1]) / 3.0 +
                lambda * (w.a[j] * w.a[j] + w.b[j] * w.b[j] + w.c[j] * w.c[j]);
    w.off1[j] =
        j + 1 < m ? w.h[j + 1] / 6.0 + lambda * (w.b[j] * w.a[j + 1] + w.c[j] * w.b[j + 1]) : 0.0;
    w.off2[j] = j + 2 < m ? lambda * w.c[j] * w.a[j + 2] : 0.0;
    w.rhs[j] = w.a[j] * yr(j) + w.b[j] * yr(j + 1) + w.c[j] * yr(j + 2);
  }

  // LDL': L has the sub-diagonals u (first) and v (second).
  for (std::size_t j = 0; j < m; ++j) {
    double dj = w.diag[j];
    if (j >= 1) dj -= w.u[j - 1] * w.u[j - 1] * w.d[j - 1];
    if (j >= 2) dj -= w.v[j - 2] * w.v[j - 2] * w.d[j - 2];
    w.d[j] = dj;
    double uj = w.off1[j];
    if (j >= 1) uj -= w.v[j - 1] * w.u[j - 1] * w.d[j - 1];
    w.u[j] = uj / dj;
    w.v[j] = w.off2[j] / dj;
  }
  for (std::size_t j = 0; j < m; ++j) {
    double zj = w.rhs[j];
    if (j >= 1) zj -= w.u[j - 1] * w.z[j - 1];
    if (j >= 2) zj -= w.v[j - 2] * w.z[j - 2];
    w.z[j] = zj;
  }
  // Back substitution into z (now gamma).
  for (std::size_t jj = m; jj-- > 0;) {
    double g = w.z[jj] / w.d[jj];
    if (jj + 1 < m) g -= w.u[jj] * w.z[jj + 1];
    if (jj + 2 < m) g -= w.v[jj] * w.z[jj + 2];
    w.z[jj] = g;
  }

  // Row `at` of Q gamma: a_at gamma_at + b_(at-1) gamma_(at-1) + c_(at-2) gamma_(at-2).
  double qg = 0.0;
  if (at < m) qg += w.a[at] * w.z[at];
  if (at >= 1 && at - 1 < m) qg += w.b[at - 1] * w.z[at - 1];
  if (at >= 2 && at - 2 < m) qg += w.c[at - 2] * w.z[at - 2];
  return y0 - lambda * qg;
}

}  // namespace

double SmoothAtKnot(std::span<const double> x, std::span<const double> y, std::size_t at,
                    double rho) {
  TSplineWork w;
  return FitAtKnot(x, y, at, rho, w);
}

double SmoothWindowed(std::span<const double> x, std::span<const double> y, std::span<double> out,
                      double rho, int ncw) {
  const std::size_t n = std::min({x.size(), y.size(), out.size()});
  if (n == 0) return 0.0;
  const std::size_t half = ncw > 0 ? static_cast<std::size_t>(ncw) : 0;
  std::vector<char> usable(n);
  for (std::size_t i = 0; i < n; ++i) usable[i] = std::isfinite(x[i]) && std::isfinite(y[i]);

  std::vector<double> result(n);
  TSplineWork work;
  double sumSq = 0.0;
  std::size_t finite = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!usable[i]) {
      result[i] = y[i];
      continue;
    }
    const std::size_t loLimit = i >= half ? i - half : 0;
    const std::size_t hiLimit = std::min(n - 1, i + half);
    std::size_t lo = i;
    while (lo > loLimit && usable[lo - 1] && x[lo - 1] < x[lo]) --lo;
    std::size_t hi = i;
    while (hi < hiLimit && usable[hi + 1] && x[hi] < x[hi + 1]) ++hi;
    const std::size_t len = hi - lo + 1;
    result[i] = FitAtKnot(x.subspan(lo, len), y.subspan(lo, len), i - lo, rho, work);
    const double diff = result[i] - y[i];
    sumSq += diff * diff;
    ++finite;
  }
  std::copy(result.begin(), result.end(), out.begin());
  return finite > 0 ? std::sqrt(sumSq / static_cast<double>(finite)) : 0.0;
}

double SmoothRecords(void* data, std::int32_t xOffset, std::int32_t yOffset, std::int32_t outOffset,
                     std::int32_t structStep, double rho, std::int32_t count, std::int32_t ncw) {
  if (data == nullptr || count <= 0) return 0.0;
  constexpr std::int32_t kField = static_cast<std::int32_t>(sizeof(double));
  if (structStep < kField) return 0.0;
  for (std::int32_t off : {xOffset, yOffset, outOffset})
    if (off < 0 || off > structStep - kField) return 0.0;

  auto* bytes = static_cast<unsigned char*>(data);
  const std::size_t n = static_cast<std::size_t>(count);
  const std::size_t step = static_cast<std::size_t>(structStep);
  std::vector<double> x(n), y(n), out(n);
  for (std::size_t k = 0; k < n; ++k) {
    std::memcpy(&x[k], bytes + k * step + static_cast<std::size_t>(xOffset), sizeof(double));
    std::memcpy(&y[k], bytes + k * step + static_cast<std::size_t>(yOffset), sizeof(double));
  }
  const double rms = SmoothWindowed(x, y, out, rho, ncw);
  for (std::size_t k = 0; k < n; ++k)
    std::memcpy(bytes + k * step + static_cast<std::size_t>(outOffset), &out[k], sizeof(double));
  return rms;
}

}  // namespace zmetmath
