// SPDX-License-Identifier: GPL-3.0-or-later
#include "flight/ProfileGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>

#include "core/WorkingLog.h"
#include "flight/MeteoMath.h"
#include "flight/Navigation.h"
#include "flight/ProfileGridCache.h"
#include "flight/ProfileHeightSteps.h"
#include "flight/ProfileTropopause.h"
#include "flight/WindLayerPerformer.h"

namespace {

double ToFullTurn(double a) {
  if (!std::isfinite(a)) return a;
  while (a < 0) a += kAngle2Pi;
  while (a >= kAngle2Pi) a -= kAngle2Pi;
  return a;
}

// The wind components of a record; a record that carries only speed and
// direction (both components 0) gets them formed from those.
void WindComponents(const zpUniPacket& r, double& north, double& east) {
  north = r.Vnorth;
  east = r.Veast;
  if (north == 0 && east == 0) {
    north = std::cos(r.VaRad + kDesignPi) * r.Vwind;
    east = std::sin(r.VaRad + kDesignPi) * r.Vwind;
  }
}

}  // namespace

// ------------------------------------------------------------------ levels

THeightLevels::THeightLevels(std::vector<THeightStepParams> steps) : steps_(std::move(steps)) {
  NormalizeHeightSteps(steps_);
}

double THeightLevels::StepFor(double h) const {
  for (const THeightStepParams& s : steps_)
    if (s.HeightTo > h) return s.Step;
  return kStepAboveTable;
}

double THeightLevels::LevelAbove(double h) const {
  const double s = StepFor(h);
  double t = std::floor(h / s) * s + s;
  if (t <= h) t += s;  // rounding of a step that is no whole number
  return t;
}

double THeightLevels::LevelBelow(double h) const {
  const double s = StepFor(h);
  const double t = std::floor(h / s) * s;
  if (t < h) return t;
  // h lies on a level: the next one down, with the step of the heights just
  // below h (at a table boundary that is the lower entry's step).
  const double s2 = StepFor(std::nextafter(h, -std::numeric_limits<double>::infinity()));
  double t2 = std::floor(h / s2) * s2;
  if (t2 >= h) t2 -= s2;
  return t2;
}

// -------------------------------------------------------------------- walk

void WalkHeightGrid(std::span<const zpUniPacket> records, int last, const THeightLevels& levels,
                    bool useFall, TGridWalkState& state, std::vector<TGridLevel>& out) {
  last = std::min(last, static_cast<int>(records.size()) - 1);
  if (levels.empty() || last < 0) return;
  const auto height = [&](int i) { return records[static_cast<std::size_t>(i)].HeightGeoid; };
  // A height that is no number, or lies far outside what a sonde reaches, is
  // damaged data: such a record neither reaches a level nor moves the walk.
  const auto usable = [&](int i) {
    const double h = height(i);
    return h >= kGridLowestLevel && h <= kGridHighestLevel;
  };

  int firstUsable = -1;
  for (int i = 0; i <= last && firstUsable < 0; ++i)
    if (usable(i)) firstUsable = i;
  if (firstUsable < 0) return;

  const int start = std::max(state.PrevIndex, 0);
  // The partner of a record that reaches a level is the record before it:
  // every record since the previous level lies below the next level up
  // (above the next one down), or it would have reached it. Only usable
  // records count.
  int before = -1;
  for (int i = std::min(start, last + 1) - 1; i >= 0 && before < 0; --i)
    if (usable(i)) before = i;

  for (int h = start; h <= last; ++h) {
    if (!usable(h)) continue;
    const double H = height(h);
    if (!state.started) state.CurrentHeight = height(firstUsable);
    const double cur = state.CurrentHeight;
    const double up = levels.LevelAbove(cur);
    const bool goesUp = H >= up;
    const double down = goesUp || !useFall ? 0 : levels.LevelBelow(cur);
    if (!goesUp && !(useFall && H <= down)) {
      before = h;
      continue;
    }
    const int p = before >= 0 ? before : h;
    const std::size_t made = out.size();
    if (goesUp) {
      // Every level from the first above CurrentHeight up to the record's
      // height: a gap in the telemetry must not leave levels out.
      for (double lv = up; lv <= H; lv = levels.LevelAbove(lv)) out.push_back({p, h, lv});
    } else {
      for (double lv = down; lv >= H; lv = levels.LevelBelow(lv)) out.push_back({p, h, lv});
    }
    if (out.size() > made) state.started = true;
    state.PrevIndex = h + 1;
    state.CurrentHeight = H;
    before = h;
  }
}

// ------------------------------------------------------------ grid records

