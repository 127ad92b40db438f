// SPDX-License-Identifier: GPL-3.0-or-later
#include "flight/WindLayerPerformer.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "core/Options.h"
#include "core/SafeLocks.h"
#include "core/WorkingLog.h"
#include "flight/MeteoDataRecords.h"
#include "flight/MeteoMath.h"

namespace {

// Table sizes when the options hold none (or a count of 0 or less).
constexpr int kDefaultLimitRows = 21;
constexpr int kDefaultSectors = 8;
constexpr int kDefaultGradRows = 20;
// Default shear layers in metres, used when the options give no layer count; dhCount() is then 4.
constexpr double kDefaultGradLayers[] = {500, 1000, 2000, 3000};
constexpr int kDefaultPrognozPoints = 21;
constexpr double kDefaultRowStep = 1000;  // m, a row whose height reads as 0
constexpr double kGradRowStep = 500;      // m, fixed height step of the shear rows

std::string Key(const char* suffix) {
  return std::string(TWindLayerPerformer::kClassName) + suffix;
}

// For example, RowKey(".WindLimitH.index", 3, "lim2") gives kClassName followed by
// ".WindLimitH.index3.lim2".
std::string RowKey(const char* table, int i, const std::string& tail) {
  return Key(table) + std::to_string(i) + "." + tail;
}

// Linear interpolation of column `col` between the two rows with
// Height(i-1) < h <= Height(i); 0 outside the rows or without that column.
double RowLimitAt(const std::vector<TWindLimiterOnSpeedRecord>& rows, double h, int col) {
  // A negative column, such as the -1 that GetWindLimitByAngle passes when no sector matched,
  // gives 0.
  if (col < 0) return 0;
  for (size_t i = 1; i < rows.size(); ++i) {
    const auto& lo = rows[i - 1];
    const auto& hi = rows[i];
    // The lower bound is strict and the first matching pair wins. With rows at 0 and 1000 m, h = 0
    // matches no pair and gives 0, while h = 500 gives the midpoint of the two limits.
    if (lo.Height < h && h <= hi.Height) {
      const size_t c = static_cast<size_t>(col);
      if (c >= lo.Limits.size() || c >= hi.Limits.size()) return 0;
      return LinearInterpolation(lo.Height, hi.Height, lo.Limits[c], hi.Limits[c], h);
    }
  }
  return 0;
}

}  // namespace

// With a null options pointer each table gets its defaults. Only exceptions from the shear table
// are caught and reported; an exception from the other two leaves the constructor.
TWindLayerPerformer::TWindLayerPerformer(TOptions* options) : FOptions(options) {
  RemakeLimitsTable();
  try {
    RemakeGradTable();
  } catch (const std::exception& e) {
    ZM_ASSERT_MSG(std::string("Wind shear limits not read: ") + e.what());
  }
  RemakePrognozLine();
}

TWindLayerPerformer::~TWindLayerPerformer() = default;

// Sectors are centred on multiples of 360/n degrees. n = 8 gives width 45: sector 0 runs from
// -22.5 to 22.5, sector 1 from 22.5 to 67.5, and so on. A count below 1 becomes 1.
std::vector<TLimitAngles> TWindLayerPerformer::MakeSectors(int n) {
  n = std::max(n, 1);
  std::vector<TLimitAngles> out(static_cast<size_t>(n));
  const double width = 360.0 / n;
  for (int j = 0; j < n; ++j) {
    out[j].angFrom = width * j - 180.0 / n;
    out[j].angTo = width * j + 180.0 / n;
  }
  return out;
}

void TWindLayerPerformer::RemakeLimitsTable() {
  TSafeLock lock(Limits.cs, kLockIdWindLimits);
  int rows = FOptions ? FOptions->Getinteger(Key(".WindLimitHC"), 0) : 0;
  int sectors = FOptions ? FOptions->Getinteger(Key(".WindLimitWC"), 0) : 0;
  if (rows <= 0) rows = kDefaultLimitRows;
  if (sectors <= 0) sectors = kDefaultSectors;

  Limits.Angles = MakeSectors(sectors);
  Limits.Records.assign(static_cast<size_t>(rows), {});
  for (int i = 0; i < rows; ++i) {
    auto& r = Limits.Records[i];
    r.Height = FOptions ? FOptions->getflo(RowKey(".WindLimitH.index", i, "h")) : 0;
    // A stored height of 0 counts as unset and becomes i * 1000 m, so row 0 is 0 either way.
    if (r.Height == 0) r.Height = i * kDefaultRowStep;
    r.LimitsCount = sectors;
    r.Limits.assign(static_cast<size_t>(sectors), 0.0);
    // Without options every limit stays 0, which WindIsOutlimit_radian treats as no limit.
    for (int j = 0; FOptions && j < sectors; ++j)
      r.Limits[j] = FOptions->getflo(RowKey(".WindLimitH.index", i, "lim" + std::to_string(j)));
  }
}

