// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "flight/ProfileTropopause.h"
#include "syntheticflight/ProfileSyntheticFlight.h"

namespace {

// A climb in 5 m steps from 150 m to `top`, then (optionally) a descent to
// `bottom`, with the given temperature profile and the pressure integrated
// from 1000 hPa.
void Profile(TMeteoDataRecords& mdr, std::function<double(double)> temp, double top,
             double bottom = -1) {
  synth::TFlightShape s;
  s.temperature = std::move(temp);
  synth::SetStation(mdr, s);
  double t = 0;
  for (double h = 150; h <= top; h += 5) synth::Append(mdr, s, h, t++);
  for (double h = top - 20; bottom >= 0 && h >= bottom; h -= 20) synth::Append(mdr, s, h, t++);
}

int FirstAtOrBelow500hPa(const TMeteoDataRecords& mdr) {
  for (int i = 0; i < mdr.Count(); ++i)
    if (mdr.Data[i].valPressure <= 500) return i;
  return -1;
}

// -6.5 °C/km to 11 km, isothermal to 14 km, then `above` °C/km warming.
std::function<double(double)> Tropical(double above) {
  return [above](double h) {
    if (h <= 11000) return 15 - 0.0065 * h;
    if (h <= 14000) return -56.5;
    return -56.5 + above * (h - 14000) / 1000;
  };
}

// Two tropopauses: -6.5 °C/km to 11 km, isothermal to 14 km, cooling by
// 4.5 °C/km to 17 km, isothermal above.
double TwoTropopauses(double h) {
  if (h <= 11000) return 15 - 0.0065 * h;
  if (h <= 14000) return -56.5;
  if (h <= 17000) return -56.5 - 0.0045 * (h - 14000);
  return -70;
}

// The search walked record by record, as a plain reading of the rules: the
// reference for the searches that jump.
struct NaiveSearch {
  std::span<const zpUniPacket> r;
  int maxi;
  double H(int i) const { return r[i].HeightGeoid; }
  double T(int i) const { return r[i].SRC.valTEMPgrad_radc; }
  int FirstAbove(int i, double dh, bool strict) {
    for (int j = i + 1; j <= maxi; ++j) {
      if (strict ? H(j) > H(i) + dh : H(j) >= H(i) + dh) return j;
      if (j < maxi && H(j) > H(j + 1)) {
        maxi = j;
        return -1;
      }
    }
    return -1;
  }
  void End(TROPOPAUSE& tp) {
    const int b0 = FirstAbove(tp.indexfrom, 1800, false);
    if (b0 < 0) return;
    for (int b = b0; b <= maxi; ++b) {
      const int k = FirstAbove(b, 200, false);
      if (k >= 0 && TropoLapseRate(r[b], r[k]) > 2) {
        tp.indexto = k;
        tp.HeightTo = H(k);
        return;
      }
    }
  }
  TROPOPAUSE First(bool ignore) {
    for (int i = 0; i <= maxi; ++i) {
      if (!ignore && !(r[i].valPressure <= 500 && r[i].valPressure > 0)) continue;
      const int j = FirstAbove(i, 2000, false);
      if (j < 0 || !(std::fabs(T(i) - T(j)) < 4)) continue;
      TROPOPAUSE tp{true, H(i), H(j), i, j};
      End(tp);
      return tp;
    }
    return {};
  }
  TROPOPAUSE Second(const TROPOPAUSE& first) {
    for (int d = first.indexfrom; d < maxi; ++d)
      if (H(d) > H(d + 1)) {
        maxi = d;
        break;
      }
    const int s = FirstAbove(first.indexfrom, 2000, true);
    if (s < 0) return {};
    int b = -1;
    for (int i = s; i <= maxi; ++i) {
      const int j = FirstAbove(i, 1000, false);
      if (j >= 0 && TropoLapseRate(r[i], r[j]) > 3) b = std::max(b, j);
    }
    if (b < 0) return {};
    for (int j = b + 1; j <= maxi; ++j) {
      const int k = FirstAbove(j, 1000, false);
      if (k >= 0 && TropoLapseRate(r[j], r[k]) < 2) {
        TROPOPAUSE tp{true, H(j), H(k), j, k};
        End(tp);
        return tp;
      }
    }
    return {};
  }
};

void ExpectSame(const TROPOPAUSE& a, const TROPOPAUSE& b) {
  EXPECT_EQ(a.isFound, b.isFound);
  if (!a.isFound || !b.isFound) return;
  EXPECT_EQ(a.indexfrom, b.indexfrom);
  EXPECT_EQ(a.indexto, b.indexto);
  EXPECT_EQ(a.HeightFrom, b.HeightFrom);
  EXPECT_EQ(a.HeightTo, b.HeightTo);
}

}  // namespace

