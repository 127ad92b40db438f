// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a full rebuild of the height grid can reuse from the previous one.
//
// The collector rebuilds the grid from its start after every packet. Almost
// all of it comes out the same as the time before: only the levels made from
// records that changed since (the track smoothing still moves the last few
// dozen records; a late geoid height moves one) and the levels above them
// differ. The cache keeps, for each level of the last full rebuild, the two
// flight records it was made from and the grid record made, plus the
// special-point decisions after each grid record and the inputs that concern
// every level (station, step table, fall switch, tolerances, wind tables).
// A rebuild makes the same walk over the flight, keeps the longest run of
// levels from the start whose sources are byte for byte unchanged, and makes
// only the rest; the special-point walk resumes after that run. The result
// is identical to a rebuild without the cache.
//
// Not thread-safe on its own: used under the flight's and the grid's locks.

#include <array>
#include <vector>

#include "flight/MeteoDataRecords.h"
#include "flight/ProfileGrid.h"
#include "flight/UniPacket.h"

class TProfileGridCache {
 public:
  // Forgets everything; the next rebuild makes every level.
  void Clear();
  // Levels taken over and levels made by the last rebuild.
  int ReusedLevels() const { return reused_; }
  int MadeLevels() const { return made_; }

  // The full rebuild of HData from Data (see RecalcHData). The caller holds
  // both record locks; levels is not empty.
  void Rebuild(TMeteoDataRecords& Data, TMeteoDataRecords& HData, const THeightLevels& levels,
               int last, const THDataSettings& settings);

 private:
  struct TInputs {
    zpUniPacket station{};
    std::vector<THeightStepParams> steps;
    bool fall = false;
    TSpecPointTolerances tol;
    const TWindLayerPerformer* wind = nullptr;
    std::vector<double> windTables;  // every number of the three tables, in order
    bool SameAs(const TInputs& o) const;
  };
  struct TLevelSource {
    TGridLevel lv;
    zpUniPacket p;  // the flight records the level was made from
    zpUniPacket h;
  };
  // One special-point list after a grid record was examined.
  struct TListState {
    int count = 0;
    int lastindex = 0;
    int currentindex = 0;
  };
  static constexpr int kLists = 4;

  static TInputs Capture(const zpUniPacket& station, const THeightLevels& levels,
                         const THDataSettings& settings);
  void ResumeSpecialPoints(TMeteoDataRecords& HData, std::size_t from,
                           const TSpecPointTolerances& tol);

  bool valid_ = false;
  TInputs inputs_;
  std::vector<TLevelSource> sources_;
  zpUniArray grid_;                                         // the grid records made
  std::array<TSpecPointsRecords, kLists> lists_;            // the lists as built, by group
  std::vector<std::array<TListState, kLists>> listStates_;  // after grid record k
  int reused_ = 0;
  int made_ = 0;
};
