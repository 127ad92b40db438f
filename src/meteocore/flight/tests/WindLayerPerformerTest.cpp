// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/Options.h"
#include "core/tests/TestSupport.h"
#include "flight/MeteoDataRecords.h"
#include "flight/WindLayerPerformer.h"

namespace {

constexpr double kPi = 3.1415926;
double Rad(double deg) {
  return deg / 180.0 * kPi;
}

const std::string P = "TWindLayerPerformer";

// A private station folder with its own options store.
class WindLimiter : public ::testing::Test {
 protected:
  TempStationRoot root;
  TOptions options{"meteo"};
};

}  // namespace

TEST_F(WindLimiter, DefaultTablesWhenOptionsHoldNothing) {
  for (TOptions* opts : {static_cast<TOptions*>(nullptr), &options}) {
    TWindLayerPerformer w(opts);
    ASSERT_EQ(w.Limits.Count(), 21);
    EXPECT_EQ(w.Limits.Records[20].Height, 20000);
    EXPECT_EQ(w.Limits.Records[20].Limits, std::vector<double>(8, 0.0));
    ASSERT_EQ(w.Limits.ACount(), 8);
    EXPECT_EQ(w.Limits.Angles[0].angFrom, -22.5);
    EXPECT_EQ(w.Limits.Angles[0].angTo, 22.5);
    EXPECT_EQ(w.Limits.Angles[7].angFrom, 292.5);

    ASSERT_EQ(w.MaxGrad.Count(), 20);
    EXPECT_EQ(w.MaxGrad.Records[19].Height, 9500);
    EXPECT_EQ(w.MaxGrad.dHeights, (std::vector<double>{500, 1000, 2000, 3000}));
    EXPECT_EQ(w.MaxGrad.Records[3].Limits.size(), 4u);

    ASSERT_EQ(w.Prognoz.count(), 21);
    EXPECT_EQ(w.Prognoz.data[5].Height, 5000);
    EXPECT_EQ(w.Prognoz.data[5].MaxValue, 0);
  }
}

TEST_F(WindLimiter, ReadsTheTablesFromOptions) {
  options.setint(P + ".WindLimitHC", 3);
  options.setint(P + ".WindLimitWC", 4);
  options.setflo(P + ".WindLimitH.index1.h", 1500);  // row 0 and 2 keep i × 1000
  options.setflo(P + ".WindLimitH.index2.lim3", 42);
  options.setint(P + ".GradHeightCount", 2);
  options.setint(P + ".GradDeltaHeight", 12);  // more than ten: ten
  options.setflo(P + ".hdeight0", 250);
  options.setflo(P + ".GradLimitH.index1.lim0", 7.5);
  options.setint("prognoz.count", -3);  // not above 0: the default 21
  options.setflo("prognoz.value4", 33);

  TWindLayerPerformer w(&options);
  ASSERT_EQ(w.Limits.Count(), 3);
  EXPECT_EQ(w.Limits.Records[0].Height, 0);
  EXPECT_EQ(w.Limits.Records[1].Height, 1500);
  EXPECT_EQ(w.Limits.Records[2].Height, 2000);
  EXPECT_EQ(w.Limits.Records[2].Limits[3], 42);
  ASSERT_EQ(w.Limits.ACount(), 4);
  EXPECT_EQ(w.Limits.Angles[1].angFrom, 45);
  EXPECT_EQ(w.Limits.Angles[1].angTo, 135);

  ASSERT_EQ(w.MaxGrad.Count(), 2);
  ASSERT_EQ(w.MaxGrad.dhCount(), 10);
  EXPECT_EQ(w.MaxGrad.dHeights[0], 250);
  EXPECT_EQ(w.MaxGrad.dHeights[1], 0);
  EXPECT_EQ(w.MaxGrad.Records[1].Limits[0], 7.5);
  EXPECT_EQ(w.MaxGrad.Records[1].Height, 500);

  ASSERT_EQ(w.Prognoz.count(), 21);
  EXPECT_EQ(w.Prognoz.data[4].MaxValue, 33);
}

