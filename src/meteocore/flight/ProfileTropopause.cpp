// SPDX-License-Identifier: GPL-3.0-or-later
#include "flight/ProfileTropopause.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The searches over one record range. Every search walks upwards from a
// record and stops at the first descent it meets, which then also becomes
// the end of the range for the searches that follow (maxi). The walk itself
// is a binary search: between a record and the next descent the heights do
// not decrease, so "the first record at least dh above" is found in
// O(log n) rather than record by record. This keeps the per-packet search
// over a long flight cheap.
class TTropoSearch {
 public:
  TTropoSearch(std::span<const zpUniPacket> records, int maxi) : r_(records) {
    maxi_ = std::min(maxi, static_cast<int>(records.size()) - 1);
    if (maxi_ < 0) return;
    // The two values every search reads, side by side: one pass over the
    // 951-byte records instead of one per search. (The pressure is read
    // only for the candidates of the first tropopause.)
    const std::size_t n = Idx(maxi_) + 1;
    h_.resize(n);
    t_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      h_[i] = records[i].HeightGeoid;
      t_[i] = records[i].SRC.valTEMPgrad_radc;
    }
    nextBreak_.assign(n, kNone);
    for (int d = maxi_ - 1; d >= 0; --d)
      nextBreak_[Idx(d)] = Breaks(d) ? d : nextBreak_[Idx(d + 1)];
  }

  int maxi() const { return maxi_; }
  double H(int i) const { return h_[Idx(i)]; }
  double T(int i) const { return t_[Idx(i)]; }
  double P(int i) const { return r_[Idx(i)].valPressure; }
  bool Usable(int i) const { return std::isfinite(H(i)) && std::isfinite(T(i)); }
  // The same value as TropoLapseRate of the two records.
  double Lapse(int a, int b) const {
    const double dh = std::fabs(H(b) - H(a));
    if (!(dh > 0)) return 0;
    return std::fabs(T(a) - T(b)) / dh * 1000.0;
  }

  // The first record j above i (j <= maxi) with H(j) >= H(i) + dh (> when
  // strict). Meeting a descent first ends the walk: -1, and maxi becomes the
  // record before the descent. -1 also when the range ends first.
  int FirstAbove(int i, double dh, bool strict) {
    if (i < 0 || i + 1 > maxi_ || !Usable(i + 1)) return -1;
    const double target = H(i) + dh;
    const int d = nextBreak_[Idx(i + 1)];
    const bool breaks = d != kNone && d + 1 <= maxi_;
    const int end = breaks ? d : maxi_;
    int lo = i + 1, hi = end + 1;
    while (lo < hi) {
      const int mid = lo + (hi - lo) / 2;
      const bool reached = strict ? H(mid) > target : H(mid) >= target;
      if (reached)
        hi = mid;
      else
        lo = mid + 1;
    }
    if (lo <= end) return lo;
    if (breaks) maxi_ = d;
    return -1;
  }

  TROPOPAUSE First(bool ignore500hPa) {
    for (int i = 0; i <= maxi_; ++i) {
      if (!Usable(i)) continue;
      // A record without pressure (0 or less) has no place on the pressure
      // scale: it is not "at or above 500 hPa".
      if (!ignore500hPa && !(P(i) <= kTropoMaxPressure && P(i) > 0)) continue;
      const int j = FirstAbove(i, kTropoLayer, false);
      if (j < 0 || !(std::fabs(T(i) - T(j)) < kTropoMaxTempDiff)) continue;
      TROPOPAUSE tp{true, H(i), H(j), i, j};
      RefineEnd(tp);
      return tp;
    }
    return {};
  }

  void RefineEnd(TROPOPAUSE& tp) {
    const int b0 = FirstAbove(tp.indexfrom, kTropoEndStart, false);
    if (b0 < 0) return;
    for (int b = b0; b <= maxi_; ++b) {
      if (!Usable(b)) continue;
      const int k = FirstAbove(b, kTropoEndLayer, false);
      if (k >= 0 && Lapse(b, k) > kTropoEndLapse) {
        tp.indexto = k;
        tp.HeightTo = H(k);
        return;
      }
    }
  }

  TROPOPAUSE Second(const TROPOPAUSE& first) {
    if (!first.isFound || first.indexfrom < 0 || first.indexfrom > maxi_) return {};
    // Nothing above the first descent over the first tropopause is used.
    // Below it the heights do not decrease, so the record 1000 m above a
    // record moves up with it: both walks below keep one pointer (what
    // FirstAbove would find, without its binary search per record).
    const int d = nextBreak_[Idx(first.indexfrom)];
    if (d != kNone && d < maxi_) maxi_ = d;

    const int s = FirstAbove(first.indexfrom, kTropo2Gap, true);
    if (s < 0) return {};
    int b = -1;
    for (int i = s, j = s + 1; i <= maxi_; ++i) {
      j = UpTo(std::max(j, i + 1), H(i) + kTropo2Layer);
      if (j > maxi_) break;  // no record that high: nor for the records above i
      if (Lapse(i, j) > kTropo2UnstableLapse) b = std::max(b, j);
    }
    if (b < 0) return {};
    for (int j = b + 1, k = b + 2; j <= maxi_; ++j) {
      k = UpTo(std::max(k, j + 1), H(j) + kTropo2Layer);
      if (k > maxi_) break;
      if (Lapse(j, k) < kTropo2BaseLapse) {
        TROPOPAUSE tp{true, H(j), H(k), j, k};
        RefineEnd(tp);
        return tp;
      }
    }
    return {};
  }

 private:
  static constexpr int kNone = -1;
  static std::size_t Idx(int i) { return static_cast<std::size_t>(i); }
  // From record `from` on, the first record at least `target` high; maxi + 1
  // when there is none. Only for a stretch where heights do not decrease.
  int UpTo(int from, double target) const {
    int j = from;
    while (j <= maxi_ && !(H(j) >= target)) ++j;
    return j;
  }
  // Record d + 1 cannot follow record d on the ascent.
  bool Breaks(int d) const { return !Usable(d + 1) || H(d) > H(d + 1); }

  std::span<const zpUniPacket> r_;
  int maxi_ = -1;
  std::vector<double> h_, t_;
  // For each record j: the first d >= j at which the ascent breaks, kNone
  // when it does not up to the end of the range.
  std::vector<int> nextBreak_;
};

}  // namespace

