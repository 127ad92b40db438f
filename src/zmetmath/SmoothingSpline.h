// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Cubic smoothing spline (Reinsch form) for the sonde track filter.
//
// For every point i the spline is fitted over the points i - ncw .. i + ncw
// (cut at the ends of the data) and evaluated at x[i]. The fitted g minimises
//     sum (y_k - g(x_k))^2 + lambda * integral g''(x)^2 dx
// with lambda = 10^rho * h^3, h being the mean abscissa step of the window.
// rho is thus logarithmic and independent of the sampling rate: rho 3.4 at
// one point per second passes swings longer than about 45 s and removes the
// jitter of the satellite fix. A straight line is kept exactly.
//
// Points whose abscissa or value is not finite, and places where the abscissa
// does not increase (a clock that wraps at midnight, a repeated time), cut
// the window: a point is only smoothed with the strictly increasing run of
// finite neighbours around it. A point that is not finite itself is copied.
// Pure functions, no state: safe from any thread.

#include <cstdint>
#include <span>

namespace zmetmath {

// Smooths y over x into out (all of the same length; out may alias y).
// Returns the root mean square of (out - y) over the finite points, 0 when
// there are none. ncw < 0 counts as 0, which copies y.
double SmoothWindowed(std::span<const double> x, std::span<const double> y, std::span<double> out,
                      double rho, int ncw);

// The smoothed value at knot `at` of one window x[0..n-1], y[0..n-1] whose
// abscissas strictly increase. n < 3 returns y[at] (two points lie on a line).
double SmoothAtKnot(std::span<const double> x, std::span<const double> y, std::size_t at,
                    double rho);

// Smooths a Double field of packed records in place: record k starts at
// data + k * structStep, its abscissa is the Double at xOffset, its value at
// yOffset, and the result is written at outOffset (offsets in bytes, fields
// need not be aligned). A negative count counts as 0. Nothing is touched and
// 0 is returned when data is null or a field does not fit inside the record.
// Returns what SmoothWindowed returns.
double SmoothRecords(void* data, std::int32_t xOffset, std::int32_t yOffset, std::int32_t outOffset,
                     std::int32_t structStep, double rho, std::int32_t count, std::int32_t ncw);

}  // namespace zmetmath