TEST_F(WindLimiter, ResavedTablesReadBackTheSame) {
  {
    TWindLayerPerformer w(&options);
    {
      TSafeLock lock(w.Limits.cs, kLockIdWindLimits);
      w.Limits.Records.resize(2);
      w.Limits.Records[1].Height = 3000;
      w.Limits.Records[1].Limits[6] = 25;
    }
    {
      TSafeLock lock(w.MaxGrad.cs, kLockIdWindGradLimits);
      w.MaxGrad.dHeights = {300, 600};
      w.MaxGrad.Records.resize(3);
      w.MaxGrad.Records[2].Limits = {4, 9};
    }
    {
      TSafeLock lock(w.Prognoz.cs, kLockIdWindPrognoz);
      w.Prognoz.data = {{0, 5}, {800, 12}, {1600, 20}};
    }
    w.ResaveLimitsTable();
    w.ResaveGradTable();
    w.ResavePrognozLine();
  }
  EXPECT_EQ(options.getflo(P + ".GradLimitH.index2.h"), 1000);  // always i × 500

  TWindLayerPerformer back(&options);
  ASSERT_EQ(back.Limits.Count(), 2);
  EXPECT_EQ(back.Limits.Records[1].Height, 3000);
  EXPECT_EQ(back.Limits.Records[1].Limits[6], 25);
  EXPECT_EQ(back.MaxGrad.dHeights, (std::vector<double>{300, 600}));
  ASSERT_EQ(back.MaxGrad.Count(), 3);
  EXPECT_EQ(back.MaxGrad.Records[2].Limits, (std::vector<double>{4, 9}));
  ASSERT_EQ(back.Prognoz.count(), 3);
  EXPECT_EQ(back.Prognoz.data[1].Height, 800);
  EXPECT_EQ(back.Prognoz.data[2].MaxValue, 20);
}

TEST_F(WindLimiter, SpeedLimitBySectorAndHeight) {
  TWindLayerPerformer w(&options);
  {
    TSafeLock lock(w.Limits.cs, kLockIdWindLimits);
    // Rows at 0, 1000, 2000 ... m; sector 0 (north) and sector 1 (north-east).
    w.Limits.Records[1].Limits[0] = 10;
    w.Limits.Records[2].Limits[0] = 20;
    w.Limits.Records[1].Limits[1] = 30;
    w.Limits.Records[2].Limits[1] = 40;
  }
  struct Case {
    double height, angleDeg, limit;
  } cases[] = {
      {1500, 350, 15},                     // 350° lies in sector 0 (-22.5 .. 22.5)
      {1500, 10, 15},     {1500, 23, 35},  // 23° lies in sector 1
      {2000, 0, 20},      {1000, 0, 10},   // a row's own height belongs below it
      {1250, 22.5, 12.5},                  // on the border: the first sector that holds it
      {1500, 180, 0},                      // no limit set in that sector
      {0, 0, 0},                           // not above the first row
      {-50, 0, 0},        {25000, 0, 0},   // outside the rows
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(w.GetWindLimitByAngle(c.height, Rad(c.angleDeg)), c.limit, 1e-9)
        << c.height << " m, " << c.angleDeg << " deg";
  }
  EXPECT_TRUE(w.WindIsOutlimit_radian(1500, 15.5, Rad(0)));
  EXPECT_FALSE(w.WindIsOutlimit_radian(1500, 15.0, Rad(0)));    // at the limit is not beyond
  EXPECT_FALSE(w.WindIsOutlimit_radian(1500, 99.0, Rad(180)));  // 0 means no limit
  EXPECT_FALSE(w.WindIsOutlimit_radian(30000, 99.0, Rad(0)));   // above the table
}

TEST_F(WindLimiter, ShearLimitAndForecastByHeight) {
  TWindLayerPerformer w(&options);
  {
    TSafeLock lock(w.MaxGrad.cs, kLockIdWindGradLimits);
    w.MaxGrad.Records[2].Limits[1] = 8;   // 1000 m
    w.MaxGrad.Records[3].Limits[1] = 12;  // 1500 m
  }
  EXPECT_DOUBLE_EQ(w.GetWindLimitByHeight(1250, 1), 10);
  EXPECT_DOUBLE_EQ(w.GetWindLimitByHeight(1250, 0), 0);
  EXPECT_EQ(w.GetWindLimitByHeight(1250, 4), 0);  // no such thickness
  EXPECT_EQ(w.GetWindLimitByHeight(1250, -1), 0);
  EXPECT_EQ(w.GetWindLimitByHeight(9600, 1), 0);  // above the last row

  {
    TSafeLock lock(w.Prognoz.cs, kLockIdWindPrognoz);
    w.Prognoz.data = {{0, 2}, {1000, 12}, {1000, 30}, {2000, 40}};
  }
  EXPECT_DOUBLE_EQ(w.GetPrognozValue(0), 2);  // the ends belong to the line
  EXPECT_DOUBLE_EQ(w.GetPrognozValue(500), 7);
  EXPECT_DOUBLE_EQ(w.GetPrognozValue(1000), 30);  // last enclosing pair: 1000..2000
  EXPECT_DOUBLE_EQ(w.GetPrognozValue(1500), 35);
  EXPECT_EQ(w.GetPrognozValue(-1), 0);
  EXPECT_EQ(w.GetPrognozValue(2001), 0);
}

