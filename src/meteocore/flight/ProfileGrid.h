// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The height grid: the flight resampled on fixed height levels (every 10 m
// up to 4 km and every 100 m above with the default step table). Each grid
// record is a copy of the record that reached a level, with the profile
// values interpolated linearly in height to the level, its navigation values
// recomputed and its dew point, wind limit and wind shear evaluated. The
// grid's tropopauses and special points follow every rebuild.
//
// Works on two flight records (the flight and its grid) and a step table; no
// collector is needed. A rebuild holds the flight's lock, the grid's lock and
// (while copying it) the step table's lock, in that order.

#include <memory>
#include <span>
#include <vector>

#include "flight/MeteoDataRecords.h"
#include "flight/ProfileSpecialPoints.h"
#include "flight/UniPacket.h"

class TWindLayerPerformer;
class TProfileGridCache;

// Step used above the last entry of the step table, metres.
inline constexpr double kStepAboveTable = 10.0;
// Heights a sonde can have, metres. A record outside them (damaged data)
// takes no part in the walk: it must not fill the grid with levels.
inline constexpr double kGridLowestLevel = -1000.0;
inline constexpr double kGridHighestLevel = 60000.0;

// How the grid is built.
struct THDataSettings {
  // Flight or fall in progress: the last SplineNCW + 3 records, whose track
  // smoothing has not settled yet, are left out.
  bool SettledOnly = false;
  int SplineNCW = 27;
  // Levels are also made while the sonde descends (after the burst).
  bool UseFallData = false;
  TSpecPointTolerances Tolerances;
  // Wind limit and wind shear of the grid records; none when null.
  TWindLayerPerformer* Wind = nullptr;
};

// The levels of a step table.
class THeightLevels {
 public:
  // The table's rules apply (NormalizeHeightSteps): every step is at least
  // 5 m, so that a walk over the levels always moves on.
  explicit THeightLevels(std::vector<THeightStepParams> steps);
  bool empty() const { return steps_.empty(); }
  const std::vector<THeightStepParams>& steps() const { return steps_; }
  // The step of the first entry whose HeightTo lies above h; 10 m above them all.
  double StepFor(double h) const;
  // The lowest level strictly above h.
  double LevelAbove(double h) const;
  // The highest level strictly below h.
  double LevelBelow(double h) const;

 private:
  std::vector<THeightStepParams> steps_;
};

// One grid record to make: level `level` between the flight's records p
// (the record before) and h (the record that reached it).
struct TGridLevel {
  int p = 0;
  int h = 0;
  double level = 0;
  bool operator==(const TGridLevel&) const = default;
};

// Where the walk over the flight stands: the record after the last one that
// reached a level (PrevIndex) and that record's height (CurrentHeight).
struct TGridWalkState {
  int PrevIndex = 0;
  double CurrentHeight = 0;
  bool started = false;  // a level has been made (the grid is not empty)
};

// Walks records max(state.PrevIndex, 0) .. last and appends every level
// crossed to `out`, updating state. A record reaches the levels above
// CurrentHeight up to its own height; with useFall also the levels below
// down to its height. Records whose height is not a number or lies outside
// kGridLowestLevel .. kGridHighestLevel are passed over.
void WalkHeightGrid(std::span<const zpUniPacket> records, int last, const THeightLevels& levels,
                    bool useFall, TGridWalkState& state, std::vector<TGridLevel>& out);

// The grid record of a level: a copy of records[lv.h] at HeightGeoid
// lv.level with the profile values interpolated between records lv.p and
// lv.h, navigation values from the interpolated smoothed position (relative
// to station), wind direction from the interpolated components, dew point
// and (with wind) the wind limit. The wind shear needs the grid before it
// and is left to the caller.
zpUniPacket MakeGridRecord(std::span<const zpUniPacket> records, const TGridLevel& lv,
                           const zpUniPacket& station, TWindLayerPerformer* wind);

// Appends the grid record of lv to HData (relative to HData's station) and
// evaluates its wind shear over the grid. A failure removes the record again
// and is reported ("Error interpolate data [...]"); the result is false then.
// The caller holds HData's lock.
bool AppendGridRecord(TMeteoDataRecords& HData, std::span<const zpUniPacket> records,
                      const TGridLevel& lv, TWindLayerPerformer* wind);

// Copies what the grid carries of the flight: cloud code, stop and start
// times, station packet and station index.
void CopyFlightFieldsToGrid(const TMeteoDataRecords& Data, TMeteoDataRecords& HData);

// Rebuilds (FullRecalc true) or continues (false) the grid HData of the
// flight Data with the step table steps. HData is emptied first when
// FullRecalc is set, when it holds as many records as Data or more, when its
// PrevIndex has reached Data's count, or when the step table is empty. The
// cloud code, start and stop times, station packet and station index are
// copied from Data. Then the levels are made, the tropopauses of HData are
// refound and its special points extended to its last record.
//
// cache (optional) makes a full rebuild reuse the grid records, special-point
// decisions and inputs of the previous full rebuild that are still valid;
// the result is the same as without it. A continued grid does not use it.
void RecalcHData(TMeteoDataRecords& Data, TMeteoDataRecords& HData, THdataParamsRecords& steps,
                 bool FullRecalc, const THDataSettings& settings,
                 TProfileGridCache* cache = nullptr);