TEST(Tropopause, FirstFoundOrNot) {
  struct Case {
    const char* name;
    std::function<double(double)> temp;
    double top, bottom;
    bool found;
    double from, to;  // heights; from < 0: the first record at or above 500 hPa
  } cases[] = {
      {"isothermal from 5 km: the 500 hPa level",
       [](double h) { return 15 - 0.0065 * std::min(h, 5000.0); }, 9000, -1, true, -1, -1},
      {"standard atmosphere", synth::StandardTemperature, 13000, -1, true, 10385, 12385},
      // The upper end moves to the first 200 m layer over 2 °C/km above
      // 1800 m over the base: the warming that starts at 14 km.
      {"warming from 14 km", Tropical(3), 16000, -1, true, 10385, 14135},
      {"burst 1.5 km above 500 hPa", [](double) { return -20.0; }, 7000, 3000, false, 0, 0},
      {"lapse rate too steep", [](double h) { return 15 - 0.0065 * h; }, 16000, -1, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMeteoDataRecords mdr;
    Profile(mdr, c.temp, c.top, c.bottom);
    RefindTropopauses(mdr, -1);
    ASSERT_EQ(mdr.Tropopa1.isFound, c.found);
    if (!c.found) continue;
    const TROPOPAUSE& tp = mdr.Tropopa1;
    EXPECT_EQ(tp.HeightFrom, mdr.Data[tp.indexfrom].HeightGeoid);
    EXPECT_EQ(tp.HeightTo, mdr.Data[tp.indexto].HeightGeoid);
    if (c.from < 0) {
      EXPECT_EQ(tp.indexfrom, FirstAtOrBelow500hPa(mdr));
      EXPECT_EQ(tp.HeightTo, tp.HeightFrom + 2000);
    } else {
      EXPECT_EQ(tp.HeightFrom, c.from);
      EXPECT_EQ(tp.HeightTo, c.to);
    }
  }
}

TEST(Tropopause, PressureConditionAndRange) {
  TMeteoDataRecords mdr;
  Profile(
      mdr, [](double) { return -20.0; }, 9000);
  // Without any pressure no record lies on the pressure scale.
  for (zpUniPacket& p : mdr.Data) p.valPressure = 0;
  RefindTropopauses(mdr, -1);
  EXPECT_FALSE(mdr.Tropopa1.isFound);
  const TROPOPAUSE ignoring = FindTropopa1(mdr.Data, mdr.Count() - 1, true);
  EXPECT_TRUE(ignoring.isFound);
  EXPECT_EQ(ignoring.indexfrom, 0);

  // Only records 0..maxi are searched; -1 means all, other negatives none.
  TMeteoDataRecords standard;
  Profile(standard, synth::StandardTemperature, 13000);
  RefindTropopauses(standard, (12380 - 150) / 5);
  EXPECT_FALSE(standard.Tropopa1.isFound);
  RefindTropopauses(standard, -1);
  EXPECT_TRUE(standard.Tropopa1.isFound);
  RefindTropopauses(standard, -2);
  EXPECT_FALSE(standard.Tropopa1.isFound);
  EXPECT_EQ(standard.Tropopa1.HeightFrom, 0);
}

TEST(Tropopause, SecondIsFoundOnceAndKept) {
  TMeteoDataRecords mdr;
  Profile(mdr, TwoTropopauses, 22000);
  RefindTropopauses(mdr, -1);
  ASSERT_TRUE(mdr.Tropopa1.isFound);
  EXPECT_EQ(mdr.Tropopa1.HeightFrom, 10385);
  // The highest top of a 1 km layer over 3 °C/km is 17 330 m (from 16 330 m,
  // 670 m of it in the cooling); the first record above it with a 1 km
  // layer under 2 °C/km is the second base.
  ASSERT_TRUE(mdr.Tropopa2.isFound);
  EXPECT_EQ(mdr.Tropopa2.HeightFrom, 17335);
  EXPECT_EQ(mdr.Tropopa2.HeightTo, 18335);

  // Once found, the second stays while the first is searched again.
  const TROPOPAUSE second = mdr.Tropopa2;
  for (zpUniPacket& p : mdr.Data)
    p.SRC.valTEMPgrad_radc = synth::StandardTemperature(p.HeightGeoid);
  RefindTropopauses(mdr, -1);
  ExpectSame(mdr.Tropopa2, second);
  mdr.Zero();
  EXPECT_FALSE(mdr.Tropopa2.isFound);

  // No second without a first, nor in a stratosphere without a steep layer.
  TMeteoDataRecords plain;
  Profile(plain, Tropical(0), 22000);
  RefindTropopauses(plain, -1);
  EXPECT_TRUE(plain.Tropopa1.isFound);
  EXPECT_FALSE(plain.Tropopa2.isFound);
  EXPECT_FALSE(FindTropopa2(plain.Data, plain.Count() - 1, TROPOPAUSE{}).isFound);
}

// The searches jump through the ascent by binary search; on random profiles
// with dips and bursts they must give what a record-by-record walk gives.
TEST(Tropopause, SameAsRecordByRecordWalk) {
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<double> u(0, 1);
  int found1 = 0, found2 = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::vector<zpUniPacket> r;
    double h = 150, t = 15, p = 1000, lapse = 6.5;
    const int n = 800 + static_cast<int>(u(rng) * 3000);
    for (int i = 0; i < n; ++i) {
      zpUniPacket q = synth::Zeroed();
      q.HeightGeoid = h;
      q.SRC.valTEMPgrad_radc = t;
      q.valPressure = p;
      r.push_back(q);
      double dh = 2 + u(rng) * 30;
      if (u(rng) < 0.004) dh = -u(rng) * 200;  // a dip or the burst
      if (u(rng) < 0.01) lapse = u(rng) < 0.5 ? u(rng) * 1.5 : 2 + u(rng) * 6;
      h += dh;
      t -= lapse * dh / 1000;
      p *= std::exp(-dh / 7400);
    }
    const int maxi = static_cast<int>(u(rng) * n);
    for (bool ignore : {false, true}) {
      const TROPOPAUSE fast = FindTropopa1(r, maxi, ignore);
      const TROPOPAUSE slow = NaiveSearch{r, std::min(maxi, n - 1)}.First(ignore);
      ExpectSame(fast, slow);
      if (!fast.isFound) continue;
      ++found1;
      const TROPOPAUSE fast2 = FindTropopa2(r, maxi, fast);
      ExpectSame(fast2, NaiveSearch{r, std::min(maxi, n - 1)}.Second(slow));
      if (fast2.isFound) ++found2;
    }
  }
  // The sweep exercised both searches.
  EXPECT_GT(found1, 50);
  EXPECT_GT(found2, 5);
}