void TWindLayerPerformer::RemakeGradTable() {
  TSafeLock lock(MaxGrad.cs, kLockIdWindGradLimits);
  int rows = FOptions ? FOptions->Getinteger(Key(".GradHeightCount"), 0) : 0;
  int layers = FOptions ? FOptions->Getinteger(Key(".GradDeltaHeight"), 0) : 0;
  if (rows <= 0) rows = kDefaultGradRows;

  // The else branch reads FOptions without a null check; layers can only be positive when the
  // count came from non-null options.
  if (layers <= 0) {
    MaxGrad.dHeights.assign(std::begin(kDefaultGradLayers), std::end(kDefaultGradLayers));
  } else {
    // Clamped to kMaxWindGradLayers, the same bound that ResaveGradTable and
    // RecalcGradientsForArray apply.
    layers = std::min(layers, kMaxWindGradLayers);
    MaxGrad.dHeights.assign(static_cast<size_t>(layers), 0.0);
    for (int j = 0; j < layers; ++j)
      MaxGrad.dHeights[j] = FOptions->getflo(Key(".hdeight") + std::to_string(j));
  }
  // Re-read from dHeights so the default branch's four layers are counted too.
  layers = MaxGrad.dhCount();

  MaxGrad.Records.assign(static_cast<size_t>(rows), {});
  for (int i = 0; i < rows; ++i) {
    auto& r = MaxGrad.Records[i];
    // Shear row heights are not read from the options: row i always sits at i * 500 m.
    r.Height = i * kGradRowStep;
    r.LimitsCount = layers;
    r.Limits.assign(static_cast<size_t>(layers), 0.0);
    for (int j = 0; FOptions && j < layers; ++j)
      r.Limits[j] = FOptions->getflo(RowKey(".GradLimitH.index", i, "lim" + std::to_string(j)));
  }
}

void TWindLayerPerformer::RemakePrognozLine() {
  TSafeLock lock(Prognoz.cs, kLockIdWindPrognoz);
  // Prognoz keys carry no class-name prefix, unlike the keys of the two limit tables.
  int points = FOptions ? FOptions->Getinteger("prognoz.count", 0) : 0;
  if (points <= 0) points = kDefaultPrognozPoints;
  Prognoz.data.assign(static_cast<size_t>(points), {});
  for (int i = 0; i < points; ++i) {
    auto& p = Prognoz.data[i];
    const std::string n = std::to_string(i);
    p.Height = FOptions ? FOptions->getflo("prognoz.height" + n) : 0;
    if (p.Height == 0) p.Height = i * kDefaultRowStep;
    p.MaxValue = FOptions ? FOptions->getflo("prognoz.value" + n) : 0;
  }
}

void TWindLayerPerformer::ResaveLimitsTable() {
  if (!FOptions) return;
  TSafeLock lock(Limits.cs, kLockIdWindLimits);
  FOptions->setint(Key(".WindLimitHC"), Limits.Count());
  FOptions->setint(Key(".WindLimitWC"), Limits.ACount());
  for (int i = 0; i < Limits.Count(); ++i) {
    const auto& r = Limits.Records[i];
    FOptions->setflo(RowKey(".WindLimitH.index", i, "h"), r.Height);
    for (int j = 0; j < Limits.ACount(); ++j) {
      // A row shorter than the sector count writes 0 for its missing columns, so the saved table
      // always has Count() by ACount() entries.
      const double v = static_cast<size_t>(j) < r.Limits.size() ? r.Limits[j] : 0.0;
      FOptions->setflo(RowKey(".WindLimitH.index", i, "lim" + std::to_string(j)), v);
    }
  }
}

void TWindLayerPerformer::ResaveGradTable() {
  if (!FOptions) return;
  TSafeLock lock(MaxGrad.cs, kLockIdWindGradLimits);
  // Clamped as on reading, so the saved layer count reads back unchanged.
  const int layers = std::min(MaxGrad.dhCount(), kMaxWindGradLayers);
  FOptions->setint(Key(".GradHeightCount"), MaxGrad.Count());
  FOptions->setint(Key(".GradDeltaHeight"), layers);
  for (int j = 0; j < layers; ++j)
    FOptions->setflo(Key(".hdeight") + std::to_string(j), MaxGrad.dHeights[j]);
  for (int i = 0; i < MaxGrad.Count(); ++i) {
    const auto& r = MaxGrad.Records[i];
    FOptions->setflo(RowKey(".GradLimitH.index", i, "h"), i * kGradRowStep);
    for (int j = 0; j < layers; ++j) {
      const double v = static_cast<size_t>(j) < r.Limits.size() ? r.Limits[j] : 0.0;
      FOptions->setflo(RowKey(".GradLimitH.index", i, "lim" + std::to_string(j)), v);
    }
  }
}

