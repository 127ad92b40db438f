// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Number texts and circle-line intersections of the trajectory figure.

#include <string>
#include <string_view>

// A short text of v for ring labels: no decimals when |v| > 100, one when
// > 10, two when > 1, three when > 0.1, four when > 0.01, else five; the
// decimal separator as given (the user's). Independent of the C locale.
std::string ShortFloatFormat(double value, std::string_view decimalSeparator = ".");

struct TFigureIntersection {
  double x1 = 0, y1 = 0;  // nearer to (X1, Y1) along the line's direction
  double x2 = 0, y2 = 0;
};

// The points where the circle (Cx, Cy, Cr) meets the straight line through
// (X1, Y1) and (X2, Y2); false when they do not meet (or the two points are
// one, which makes no line). A tangent gives the same point twice. Vertical
// lines are handled like any other.
bool GetIntersectpoint(double Cx, double Cy, double Cr, double X1, double X2, double Y1, double Y2,
                       TFigureIntersection& out);
