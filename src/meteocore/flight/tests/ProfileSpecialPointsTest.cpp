// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "flight/ProfileSpecialPoints.h"
#include "syntheticflight/ProfileSyntheticFlight.h"

namespace {

// A climb from 150 m in 10 m steps over `count` records, every profile a
// straight line over height (wind of one direction, growing speed), with
// one profile replaced.
struct Straight {
  synth::TFlightShape s;
  Straight() {
    s.temperature = [](double h) { return 15 - 0.006 * h; };
    s.humidity = [](double h) { return 90 - 0.01 * h; };
    s.windNorth = [](double h) { return 0.003 * h; };
    s.windEast = [](double h) { return 0.004 * h; };
  }
  void Fill(TMeteoDataRecords& mdr, int count) {
    synth::SetStation(mdr, s);
    for (int i = 0; i < count; ++i) synth::Append(mdr, s, 150 + 10.0 * i, i);
  }
};

std::vector<int> Sources(const TSpecPointsRecords& list) {
  std::vector<int> out;
  for (const zpUniPacketForSpecPoint& p : list.Data) out.push_back(p.srcdindex);
  return out;
}

// A bend at height `at`: the slope turns from `before` to `after` per metre.
std::function<double(double)> Bent(double base, double before, double after, double at) {
  return
      [=](double h) { return h <= at ? base + before * h : base + before * at + after * (h - at); };
}

}  // namespace

TEST(SpecialPoints, StraightProfilesAndOneKinkPerList) {
  const TSpecPointTolerances tol;              // 0.1 °C, 1 %, 0.1 m/s, 0.1°
  const double kinkHeight = 150 + 10.0 * 120;  // record 120
  struct Case {
    const char* name;
    std::function<void(synth::TFlightShape&)> bend;
    int list;  // the group that gets the kink; -1 none
  } cases[] = {
      {"straight", [](synth::TFlightShape&) {}, -1},
      {"temperature",
       [&](synth::TFlightShape& s) { s.temperature = Bent(15, -0.006, 0.004, kinkHeight); },
       spgTemp},
      {"humidity", [&](synth::TFlightShape& s) { s.humidity = Bent(90, -0.01, -0.03, kinkHeight); },
       spgHumidity},
      // Growing speed of one direction, then the wind stops growing.
      {"wind speed",
       [&](synth::TFlightShape& s) {
         s.windNorth = Bent(0, 0.003, 0, kinkHeight);
         s.windEast = Bent(0, 0.004, 0, kinkHeight);
       },
       spgWindSpeed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Straight f;
    c.bend(f.s);
    TMeteoDataRecords mdr;
    f.Fill(mdr, 300);
    CheckForAutoSpecPoint(mdr, mdr.Count() - 1, tol);
    for (int g : {spgTemp, spgHumidity, spgWindSpeed, spgWindDir}) {
      SCOPED_TRACE(g);
      const TSpecPointsRecords& list = *mdr.pSpRecs(g);
      const std::vector<int> expected =
          g == c.list ? std::vector<int>{0, 120} : std::vector<int>{0};
      EXPECT_EQ(Sources(list), expected);
      EXPECT_EQ(list.currentindex, mdr.Count() - 1);
      EXPECT_EQ(list.lastindex, expected.back());
      // A point carries its record.
      for (const zpUniPacketForSpecPoint& p : list.Data)
        EXPECT_EQ(p.puni.HeightGeoid, mdr.Data[p.srcdindex].HeightGeoid);
    }
  }
}

TEST(SpecialPoints, ChoiceOfThePoint) {
  const auto values = [](std::initializer_list<double> temps) {
    std::vector<zpUniPacket> r;
    double h = 100;
    for (double t : temps) {
      zpUniPacket p = synth::Zeroed();
      p.HeightGeoid = h;
      h += 10;
      p.SRC.valTEMPgrad_radc = t;
      r.push_back(p);
    }
    return r;
  };
  struct Case {
    const char* name;
    std::vector<zpUniPacket> records;
    std::vector<int> points;
  } cases[] = {
      // Two records after the last point leave no candidate to weigh: the
      // record before the one that broke the line holds the change.
      {"spike in the middle of three", values({0, 5, 0}), {0, 1}},
      // A kink at record 4, found when record 5 is examined.
      {"kink", values({0, 1, 2, 3, 4, 3, 2, 1}), {0, 4}},
      // A kink followed by another: each holds one point.
      {"zigzag", values({0, 1, 2, 3, 4, 3, 2, 1, 0, 1, 2, 3, 4}), {0, 4, 8}},
      {"single record", values({7}), {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSpecPointsRecords list;
    ExtendSpecPoints(c.records, list, spgTemp, 0.1, static_cast<int>(c.records.size()) - 1);
    EXPECT_EQ(Sources(list), c.points);
  }

  // No records: nothing; a list only grows when it is extended further.
  TSpecPointsRecords none;
  ExtendSpecPoints({}, none, spgTemp, 0.1, 10);
  EXPECT_EQ(none.Count(), 0);
  const std::vector<zpUniPacket> r = values({0, 1, 2, 3, 4, 3, 2, 1, 0, 1, 2, 3, 4});
  TSpecPointsRecords list;
  ExtendSpecPoints(r, list, spgTemp, 0.1, 6);
  const std::vector<int> firstPart = Sources(list);
  ExtendSpecPoints(r, list, spgTemp, 0.1, 12);
  const std::vector<int> all = Sources(list);
  ASSERT_GE(all.size(), firstPart.size());
  EXPECT_TRUE(std::equal(firstPart.begin(), firstPart.end(), all.begin()));
  EXPECT_EQ(all, (std::vector<int>{0, 4, 8}));
}