void TWindLayerPerformer::ResavePrognozLine() {
  if (!FOptions) return;
  TSafeLock lock(Prognoz.cs, kLockIdWindPrognoz);
  FOptions->setint("prognoz.count", Prognoz.count());
  for (int i = 0; i < Prognoz.count(); ++i) {
    const std::string n = std::to_string(i);
    FOptions->setflo("prognoz.height" + n, Prognoz.data[i].Height);
    FOptions->setflo("prognoz.value" + n, Prognoz.data[i].MaxValue);
  }
}

double TWindLayerPerformer::GetWindLimitByAngle(double Height, double Angle) {
  TSafeLock lock(Limits.cs, kLockIdWindLimits);
  // Angle arrives in radians while the sectors are in degrees; the first sector whose bounds
  // contain the angle is used.
  const double deg = Angle / kDesignPi * 180.0;
  int sector = -1;
  for (int j = 0; j < Limits.ACount(); ++j) {
    if (InDirectionBoundsGrad(deg, Limits.Angles[j].angFrom, Limits.Angles[j].angTo)) {
      sector = j;
      break;
    }
  }
  return RowLimitAt(Limits.Records, Height, sector);
}

bool TWindLayerPerformer::WindIsOutlimit_radian(double Height, double Velocity, double Angle) {
  const double limit = GetWindLimitByAngle(Height, Angle);
  // A limit of 0, from an unset table or from no matching sector, never flags; otherwise the speed
  // must strictly exceed the limit.
  return limit > 0 && limit < Velocity;
}

double TWindLayerPerformer::GetWindLimitByHeight(double Height, int index) {
  TSafeLock lock(MaxGrad.cs, kLockIdWindGradLimits);
  return RowLimitAt(MaxGrad.Records, Height, index);
}

double TWindLayerPerformer::GetPrognozValue(double Height) {
  TSafeLock lock(Prognoz.cs, kLockIdWindPrognoz);
  const auto& d = Prognoz.data;
  // Both bounds are inclusive. With heights 0, 1000 and 2000, Height 1000 is taken from the pair
  // 1000–2000.
  for (size_t i = d.size(); i-- > 1;) {  // the last enclosing pair counts
    if (d[i - 1].Height <= Height && Height <= d[i].Height)
      return LinearInterpolation(d[i - 1].Height, d[i].Height, d[i - 1].MaxValue, d[i].MaxValue,
                                 Height);
  }
  // Heights below the first point or above the last give 0.
  return 0;
}

void TWindLayerPerformer::RecalcWindLimit(zpUniPacket& puni) {
  // The three values come from separate locked calls, not from one read under a single lock.
  puni.Voutlimit = WindIsOutlimit_radian(puni.HeightGeoid, puni.Vwind, puni.VaRad);
  puni.Vlimit = GetWindLimitByAngle(puni.HeightGeoid, puni.VaRad);
  puni.WindPrognoz = GetPrognozValue(puni.HeightGeoid);
}

void TWindLayerPerformer::RecalcWindLimitToAll(TMeteoDataRecords& Data, TMeteoDataRecords& HData) {
  for (TMeteoDataRecords* mdr : {&Data, &HData}) {
    // Each record set is locked in turn, and RecalcWindLimit takes the limit and prognoz locks
    // while that lock is held.
    TSafeLock lock(mdr->RecordLock());
    for (auto& puni : mdr->Data) RecalcWindLimit(puni);
  }
}

void TWindLayerPerformer::RecalcGradientsForArray(std::span<zpUniPacket> Arr, int From, int count) {
  const int size = static_cast<int>(Arr.size());
  const int first = std::max(From, 0);
  // The end is computed in 64 bits so From + count cannot overflow. With From 5, count 10 and 8
  // packets, the range is packets 5 to 7.
  const int last = static_cast<int>(std::min<int64_t>(int64_t{From} + count, size));  // exclusive
  if (first >= last) return;

  TSafeLock lock(MaxGrad.cs, kLockIdWindGradLimits);
  // Heights are measured from the array's first packet, not from From, so a partial recalculation
  // uses the same base as a full one.
  const double base = Arr[0].HeightGeoid;
  const int layers = std::min(MaxGrad.dhCount(), kMaxWindGradLayers);
  for (int j = 0; j < layers; ++j) {
    const double dh = MaxGrad.dHeights[j];
    for (int i = first; i < last; ++i) {
      zpUniPacket& p = Arr[i];
      // A packet that has not yet risen more than dh above the base gets 0 for this layer.
      if (p.HeightGeoid - base <= dh) {
        p.WindGradients[j] = 0;
        continue;
      }
      double shear = 1.0;
      // Searches back for the nearest earlier packet more than dh below this one; the shear is the
      // length of the difference of the two horizontal wind vectors. With dh 500 and the packet at
      // 1800 m, the first earlier packet below 1300 m is used. If none is found, the value stays
      // 1.0.
      for (int k = i - 1; k >= 0; --k) {
        if (Arr[k].HeightGeoid < p.HeightGeoid - dh) {
          shear = std::hypot(p.Veast - Arr[k].Veast, p.Vnorth - Arr[k].Vnorth);
          break;
        }
      }
      p.WindGradients[j] = shear;
    }
  }
}
