// SPDX-License-Identifier: GPL-3.0-or-later
#include "flight/ProfileSpecialPoints.h"

#include <algorithm>
#include <cmath>

namespace {

// Preference for candidates near the record that broke the line: a candidate
// m records before it replaces the best one so far only when its deviation is
// below best × 0.91 / ((k - m) / 7.7 + 0.87012987...); the divisor is 1 for
// the record just before k.
constexpr double kNearGain = 0.91;
constexpr double kNearScale = 7.7;
constexpr double kNearOffset = 0.8701298701298701;

// The straight line of one group's value over height from record `from` to
// record `to`.
class TSpLine {
 public:
  TSpLine(std::span<const zpUniPacket> r, int group, int from, int to)
      : r_(r), group_(group), w_(Value(from)), g_(Height(from)) {
    const double dv = Value(to) - w_;
    slope_ = dv == 0 ? kSpecPointFlatSlope : (Height(to) - g_) / dv;
    if (slope_ == 0) slope_ = kSpecPointZeroSlope;
  }
  double Value(int i) const {
    return TMeteoDataRecords::GetSPRDataRecord(r_[static_cast<std::size_t>(i)], group_);
  }
  double Height(int i) const { return r_[static_cast<std::size_t>(i)].HeightGeoid; }
  // How far record l lies from the line, in units of the value.
  double Deviation(int l) const { return std::fabs(Value(l) - (w_ + (Height(l) - g_) / slope_)); }

 private:
  std::span<const zpUniPacket> r_;
  int group_;
  double w_, g_;
  double slope_ = 0;
};

bool LeavesLine(std::span<const zpUniPacket> r, int group, int last, int k, double tolerance) {
  const TSpLine line(r, group, last, k);
  for (int l = last + 1; l < k; ++l)
    if (line.Deviation(l) > tolerance) return true;
  return false;
}

double RmsDeviation(std::span<const zpUniPacket> r, int group, int last, int m) {
  const TSpLine line(r, group, last, m);
  double sum = 0;
  for (int l = last + 1; l <= m; ++l) sum += line.Deviation(l) * line.Deviation(l);
  return std::sqrt(sum / (m - last));
}

// The new point when the line from `last` to k no longer fits.
int ChoosePoint(std::span<const zpUniPacket> r, int group, int last, int k) {
  if (last >= k - 1) return k;
  const double lastHeight = r[static_cast<std::size_t>(last)].HeightGeoid;
  const int lowest = std::max(k - (k - last) / 2, last + 2);
  int best = -1;
  double bestRms = 0;
  for (int m = k - 1; m >= lowest; --m) {
    if (r[static_cast<std::size_t>(m)].HeightGeoid == lastHeight) continue;
    const double rms = RmsDeviation(r, group, last, m);
    if (best < 0 || rms < bestRms * kNearGain / ((k - m) / kNearScale + kNearOffset)) {
      best = m;
      bestRms = rms;
    }
  }
  // No candidate (k is two records after the last point, or every candidate
  // lies at the last point's height): the record just before k, the last
  // one the line still reached, holds the change.
  return best >= 0 ? best : k - 1;
}

}  // namespace

double TSpecPointTolerances::ForGroup(int group) const {
  switch (group) {
    case spgTemp:
      return Temp;
    case spgHumidity:
      return Hymi;
    case spgWindSpeed:
      return WindSpeed;
    case spgWindDir:
      return WindDirection;
    default:
      return 0;
  }
}

void ExtendSpecPoints(std::span<const zpUniPacket> records, TSpecPointsRecords& list, int group,
                      double tolerance, int maxindex) {
  if (records.empty()) return;
  maxindex = std::min(maxindex, static_cast<int>(records.size()) - 1);
  if (list.Count() == 0) {
    list.Add(records[0], 0);
    list.lastindex = 0;
    list.currentindex = 1;
  }
  for (int k = std::max(list.currentindex, 1); k <= maxindex; ++k)
    SpecPointStep(records, list, group, tolerance, k);
}

bool SpecPointStep(std::span<const zpUniPacket> records, TSpecPointsRecords& list, int group,
                   double tolerance, int k) {
  list.currentindex = k;
  const int last = list.lastindex;
  if (k < 1 || k >= static_cast<int>(records.size()) || last < 0 || last >= k) return false;
  if (!LeavesLine(records, group, last, k, tolerance)) return false;
  const int m = ChoosePoint(records, group, last, k);
  list.Add(records[static_cast<std::size_t>(m)], m);
  list.lastindex = m;
  return true;
}

void CheckForAutoSpecPoint(TMeteoDataRecords& mdr, int maxindex, const TSpecPointTolerances& tol) {
  TSafeLock lock(mdr.RecordLock());
  const std::span<const zpUniPacket> records(mdr.Data);
  for (int group : {spgTemp, spgHumidity, spgWindSpeed, spgWindDir})
    ExtendSpecPoints(records, *mdr.pSpRecs(group), group, tol.ForGroup(group), maxindex);
}
