// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "flight/MeteoMath.h"
#include "flight/ProfileGrid.h"
#include "flight/ProfileHeightSteps.h"
#include "flight/WindLayerPerformer.h"
#include "syntheticflight/ProfileSyntheticFlight.h"

namespace {

// A flight and its grid with the default step table.
struct GridFixture : ::testing::Test {
  TMeteoDataRecords data, grid;
  THdataParamsRecords steps;
  THDataSettings settings;
  synth::TFlightShape shape;
  void SetUp() override { steps.SetSteps(DefaultHeightSteps()); }

  void Records(const std::vector<double>& heights) {
    synth::SetStation(data, shape);
    for (std::size_t i = 0; i < heights.size(); ++i)
      synth::Append(data, shape, heights[i], static_cast<double>(i));
  }
  void Build(bool full = true) { RecalcHData(data, grid, steps, full, settings); }
  std::vector<double> Levels() const {
    std::vector<double> out;
    for (const zpUniPacket& p : grid.Data) out.push_back(p.HeightGeoid);
    return out;
  }
};

std::vector<double> Range(double from, double to, double step) {
  std::vector<double> v;
  if (step > 0)
    for (double h = from; h <= to + 1e-9; h += step) v.push_back(h);
  else
    for (double h = from; h >= to - 1e-9; h += step) v.push_back(h);
  return v;
}

std::vector<double> Concat(std::vector<double> a, const std::vector<double>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(HeightLevels, StepsAndNeighbouringLevels) {
  const THeightLevels lv(DefaultHeightSteps());
  struct Row {
    double h, step, above, below;
  } rows[] = {
      {150, 10, 160, 140},       {155, 10, 160, 150},       {3995, 10, 4000, 3990},
      {4000, 100, 4100, 3990},   {4003, 100, 4100, 4000},   {39999, 100, 40000, 39900},
      {40000, 10, 40010, 39900}, {40005, 10, 40010, 40000}, {-3, 10, 0, -10},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.h);
    EXPECT_DOUBLE_EQ(lv.StepFor(r.h), r.step);
    EXPECT_DOUBLE_EQ(lv.LevelAbove(r.h), r.above);
    EXPECT_DOUBLE_EQ(lv.LevelBelow(r.h), r.below);
  }
  // A table set by hand with a step of 0 or below walks in 5 m steps.
  const THeightLevels bad({{1000, 0}, {2000, -10}});
  EXPECT_DOUBLE_EQ(bad.LevelAbove(12), 15);
  EXPECT_DOUBLE_EQ(bad.LevelAbove(1500), 1505);
  // A step that is no whole number still moves on at every level.
  const THeightLevels odd({{1000, 12.3}});
  double h = 0;
  for (int i = 0; i < 50; ++i) {
    const double next = odd.LevelAbove(h);
    ASSERT_GT(next, h);
    ASSERT_LT(odd.LevelBelow(next), next);
    h = next;
  }
}

TEST_F(GridFixture, DefaultStepsFrom150To4150) {
  Records(Range(150, 4150, 5));
  Build();
  const std::vector<double> expected = Concat(Range(160, 4000, 10), {4100});
  ASSERT_EQ(Levels(), expected);
  for (const zpUniPacket& g : grid.Data) {
    SCOPED_TRACE(g.HeightGeoid);
    EXPECT_NEAR(g.SRC.valTEMPgrad_radc, synth::StandardTemperature(g.HeightGeoid), 1e-9);
    EXPECT_NEAR(g.SRC.flytime, (g.HeightGeoid - 150) / 5, 1e-9);
    EXPECT_NEAR(g.HeightWgs84, g.HeightGeoid, 0.01);  // from the interpolated position
    EXPECT_DOUBLE_EQ(g.DewPoint, GetDewpoint(g.SRC.valTEMPgrad_radc, g.SRC.valHUMpers));
  }
  for (std::size_t i = 1; i < grid.Data.size(); ++i)
    EXPECT_LT(grid.Data[i].valPressure, grid.Data[i - 1].valPressure);
  // The walk stands after the record that reached 4100 m.
  EXPECT_EQ(grid.PrevIndex, static_cast<int>(data.Count()) - 10);
  EXPECT_DOUBLE_EQ(grid.CurrentHeight, 4100);
}

// Records further apart than a step (a telemetry gap, a fast fall) still
// give every level, each interpolated between the records around it; a level
// reached by the record right after the previous level's record is taken
// between those two records, not from the second alone.
TEST_F(GridFixture, EveryLevelWithGapsAndClosePackets) {
  struct Case {
    const char* name;
    double climb;
  } cases[] = {{"gap of 35 m", 35}, {"8 m per packet", 8}, {"230 m per packet", 230}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    data.Zero();
    grid.Zero();
    Records(Range(150, 5000, c.climb));
    Build();
    const double top = data.Data.back().HeightGeoid;
    std::vector<double> expected = Range(160, std::min(top, 4000.0), 10);
    if (top >= 4100) expected = Concat(expected, Range(4100, top, 100));
    ASSERT_EQ(Levels(), expected);
    for (const zpUniPacket& g : grid.Data) {
      EXPECT_NEAR(g.SRC.flytime, (g.HeightGeoid - 150) / c.climb, 1e-9) << g.HeightGeoid;
      EXPECT_NEAR(g.SRC.valTEMPgrad_radc, synth::StandardTemperature(g.HeightGeoid), 1e-9);
    }
  }
}

TEST_F(GridFixture, FallRule) {
  // Up 150 -> 1150 m in 5 m, down to 650 m in 10 m steps landing on levels.
  const std::vector<double> flight = Concat(Range(150, 1150, 5), Range(1140, 650, -10));
  struct Case {
    bool useFall;
    std::vector<double> levels;
  } cases[] = {
      {false, Range(160, 1150, 10)},
      {true, Concat(Range(160, 1150, 10), Range(1140, 650, -10))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.useFall);
    data.Zero();
    grid.Zero();
    Records(flight);
    settings.UseFallData = c.useFall;
    Build();
    EXPECT_EQ(Levels(), c.levels);
  }
}

TEST_F(GridFixture, SettledOnlyLeavesTheLastRecordsOut) {
  Records(Range(150, 150 + 99 * 5, 5));  // 100 records
  settings.SettledOnly = true;
  settings.SplineNCW = 27;
  Build();
  const double lastUsed = data.Data[100 - 27 - 3].HeightGeoid;  // record 70: 500 m
  EXPECT_EQ(Levels(), Range(160, lastUsed, 10));
  settings.SettledOnly = false;
  Build();
  EXPECT_EQ(Levels(), Range(160, 640, 10));
}

TEST_F(GridFixture, ContinuedGridGoesOnFromWhereItStood) {
  Records(Range(150, 1650, 5));
  Build();
  const int before = grid.Count();
  for (double h = 1655; h <= 3150; h += 5) synth::Append(data, shape, h, (h - 150) / 5);
  Build(false);
  EXPECT_GT(grid.Count(), before);
  TMeteoDataRecords full;
  RecalcHData(data, full, steps, true, settings);
  ASSERT_EQ(grid.Count(), full.Count());
  for (int i = 0; i < full.Count(); ++i)
    EXPECT_EQ(std::memcmp(&grid.Data[i], &full.Data[i], sizeof(zpUniPacket)), 0) << i;

  // A grid as long as the flight is started again (the same as a rebuild).
  TMeteoDataRecords shortFlight, longGrid;
  synth::SetStation(shortFlight, shape);
  for (int i = 0; i < 5; ++i) synth::Append(shortFlight, shape, 150 + 300.0 * i, i);
  RecalcHData(shortFlight, longGrid, steps, true, settings);
  const int levels = longGrid.Count();
  ASSERT_GE(levels, shortFlight.Count());
  RecalcHData(shortFlight, longGrid, steps, false, settings);
  EXPECT_EQ(longGrid.Count(), levels);
}

TEST_F(GridFixture, FlightFieldsProfileAndEmptyTable) {
  Records(Range(150, 13000, 10));
  data.Overcast = "8/1";
  data.SynoptIndex = "27612";
  data.FCollectStartTime = 45000.5;
  data.FCollectStopTime = 45000.6;
  Build();
  EXPECT_EQ(grid.Overcast, "8/1");
  EXPECT_EQ(grid.SynoptIndex, "27612");
  EXPECT_EQ(grid.FCollectStartTime, 45000.5);
  EXPECT_EQ(grid.FCollectStopTime, 45000.6);
  EXPECT_EQ(std::memcmp(&grid.FStation, &data.FStation, sizeof(zpUniPacket)), 0);
  // The grid's own profile: a tropopause near 10.4 km (4 °C over 2 km with
  // -6.5 °C/km below 11 km) and the first special points.
  EXPECT_TRUE(grid.Tropopa1.isFound);
  EXPECT_NEAR(grid.Tropopa1.HeightFrom, 10400, 1);
  EXPECT_GE(grid.SpecPointsT.Count(), 2);
  EXPECT_EQ(grid.SpecPointsT.Data[0].srcdindex, 0);

  steps.SetSteps({});
  Build(false);
  EXPECT_EQ(grid.Count(), 0);
}

TEST_F(GridFixture, DamagedHeightsArePassedOver) {
  Records(Range(150, 1150, 5));
  Build();
  const std::vector<double> clean = Levels();
  data.Data[0].HeightGeoid = std::numeric_limits<double>::infinity();
  data.Data[40].HeightGeoid = std::numeric_limits<double>::quiet_NaN();
  data.Data[41].HeightGeoid = 1e9;   // far above the atmosphere
  data.Data[90].HeightGeoid = -2e4;  // far below the ground
  Build();
  EXPECT_EQ(Levels(), clean);
  for (const zpUniPacket& g : grid.Data)
    EXPECT_NEAR(g.SRC.valTEMPgrad_radc, synth::StandardTemperature(g.HeightGeoid), 1e-9);
}

TEST_F(GridFixture, WindOfTheGridRecords) {
  Records(Range(150, 4150, 5));
  // Records that carry only speed and direction.
  for (zpUniPacket& p : data.Data) p.Vnorth = p.Veast = 0;
  TWindLayerPerformer wind(nullptr);
  settings.Wind = &wind;
  Build();
  for (const zpUniPacket& g : grid.Data) {
    SCOPED_TRACE(g.HeightGeoid);
    EXPECT_NEAR(g.Vnorth, shape.windNorth(g.HeightGeoid), 1e-5);
    EXPECT_NEAR(g.Veast, shape.windEast(g.HeightGeoid), 1e-5);
    const double from = std::atan2(g.Veast, g.Vnorth) - kDesignPi + kAngle2Pi;
    EXPECT_NEAR(g.VaRad, from, 1e-12);
    EXPECT_NEAR(g.VaGrad, g.VaRad / kDesignPi * 180, 1e-9);
    EXPECT_DOUBLE_EQ(g.WindPrognoz, wind.GetPrognozValue(g.HeightGeoid));
    // Shear over 500 m: the wind change since the level 500 m lower.
    const double dh = wind.MaxGrad.dHeights[0];
    if (g.HeightGeoid - grid.Data[0].HeightGeoid > dh) {
      const double below = g.HeightGeoid - dh - 10;  // the grid level under h - 500
      const double dn = shape.windNorth(g.HeightGeoid) - shape.windNorth(below);
      const double de = shape.windEast(g.HeightGeoid) - shape.windEast(below);
      EXPECT_NEAR(g.WindGradients[0], std::hypot(dn, de), 1e-5);
    } else {
      EXPECT_EQ(g.WindGradients[0], 0);
    }
  }
}
