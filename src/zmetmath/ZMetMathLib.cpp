// SPDX-License-Identifier: GPL-3.0-or-later
// The exported C entry points of ZMetMathLib.so. The library is built with
// hidden visibility; only these three names are exported.
#include "zmetmath/ZMetMathLib.h"

#include <span>
#include <vector>

#include "zmetmath/SmoothingSpline.h"

#define ZM_EXPORT __attribute__((visibility("default")))

extern "C" {

ZM_EXPORT double SplineSmoothEx(void* dataStart, int32_t xOffset, int32_t yOffset,
                                int32_t outOffset, int32_t structStep, double rho, int32_t count,
                                int32_t ncw) {
  try {
    return zmetmath::SmoothRecords(dataStart, xOffset, yOffset, outOffset, structStep, rho, count,
                                   ncw);
  } catch (...) {
    // No exception may cross the C boundary; on memory exhaustion the
    // records are left as they were.
    return 0.0;
  }
}

ZM_EXPORT double SplineSmooth(const double* x, const double* y, double* out, int32_t count,
                              double rho, int32_t ncw) {
  if (x == nullptr || y == nullptr || out == nullptr || count <= 0) return 0.0;
  try {
    const auto n = static_cast<std::size_t>(count);
    return zmetmath::SmoothWindowed(std::span<const double>(x, n), std::span<const double>(y, n),
                                    std::span<double>(out, n), rho, ncw);
  } catch (...) {
    return 0.0;
  }
}

ZM_EXPORT void InitializeZaldekLib(void) {}

}  // extern "C"