double TropoLapseRate(const zpUniPacket& a, const zpUniPacket& b) {
  const double dh = std::fabs(b.HeightGeoid - a.HeightGeoid);
  if (!(dh > 0)) return 0;
  return std::fabs(a.SRC.valTEMPgrad_radc - b.SRC.valTEMPgrad_radc) / dh * 1000.0;
}

TROPOPAUSE FindTropopa1(std::span<const zpUniPacket> records, int maxi, bool ignore500hPa) {
  TTropoSearch s(records, maxi);
  return s.First(ignore500hPa);
}

void findtropapaend(std::span<const zpUniPacket> records, int maxi, TROPOPAUSE& tp) {
  TTropoSearch s(records, maxi);
  if (tp.indexfrom < 0 || tp.indexfrom > s.maxi()) return;
  s.RefineEnd(tp);
}

TROPOPAUSE FindTropopa2(std::span<const zpUniPacket> records, int maxi, const TROPOPAUSE& first) {
  TTropoSearch s(records, maxi);
  return s.Second(first);
}

void RefindTropopauses(TMeteoDataRecords& mdr, int maxi) {
  TSafeLock lock(mdr.RecordLock());
  if (maxi == -1) maxi = mdr.Count() - 1;
  mdr.Tropopa1 = {};
  if (maxi < 0) return;
  TTropoSearch s(std::span<const zpUniPacket>(mdr.Data), maxi);
  mdr.Tropopa1 = s.First(false);
  if (!mdr.Tropopa2.isFound && mdr.Tropopa1.isFound) mdr.Tropopa2 = s.Second(mdr.Tropopa1);
}
