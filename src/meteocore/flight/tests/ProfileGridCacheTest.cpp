// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "flight/ProfileGridCache.h"
#include "flight/ProfileHeightSteps.h"
#include "flight/WindLayerPerformer.h"
#include "syntheticflight/ProfileSyntheticFlight.h"

namespace {

bool SameRecord(const zpUniPacket& a, const zpUniPacket& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

void ExpectSameGrid(const TMeteoDataRecords& a, const TMeteoDataRecords& b) {
  ASSERT_EQ(a.Count(), b.Count());
  for (int i = 0; i < a.Count(); ++i)
    ASSERT_TRUE(SameRecord(a.Data[i], b.Data[i])) << "record " << i;
  EXPECT_EQ(a.PrevIndex, b.PrevIndex);
  EXPECT_EQ(a.CurrentHeight, b.CurrentHeight);
  for (auto tp : {&TMeteoDataRecords::Tropopa1, &TMeteoDataRecords::Tropopa2}) {
    EXPECT_EQ((a.*tp).isFound, (b.*tp).isFound);
    EXPECT_EQ((a.*tp).indexfrom, (b.*tp).indexfrom);
    EXPECT_EQ((a.*tp).indexto, (b.*tp).indexto);
    EXPECT_EQ((a.*tp).HeightFrom, (b.*tp).HeightFrom);
    EXPECT_EQ((a.*tp).HeightTo, (b.*tp).HeightTo);
  }
  for (auto l : {&TMeteoDataRecords::SpecPointsT, &TMeteoDataRecords::SpecPointsH,
                 &TMeteoDataRecords::SpecPointsS, &TMeteoDataRecords::SpecPointsD}) {
    const TSpecPointsRecords& x = a.*l;
    const TSpecPointsRecords& y = b.*l;
    ASSERT_EQ(x.Count(), y.Count());
    EXPECT_EQ(x.lastindex, y.lastindex);
    EXPECT_EQ(x.currentindex, y.currentindex);
    for (int i = 0; i < x.Count(); ++i) {
      EXPECT_EQ(x.Data[i].srcdindex, y.Data[i].srcdindex);
      EXPECT_TRUE(SameRecord(x.Data[i].puni, y.Data[i].puni));
    }
  }
  EXPECT_TRUE(SameRecord(a.FStation, b.FStation));
}

}  // namespace

// A long flight collected packet by packet, the grid rebuilt after each one
// with and without the cache, while the flight changes as it does under the
// collector: the track smoothing moves the last records, the geoid model
// corrects old ones late, the operator edits tolerances, station, wind
// tables and the fall switch, the window edits the grid's special points,
// and the sonde bursts and falls. Both grids must be the same byte for byte
// after every packet.
TEST(ProfileGridCache, SameGridAsAPlainRebuildOverALongFlight) {
  synth::TFlightShape shape;
  shape.climb = 9;
  // Some structure for the special points: waves on every profile.
  shape.temperature = [](double h) {
    return synth::StandardTemperature(h) + 0.8 * std::sin(h / 700);
  };
  shape.humidity = [](double h) { return 60 + 25 * std::sin(h / 1300); };
  shape.windNorth = [](double h) { return 5 + 4 * std::sin(h / 2100); };
  shape.windEast = [](double h) { return 3 + 6 * std::cos(h / 1700); };

  TMeteoDataRecords data, plain, cached;
  THdataParamsRecords steps;
  steps.SetSteps(DefaultHeightSteps());
  TWindLayerPerformer wind(nullptr);
  THDataSettings settings;
  settings.SettledOnly = true;
  settings.Wind = &wind;
  settings.Tolerances = {0.3, 3, 0.5, 4};
  TProfileGridCache cache;
  synth::SetStation(data, shape);

  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0, 0.3);
  std::uniform_int_distribution<int> pick(0, 1 << 30);
  const int packets = 3600;
  const int burst = 3000;
  long long reused = 0, made = 0;
  double h = shape.ground;
  for (int i = 0; i < packets; ++i) {
    SCOPED_TRACE(i);
    h += i < burst ? shape.climb : -25;
    synth::Append(data, shape, h, i);
    const int n = data.Count();
    // The smoothing window: positions of the last 54 records move, the
    // navigation values of the last 28 are recomputed.
    for (int k = std::max(0, n - 54); k < n; ++k) {
      zpUniPacket& p = data.Data[k];
      p.filtECEF_X_m += noise(rng) * 0.01;
      if (k >= n - 28) {
        p.HeightGeoid += noise(rng) * 0.05;
        p.SRC.valTEMPgrad_radc += noise(rng) * 0.01;
      }
    }
    if (i % 97 == 50 && n > 100)
      data.Data[pick(rng) % (n - 60)].HeightGeoid -= 0.7;  // late geoid height
    // The operator's edits; each is followed by a compared rebuild.
    const int events[] = {900, 1300, 1700, 2100, 2400, 2950, 3300};
    if (i == events[0]) settings.Tolerances.Temp = 0.2;
    if (i == events[1]) data.FStation.valPressure = 990;
    if (i == events[2]) {
      TSafeLock lock(wind.Prognoz.cs, kLockIdWindPrognoz);
      wind.Prognoz.data[3].MaxValue = 12;
    }
    if (i == events[3]) steps.SetSteps({{3000, 20}, {40000, 200}});
    if (i == events[4]) settings.SettledOnly = false;
    if (i == events[5]) settings.UseFallData = true;
    if (i == events[6]) data.DelElem(400);

    RecalcHData(data, cached, steps, true, settings, &cache);
    reused += cache.ReusedLevels();
    made += cache.MadeLevels();
    // The plain rebuild is the slow side: compared every fourth packet (the
    // cache works on every one), at the start and after every edit.
    bool compare = i < 200 || i % 4 == 0 || i == packets - 1;
    for (int e : events) compare = compare || i == e || i == e + 1;
    if (!compare) continue;
    RecalcHData(data, plain, steps, true, settings);
    ExpectSameGrid(plain, cached);
    if (HasFatalFailure() || HasNonfatalFailure()) return;

    // What the window does with the grid between packets; the next packet
    // is compared.
    if (i % 212 == 0 && cached.SpecPointsT.Count() > 1) cached.SpecPointsT.Data.pop_back();
    if (i % 156 == 0 && cached.Count() > 10) cached.Data[5].Vlimit = 99;
    if (i % 212 == 0 || i % 156 == 0) {
      RecalcHData(data, cached, steps, true, settings, &cache);
      ExpectSameGrid(plain, cached);
    }
  }
  EXPECT_GT(plain.Count(), 300);
  EXPECT_TRUE(plain.Tropopa1.isFound);
  EXPECT_GT(plain.SpecPointsT.Count(), 10);
  // Nearly every level is taken over from the rebuild before.
  EXPECT_GT(reused, 20 * made);
}

TEST(ProfileGridCache, ContinuedGridAndClear) {
  synth::TFlightShape shape;
  TMeteoDataRecords data, plain, cached;
  THdataParamsRecords steps;
  steps.SetSteps(DefaultHeightSteps());
  THDataSettings settings;
  TProfileGridCache cache;
  synth::Ascent(data, shape, 400);
  RecalcHData(data, cached, steps, true, settings, &cache);
  EXPECT_EQ(cache.ReusedLevels(), 0);
  for (int i = 400; i < 500; ++i) synth::Append(data, shape, shape.ground + 5.0 * i, i);
  // The continued grid appends without the cache; the next full rebuild
  // still equals a plain one.
  RecalcHData(data, cached, steps, false, settings, &cache);
  RecalcHData(data, cached, steps, true, settings, &cache);
  RecalcHData(data, plain, steps, true, settings);
  ExpectSameGrid(plain, cached);
  EXPECT_GT(cache.ReusedLevels(), 150);
  cache.Clear();
  RecalcHData(data, cached, steps, true, settings, &cache);
  EXPECT_EQ(cache.ReusedLevels(), 0);
  ExpectSameGrid(plain, cached);
}
