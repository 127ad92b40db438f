// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The entry points of ZMetMathLib.so, looked up by name ("SplineSmooth",
// "SplineSmoothEx", "InitializeZaldekLib") by the station program's math
// binding. Plain C linkage and the default calling convention of the
// platform; all three may be called from any thread.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Smooths a Double field of an array of packed records: record k starts at
// dataStart + k * structStep; the abscissa is the Double at xOffset, the
// value the Double at yOffset; the smoothed value is written as a Double at
// outOffset (which may equal yOffset). Smoothing parameter rho (logarithmic,
// see SmoothingSpline.h) and half-window ncw (records on either side).
// A negative count counts as 0. Returns the root mean square change of the
// values; the station program ignores it.
double SplineSmoothEx(void* dataStart, int32_t xOffset, int32_t yOffset, int32_t outOffset,
                      int32_t structStep, double rho, int32_t count, int32_t ncw);
typedef double (*TSplineSmoothExProc)(void*, int32_t, int32_t, int32_t, int32_t, double, int32_t,
                                      int32_t);

// The same over plain arrays: x (abscissas), y (values) and out, count long.
double SplineSmooth(const double* x, const double* y, double* out, int32_t count, double rho,
                    int32_t ncw);
typedef double (*TSplineSmoothProc)(const double*, const double*, double*, int32_t, double,
                                    int32_t);

// Called once by the binding after loading. The library keeps no state, so
// there is nothing to prepare; the call only confirms the library is usable.
void InitializeZaldekLib(void);
typedef void (*TInitializeZaldekLibProc)(void);

#ifdef __cplusplus
}
#endif
