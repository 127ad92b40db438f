// SPDX-License-Identifier: GPL-3.0-or-later
#include "flight/ProfileGridCache.h"

#include <cstring>
#include <span>
#include <type_traits>

#include "flight/ProfileSpecialPoints.h"
#include "flight/ProfileTropopause.h"
#include "flight/WindLayerPerformer.h"

namespace {

// True when both vectors hold the same number of elements with identical bytes; the empty check
// keeps memcmp from being handed the data pointers of two empty vectors.
template <typename T>
bool SameBytes(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Byte equality on purpose: any changed byte, even a NaN or -0.0, makes the
// cache recompute. Only for types of plain numbers without padding.
template <typename T>
bool SameObjectBytes(const T& a, const T& b) {
  static_assert(std::is_trivially_copyable_v<T>);
  return std::memcmp(&a, &b, sizeof a) == 0;  // NOLINT(bugprone-suspicious-memory-comparison)
}

// Flattens a limit table into doubles: the row count, then for each row its Height, LimitsCount,
// the length of Limits and the limits. For example, one row with Height 100, LimitsCount 2 and
// Limits {5, 7} gives 1, 100, 2, 2, 5, 7. The counts in front keep tables with the same numbers
// split into rows differently from flattening to the same sequence.
void AppendRows(std::vector<double>& out, const std::vector<TWindLimiterOnSpeedRecord>& rows) {
  out.push_back(static_cast<double>(rows.size()));
  for (const TWindLimiterOnSpeedRecord& r : rows) {
    out.push_back(r.Height);
    out.push_back(r.LimitsCount);
    out.push_back(static_cast<double>(r.Limits.size()));
    out.insert(out.end(), r.Limits.begin(), r.Limits.end());
  }
}

}  // namespace

// The wind performer is compared by pointer, and windTables by content. So an edited table behind
// the same performer still counts as changed input.
bool TProfileGridCache::TInputs::SameAs(const TInputs& o) const {
  return SameObjectBytes(station, o.station) && SameBytes(steps, o.steps) && fall == o.fall &&
         SameObjectBytes(tol, o.tol) && wind == o.wind && SameBytes(windTables, o.windTables);
}

// A snapshot of everything besides the flight records that shapes grid records and special points.
// Each wind table is read under its own lock, one lock at a time, and appended to windTables with
// its counts in front.
TProfileGridCache::TInputs TProfileGridCache::Capture(const zpUniPacket& station,
                                                      const THeightLevels& levels,
                                                      const THDataSettings& settings) {
  TInputs in;
  in.station = station;
  in.steps = levels.steps();
  in.fall = settings.UseFallData;
  in.tol = settings.Tolerances;
  in.wind = settings.Wind;
  if (TWindLayerPerformer* w = settings.Wind) {
    {
      TSafeLock lock(w->Limits.cs, kLockIdWindLimits);
      AppendRows(in.windTables, w->Limits.Records);
      in.windTables.push_back(w->Limits.ACount());
      for (const TLimitAngles& a : w->Limits.Angles) {
        in.windTables.push_back(a.angFrom);
        in.windTables.push_back(a.angTo);
      }
    }
    {
      TSafeLock lock(w->MaxGrad.cs, kLockIdWindGradLimits);
      AppendRows(in.windTables, w->MaxGrad.Records);
      in.windTables.push_back(w->MaxGrad.dhCount());
      in.windTables.insert(in.windTables.end(), w->MaxGrad.dHeights.begin(),
                           w->MaxGrad.dHeights.end());
    }
    {
      TSafeLock lock(w->Prognoz.cs, kLockIdWindPrognoz);
      in.windTables.push_back(w->Prognoz.count());
      for (const TPrognozPoint& p : w->Prognoz.data) {
        in.windTables.push_back(p.Height);
        in.windTables.push_back(p.MaxValue);
      }
    }
  }
  return in;
}

// After this, the next Rebuild reuses nothing and makes every level anew.
void TProfileGridCache::Clear() {
  valid_ = false;
  inputs_ = {};
  sources_.clear();
  grid_.clear();
  for (TSpecPointsRecords& l : lists_) l.Zero();
  listStates_.clear();
  reused_ = made_ = 0;
}

void TProfileGridCache::Rebuild(TMeteoDataRecords& Data, TMeteoDataRecords& HData,
                                const THeightLevels& levels, int last,
                                const THDataSettings& settings) {
  const std::span<const zpUniPacket> records(Data.Data);
  TGridWalkState state;
  std::vector<TGridLevel> plan;
  // The walk starts from an empty state, so the plan covers the whole flight exactly as a plain
  // rebuild would build it.
  WalkHeightGrid(records, last, levels, settings.UseFallData, state, plan);

  TInputs now = Capture(Data.FStation, levels, settings);
  std::size_t keep = 0;
  // Reuse needs the same inputs, then a leading run of levels whose plan entry and both source
  // records match byte for byte. It stops at the first difference, because every later grid
  // record's wind shear and special points depend on the records before it.
  if (valid_ && now.SameAs(inputs_)) {
    const std::size_t n = std::min(plan.size(), sources_.size());
    while (keep < n) {
      const TLevelSource& s = sources_[keep];
      const TGridLevel& lv = plan[keep];
      if (!(s.lv == lv) || !SameObjectBytes(s.p, records[static_cast<std::size_t>(lv.p)]) ||
          !SameObjectBytes(s.h, records[static_cast<std::size_t>(lv.h)]))
        break;
      ++keep;
    }
  }
  // valid_ becomes true again only at the end of a rebuild in which every level was made.
  valid_ = false;  // until this rebuild is through
  inputs_ = std::move(now);

  // Empty the grid as a plain rebuild does, but keep the room of its array.
  zpUniArray room;
  room.swap(HData.Data);
  HData.Zero(false);
  room.clear();
  HData.Data.swap(room);
  CopyFlightFieldsToGrid(Data, HData);
  // The reused prefix comes from grid_. sources_ and grid_ are cut to the same length, so entry k
  // of each still belongs to HData record k.
  HData.Data.assign(grid_.begin(), grid_.begin() + static_cast<std::ptrdiff_t>(keep));
  sources_.resize(keep);
  grid_.resize(keep);

  bool allMade = true;
  for (std::size_t g = keep; g < plan.size(); ++g) {
    const TGridLevel& lv = plan[g];
    // A failed level gets no entry in sources_ or grid_. The grid is then shorter than the plan.
    if (!AppendGridRecord(HData, records, lv, settings.Wind)) {
      allMade = false;
      continue;
    }
    sources_.push_back(
        {lv, records[static_cast<std::size_t>(lv.p)], records[static_cast<std::size_t>(lv.h)]});
    grid_.push_back(HData.Data.back());
  }
  // For example, a plan of 120 levels with the first 100 matching gives reused_ 100 and made_ 20.
  reused_ = static_cast<int>(keep);
  made_ = static_cast<int>(plan.size() - keep);
  HData.PrevIndex = state.PrevIndex;
  HData.CurrentHeight = state.CurrentHeight;
  RefindTropopauses(HData, -1);

  if (!allMade) {
    // A level is missing: grid indices no longer follow the plan. Nothing of
    // this rebuild can be reused; the special points are found as usual.
    CheckForAutoSpecPoint(HData, HData.Count() - 1, settings.Tolerances);
    Clear();
    return;
  }
  // Special points are resumed from the first new grid record instead of being walked again from
  // record 0.
  ResumeSpecialPoints(HData, keep, settings.Tolerances);
  valid_ = true;
}

// Sets the four special-point lists back to their state after grid record from - 1. It then runs
// the special-point step over the remaining records, saving each list's count and indices after
// every record. This works because entries are only appended: the list after record k is the first
// count entries of lists_.
void TProfileGridCache::ResumeSpecialPoints(TMeteoDataRecords& HData, std::size_t from,
                                            const TSpecPointTolerances& tol) {
  static constexpr int kGroups[kLists] = {spgTemp, spgHumidity, spgWindSpeed, spgWindDir};
  const std::span<const zpUniPacket> records(HData.Data);
  const std::size_t n = records.size();
  listStates_.resize(from);
  // The lists as they stood after grid record from - 1 (empty before 0).
  for (int i = 0; i < kLists; ++i) {
    TSpecPointsRecords& list = *HData.pSpRecs(kGroups[i]);
    TSpecPointsRecords& built = lists_[static_cast<std::size_t>(i)];
    if (from == 0) {
      built.Zero();
      continue;
    }
    const TListState& st = listStates_[from - 1][static_cast<std::size_t>(i)];
    // Cutting the accumulated list to the saved count gives the list exactly as it stood after
    // record from - 1.
    built.Data.resize(static_cast<std::size_t>(st.count));
    list.Data.assign(built.Data.begin(), built.Data.end());
    list.lastindex = built.lastindex = st.lastindex;
    list.currentindex = built.currentindex = st.currentindex;
  }
  // The walk of ExtendSpecPoints over a fresh grid, from record `from` on.
  for (std::size_t k = from; k < n; ++k) {
    std::array<TListState, kLists> states;
    for (int i = 0; i < kLists; ++i) {
      TSpecPointsRecords& list = *HData.pSpRecs(kGroups[i]);
      const int before = list.Count();
      // Grid record 0 always opens each list and sets its indices to 0 and 1.
      if (k == 0) {
        list.Add(records[0], 0);
        list.lastindex = 0;
        list.currentindex = 1;
      } else {
        SpecPointStep(records, list, kGroups[i], tol.ForGroup(kGroups[i]), static_cast<int>(k));
      }
      TSpecPointsRecords& built = lists_[static_cast<std::size_t>(i)];
      for (int j = before; j < list.Count(); ++j)
        built.Data.push_back(list.Data[static_cast<std::size_t>(j)]);
      states[static_cast<std::size_t>(i)] = {list.Count(), list.lastindex, list.currentindex};
    }
    // One snapshot per grid record, so listStates_[k] holds the lists' state after record k for
    // the next resume.
    listStates_.push_back(states);
  }
}