TEST_F(WindLimiter, RecalcWindLimitFillsEveryPacketOfBothRecords) {
  TWindLayerPerformer w(&options);
  {
    TSafeLock lock(w.Limits.cs, kLockIdWindLimits);
    w.Limits.Records[1].Limits[2] = 10;  // east sector
    w.Limits.Records[2].Limits[2] = 10;
  }
  {
    TSafeLock lock(w.Prognoz.cs, kLockIdWindPrognoz);
    w.Prognoz.data[1].MaxValue = 6;
    w.Prognoz.data[2].MaxValue = 8;
  }
  auto packet = [](double h, double speed, double dirDeg) {
    zpUniPacket p{};
    p.HeightGeoid = h;
    p.Vwind = speed;
    p.VaSetRad(Rad(dirDeg));
    return p;
  };
  TMeteoDataRecords data, grid;
  data.AddElemData(packet(1500, 12, 90));
  data.AddElemData(packet(1500, 8, 90));
  grid.AddElemData(packet(1200, 12, 0));

  w.RecalcWindLimitToAll(data, grid);
  EXPECT_TRUE(data.Data[0].Voutlimit);
  EXPECT_EQ(data.Data[0].Vlimit, 10);
  EXPECT_DOUBLE_EQ(data.Data[0].WindPrognoz, 7);
  EXPECT_FALSE(data.Data[1].Voutlimit);
  EXPECT_FALSE(grid.Data[0].Voutlimit);  // north: no limit there
  EXPECT_EQ(grid.Data[0].Vlimit, 0);
  EXPECT_DOUBLE_EQ(grid.Data[0].WindPrognoz, 6.4);
}

TEST_F(WindLimiter, WindShearOverEachLayer) {
  TWindLayerPerformer w(&options);
  {
    TSafeLock lock(w.MaxGrad.cs, kLockIdWindGradLimits);
    w.MaxGrad.dHeights = {500, 1000};
  }
  // One packet every 200 m from 100 m; the east wind grows 1 m/s per packet,
  // the north wind 2 m/s per packet.
  std::vector<zpUniPacket> arr(12);
  for (int i = 0; i < 12; ++i) {
    arr[i] = zpUniPacket{};
    arr[i].HeightGeoid = 100 + 200.0 * i;
    arr[i].Veast = i;
    arr[i].Vnorth = 2.0 * i;
    arr[i].WindGradients[0] = arr[i].WindGradients[1] = -7;  // stale values
  }
  w.RecalcGradientsForArray(arr, 0, 12);
  const double step = std::sqrt(5.0);  // |(1, 2)| per packet
  for (int i = 0; i < 12; ++i) {
    // 500 m layer: packet i is more than 500 m up from i = 3 on, and its
    // lower packet is the first one more than 500 m below: i - 3.
    const double expected500 = i >= 3 ? 3 * step : 0.0;
    // 1000 m layer: from i = 6 on; 1000 m is exactly 5 packets, so i - 6.
    const double expected1000 = i >= 6 ? 6 * step : 0.0;
    EXPECT_NEAR(arr[i].WindGradients[0], expected500, 1e-12) << i;
    EXPECT_NEAR(arr[i].WindGradients[1], expected1000, 1e-12) << i;
    EXPECT_FALSE(arr[i].WindGradientsOF[0]);
  }

  // Only the packets asked for change; a range past the end is clamped.
  arr[11].WindGradients[0] = -1;
  arr[2].WindGradients[0] = -1;
  w.RecalcGradientsForArray(arr, 10, 50);
  EXPECT_NEAR(arr[11].WindGradients[0], 3 * step, 1e-12);
  EXPECT_EQ(arr[2].WindGradients[0], -1);
  w.RecalcGradientsForArray(arr, -5, 3);  // nothing in range
  w.RecalcGradientsForArray({}, 0, 10);   // empty array
  EXPECT_EQ(arr[0].WindGradients[0], 0);
}
