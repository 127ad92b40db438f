// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "mapcore/MapPolylines.h"

namespace {

TEST(MapPolylines, LinesComeIntoBeingUpToTheIndex) {
  TMapPolylines lines;
  // PolyLine on a missing index gives a handle that answers -1, and AddPoint on it adds nothing.
  EXPECT_EQ(lines.PolyLine(2).PointsCount(), -1);
  EXPECT_EQ(lines.PolyLine(2).AddPoint(1, 2, 0, 0, 0, 0, 0, 0), -1);
  lines.PolyLine(2).MakeIndexValid();
  EXPECT_EQ(lines.Count(), 3);
  EXPECT_EQ(lines.PolyLine(0).PointsCount(), 0);
  EXPECT_EQ(lines.PolyLine(-1).PointsCount(), -1);
  // A negative index never creates a line.
  lines.PolyLine(-1).MakeIndexValid();
  EXPECT_EQ(lines.Count(), 3);
}

TEST(MapPolylines, SetPointFillsTheGapWithZeros) {
  TMapPolylines lines;
  auto line = lines.PolyLine(0);
  line.MakeIndexValid();
  // Writing point 3 of an empty line pads points 0 to 2 with zeroed points, giving 4 points.
  line.SetPoint(3, 59.9, 30.3, 7, kMapDefaultColor, 1, kMapDefaultColor, 0, 0);
  EXPECT_EQ(line.PointsCount(), 4);
  EXPECT_EQ(line.GetPoint(1).Coords.Lat, 0);
  const TMapLatLonPointEx p = line.GetPoint(3);
  EXPECT_EQ(p.Coords.Lat, 59.9);
  EXPECT_EQ(p.Coords.Lon, 30.3);
  EXPECT_EQ(p.SymbolCode, 7);
  EXPECT_EQ(p.LineColor, kMapDefaultColor);
  line.SetPoint(1, 1, 1, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(line.PointsCount(), 4);
  // AddPoint returns the new point's index, here 4 after the four points already present.
  EXPECT_EQ(line.AddPoint(5, 5, 0, 0, 0, 0, 0, 0), 4);
  // Index -1 in SetPoint appends a point, so the count grows from 5... to 5 from 4 here.
  line.SetPoint(-1, 1, 1, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(line.PointsCount(), 5);
  // An index past the end reads as a zeroed point rather than failing.
  EXPECT_EQ(line.GetPoint(99).Coords.Lat, 0);
  line.Clear();
  EXPECT_EQ(line.PointsCount(), 0);
}

TEST(MapPolylines, EveryChangeBumpsTheVersion) {
  TMapPolylines lines;
  auto line = lines.PolyLine(0);
  // Version only ever grows, so each check compares against the value read just before the change.
  auto v = lines.Version();
  line.MakeIndexValid();
  EXPECT_GT(lines.Version(), v);
  v = lines.Version();
  line.DefValues(0xFF003000, 0xFF50FF45, 4.6f, 2.0f);
  EXPECT_GT(lines.Version(), v);
  v = lines.Version();
  line.AddPoint(1, 2, 0, 0, 0, 0, 0, 0);
  EXPECT_GT(lines.Version(), v);
  v = lines.Version();
  EXPECT_EQ(line.PointsCount(), 1);  // reading changes nothing
  EXPECT_EQ(lines.Version(), v);
}

}  // namespace
