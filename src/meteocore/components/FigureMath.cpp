// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/FigureMath.h"

#include <charconv>
#include <cmath>

std::string ShortFloatFormat(double value, std::string_view decimalSeparator) {
  const double a = std::fabs(value);
  int decimals = 5;
  // The thresholds are strict: 100 gets one decimal and 100.5 none; 0.05 falls in the four-decimal
  // band and prints as 0.0500.
  if (a > 100) {
    decimals = 0;
  } else if (a > 10) {
    decimals = 1;
  } else if (a > 1) {
    decimals = 2;
  } else if (a > 0.1) {
    decimals = 3;
  } else if (a > 0.01) {
    decimals = 4;
  }
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  // A fixed-format double can need about 310 digits, hence the 400-byte buffer; on a to_chars
  // error the text ends at buf and comes out empty.
  std::string text(buf, res.ec == std::errc{} ? res.ptr : buf);
  const auto point = text.find('.');
  // Fixed format writes at most one '.', and none when decimals is 0, so a single replacement is
  // enough.
  if (point != std::string::npos) text.replace(point, 1, decimalSeparator);
  return text;
}

bool GetIntersectpoint(double Cx, double Cy, double Cr, double X1, double X2, double Y1, double Y2,
                       TFigureIntersection& out) {
  // Points on the line: P(t) = (X1, Y1) + t (dx, dy); solve |P(t) − C|² = r².
  const double dx = X2 - X1, dy = Y2 - Y1;
  const double a = dx * dx + dy * dy;
  // The negated tests also reject NaN: a zero-length or NaN direction gives no line, and a
  // negative or NaN radius gives no circle.
  if (!(a > 0) || !(Cr >= 0)) return false;
  const double fx = X1 - Cx, fy = Y1 - Cy;
  const double b = 2 * (fx * dx + fy * dy);
  const double c = fx * fx + fy * fy - Cr * Cr;
  const double disc = b * b - 4 * a * c;
  if (!(disc >= 0)) return false;
  const double root = std::sqrt(disc);
  // With a > 0, t1 <= t2. For example, a unit circle at the origin and a line from (-2,0) to (2,0)
  // give b=-16, c=3, root 8, t1=0.25 → x=-1 and t2=0.75 → x=1.
  const double t1 = (-b - root) / (2 * a), t2 = (-b + root) / (2 * a);
  out.x1 = X1 + t1 * dx;
  out.y1 = Y1 + t1 * dy;
  out.x2 = X1 + t2 * dx;
  out.y2 = Y1 + t2 * dy;
  return true;
}