zpUniPacket MakeGridRecord(std::span<const zpUniPacket> records, const TGridLevel& lv,
                           const zpUniPacket& station, TWindLayerPerformer* wind) {
  const zpUniPacket& a = records[static_cast<std::size_t>(lv.p)];
  const zpUniPacket& b = records[static_cast<std::size_t>(lv.h)];
  const double ha = a.HeightGeoid, hb = b.HeightGeoid, x = lv.level;
  const auto at = [&](double va, double vb) { return LinearInterpolation(ha, hb, va, vb, x); };

  zpUniPacket g = b;
  g.SRC.valTEMPgrad_radc = at(a.SRC.valTEMPgrad_radc, b.SRC.valTEMPgrad_radc);
  g.SRC.valTEMPgrad_src = at(a.SRC.valTEMPgrad_src, b.SRC.valTEMPgrad_src);
  g.SRC.valHUMpers = at(a.SRC.valHUMpers, b.SRC.valHUMpers);
  g.SRC.SpecTime = at(a.SRC.SpecTime, b.SRC.SpecTime);
  g.SRC.flytime = at(a.SRC.flytime, b.SRC.flytime);
  g.valPressure = at(a.valPressure, b.valPressure);

  // A record without a smoothed position must not pull the level towards
  // the earth's centre: the other record's position is taken then.
  const bool aPlaced = !HasNoFilteredPosition(a), bPlaced = !HasNoFilteredPosition(b);
  const zpUniPacket& pa = aPlaced ? a : b;
  const zpUniPacket& pb = bPlaced ? b : a;
  g.filtECEF_X_m = at(pa.filtECEF_X_m, pb.filtECEF_X_m);
  g.filtECEF_Y_m = at(pa.filtECEF_Y_m, pb.filtECEF_Y_m);
  g.filtECEF_Z_m = at(pa.filtECEF_Z_m, pb.filtECEF_Z_m);

  double na = 0, ea = 0, nb = 0, eb = 0;
  WindComponents(a, na, ea);
  WindComponents(b, nb, eb);
  g.Vwind = at(a.Vwind, b.Vwind);
  g.Vnorth = at(na, nb);
  g.Veast = at(ea, eb);

  RecalcNaviInfoSingle(g, station, nullptr);
  g.HeightGeoid = x;
  g.VaSetRad(ToFullTurn(std::atan2(g.Veast, g.Vnorth) - kDesignPi));
  g.DewPoint = GetDewpoint(g.SRC.valTEMPgrad_radc, g.SRC.valHUMpers);
  if (wind != nullptr) wind->RecalcWindLimit(g);
  return g;
}

bool AppendGridRecord(TMeteoDataRecords& HData, std::span<const zpUniPacket> records,
                      const TGridLevel& lv, TWindLayerPerformer* wind) {
  int index = -1;
  try {
    const zpUniPacket g = MakeGridRecord(records, lv, HData.FStation, wind);
    index = HData.AddElemData(g);
    if (wind != nullptr)
      wind->RecalcGradientsForArray(std::span<zpUniPacket>(HData.Data), index, 1);
    return true;
  } catch (const std::exception& e) {
    if (index >= 0) HData.DelElem(index);
    char text[256];
    std::snprintf(text, sizeof text,
                  "Error interpolate data [PE:%d HPE:%.1f CE:%d CHE:%.1f AHE:%.1f]", lv.p,
                  records[static_cast<std::size_t>(lv.p)].HeightGeoid, lv.h,
                  records[static_cast<std::size_t>(lv.h)].HeightGeoid, lv.level);
    // No stack trace is taken on this platform; the step name of the report
    // (the thread's debug string) tells where the rebuild was.
    ZM_ASSERT_MSG(std::string(text) + ", msg:" + e.what() + ", strace:");
    return false;
  }
}

void CopyFlightFieldsToGrid(const TMeteoDataRecords& Data, TMeteoDataRecords& HData) {
  HData.Overcast = Data.Overcast;
  HData.FCollectStopTime = Data.FCollectStopTime;
  HData.FCollectStartTime = Data.FCollectStartTime;
  HData.FStation = Data.FStation;
  HData.SynoptIndex = Data.SynoptIndex;
}

// ------------------------------------------------------------------ rebuild

namespace {

// Walks the grid on from state up to record last, appends the levels it
// makes and finds the grid's tropopauses and special points again.
void ContinueGrid(TMeteoDataRecords& Data, TMeteoDataRecords& HData, const THeightLevels& levels,
                  int last, const THDataSettings& settings, TGridWalkState state) {
  CopyFlightFieldsToGrid(Data, HData);
  const std::span<const zpUniPacket> records(Data.Data);
  std::vector<TGridLevel> plan;
  WalkHeightGrid(records, last, levels, settings.UseFallData, state, plan);
  for (const TGridLevel& lv : plan) AppendGridRecord(HData, records, lv, settings.Wind);
  HData.PrevIndex = state.PrevIndex;
  HData.CurrentHeight = state.CurrentHeight;
  RefindTropopauses(HData, -1);
  CheckForAutoSpecPoint(HData, HData.Count() - 1, settings.Tolerances);
}

// The whole grid from the first record, without reuse.
void RebuildPlain(TMeteoDataRecords& Data, TMeteoDataRecords& HData, const THeightLevels& levels,
                  int last, const THDataSettings& settings) {
  HData.Zero(false);
  ContinueGrid(Data, HData, levels, last, settings, TGridWalkState{});
}

}  // namespace

void RecalcHData(TMeteoDataRecords& Data, TMeteoDataRecords& HData, THdataParamsRecords& steps,
                 bool FullRecalc, const THDataSettings& settings, TProfileGridCache* cache) {
  TSafeLock dataLock(Data.RecordLock());
  TSafeLock gridLock(HData.RecordLock());
  const THeightLevels levels(steps.GetSteps());
  const int count = Data.Count();
  const int last = settings.SettledOnly ? count - settings.SplineNCW - 3 : count - 1;

  // An emptied grid continued from its start is a full rebuild.
  if (FullRecalc || HData.Count() >= count || HData.PrevIndex >= count || levels.empty()) {
    if (cache != nullptr && !levels.empty())
      cache->Rebuild(Data, HData, levels, last, settings);
    else
      RebuildPlain(Data, HData, levels, last, settings);
    return;
  }

  ContinueGrid(Data, HData, levels, last, settings,
               TGridWalkState{HData.PrevIndex, HData.CurrentHeight, HData.Count() > 0});
}
