// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "components/FigureData.h"
#include "components/FigureMath.h"
#include "components/Utf16Limit.h"

namespace {

TEST(ShortFloatFormat, DecimalsByMagnitude) {
  struct Case {
    double value;
    const char* text;
  };
  // Decimals follow the magnitude, with each bound going to the lower group: above 100 none, above
  // 10 one, above 1 two, above 0.1 three, above 0.01 four, otherwise five. The group is chosen
  // before rounding, so 99.96 prints as 100.0. Negatives follow their absolute value.
  const Case cases[] = {
      {150, "150"},      {100.4, "100"},      {100, "100.0"},
      {99.96, "100.0"},  {10.5, "10.5"},      {10, "10.00"},
      {9.999, "10.00"},  {1.5, "1.50"},       {1, "1.000"},
      {0.15, "0.150"},   {0.1, "0.1000"},     {0.02, "0.0200"},
      {0.01, "0.01000"}, {0, "0.00000"},      {-150, "-150"},
      {-100, "-100.0"},  {-10, "-10.00"},     {-1.5, "-1.50"},
      {-0.5, "-0.500"},  {-0.01, "-0.01000"}, {123456789.0, "123456789"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShortFloatFormat(c.value), c.text) << c.value;
}

TEST(ShortFloatFormat, UsesTheGivenDecimalSeparator) {
  // Only the separator changes; the number of decimals stays the same.
  EXPECT_EQ(ShortFloatFormat(1.5, ","), "1,50");
  EXPECT_EQ(ShortFloatFormat(-0.02, ","), "-0,0200");
  EXPECT_EQ(ShortFloatFormat(150, ","), "150");
}

TEST(GetIntersectpoint, CircleAndLine) {
  struct Case {
    const char* name;
    double x1, x2, y1, y2;  // the line, in the call's argument order
    bool meet;
    double px1, py1, px2, py2;
  };
  // Circle about (0, 0) with radius 5.
  const Case cases[] = {
      {"two hits", -10, 10, 3, 3, true, -4, 3, 4, 3},
      {"two hits, right to left", 10, -10, 3, 3, true, 4, 3, -4, 3},
      {"tangent", -10, 10, 5, 5, true, 0, 5, 0, 5},
      {"miss", -10, 10, 6, 6, false, 0, 0, 0, 0},
      {"vertical line", 3, 3, -10, 10, true, 3, -4, 3, 4},
      {"vertical tangent", -5, -5, 0, 1, true, -5, 0, -5, 0},
      {"vertical miss", 7, 7, -10, 10, false, 0, 0, 0, 0},
      {"points inside the circle still give the line's hits", 0, 1, 0, 0, true, -5, 0, 5, 0},
      {"one point is no line", 1, 1, 1, 1, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFigureIntersection ip;
    // The line y = 3 meets the radius-5 circle at x = ±√(25 - 9) = ±4. Hits come in the direction
    // of the line, so the right-to-left case gives (4, 3) first, and a tangent gives one point
    // twice.
    ASSERT_EQ(GetIntersectpoint(0, 0, 5, c.x1, c.x2, c.y1, c.y2, ip), c.meet);
    if (!c.meet) continue;
    EXPECT_NEAR(ip.x1, c.px1, 1e-9);
    EXPECT_NEAR(ip.y1, c.py1, 1e-9);
    EXPECT_NEAR(ip.x2, c.px2, 1e-9);
    EXPECT_NEAR(ip.y2, c.py2, 1e-9);
  }
  TFigureIntersection ip;
  // A NaN radius or a negative radius gives no intersection.
  EXPECT_FALSE(GetIntersectpoint(0, 0, std::nan(""), -1, 1, 0, 0, ip));
  EXPECT_FALSE(GetIntersectpoint(0, 0, -1, -1, 1, 0, 0, ip));
}

TEST(Utf16Limit, CutsBetweenCharacters) {
  struct Case {
    std::string text;
    std::size_t units;
    std::string kept;
  };
  const std::string ya = "я";             // one unit, two bytes
  const std::string clef = "\U0001D11E";  // two units, four bytes
  const Case cases[] = {
      {"abc", 2, "ab"},
      {ya + ya + ya, 2, ya + ya},
      {"a" + clef, 2, "a"},
      {"a" + clef, 3, "a" + clef},
      {"ab\xFF"
       "c",
       3, "ab\xFF"},        // a stray byte counts one unit
      {"\xD0", 5, "\xD0"},  // a cut sequence counts one unit
  };
  // "a" + clef with 2 units keeps only "a": the clef needs 2 units, and 1 + 2 > 2.
  for (const Case& c : cases) EXPECT_EQ(LimitUtf16Units(c.text, c.units), c.kept) << c.text;
}

TEST(FigureData, CaptionAndNameLimits) {
  TFigureDataRecords list;
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += "я";
  list.Add(1, 2, 0, 0, forty);
  // 40 two-byte characters are cut to 31, that is 62 bytes.
  EXPECT_EQ(list.Points[0].caption.size(), 31u * 2);
  list.SetFigureName(std::string(10000, 'x'));
  // The figure name is cut to 512 bytes.
  EXPECT_EQ(list.FigureName().size(), 512u);
}

TEST(FigureData, ExtentCoversFinitePointsOnly) {
  const double nan = std::nan(""), inf = INFINITY;
  TFigureDataRecords list;
  // An empty list reports bounds of 0.
  EXPECT_EQ(list.XMax, 0);
  list.Add(nan, 5, 0, -1, {});
  list.Add(10, -inf, 0, -1, {});
  // A point counts toward the extent only when both coordinates are finite, so (10, -∞) adds
  // nothing.
  EXPECT_FALSE(list.HasExtent());
  list.Add(-3, 7, 0, -1, {});
  list.Add(8, 2, 0, -1, {});
  list.Add(inf, inf, 0, -1, {});
  // All five points are stored, but the bounds come from (-3, 7) and (8, 2) only.
  EXPECT_EQ(list.Count(), 5);
  EXPECT_EQ(list.XMin, -3);
  EXPECT_EQ(list.XMax, 8);
  EXPECT_EQ(list.YMin, 2);
  EXPECT_EQ(list.YMax, 7);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_FALSE(list.HasExtent());
  // Clear also resets the bounds to 0.
  EXPECT_EQ(list.XMin, 0);
}

}  // namespace
