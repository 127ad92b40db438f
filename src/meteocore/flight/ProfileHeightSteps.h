// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The step table of the height grid in the options: how many entries, and
// for each its upper height and its step. Read when the collector reloads
// its options and written back when the operator edits the table.

#include <vector>

#include "flight/MeteoDataRecords.h"

class TOptions;

// Option keys. Entry i is stored under the key followed by its number.
inline constexpr const char* kOptHDataCount = "HData.HCount";
inline constexpr const char* kOptHDataHeightTo = "HData.HHT";
inline constexpr const char* kOptHDataStep = "HData.HS";

// Smallest step, metres; smaller (or unreadable) steps are raised to it.
inline constexpr double kMinHeightStep = 5.0;
// Most entries read. A damaged count must not make the reader create
// millions of empty option entries.
inline constexpr int kMaxHeightStepEntries = 100;

// {4000 m, 10 m}, {40 000 m, 100 m}: the table used when none is stored.
std::vector<THeightStepParams> DefaultHeightSteps();

// Applies the table's rules in place: a Step below 5 m (or not finite)
// becomes 5 m; from the second entry on, HeightTo is raised to at least the
// previous HeightTo + previous Step (a HeightTo that is not a number too;
// the first entry's becomes 0).
void NormalizeHeightSteps(std::vector<THeightStepParams>& steps);

// Reads the table from options into params (under the table's lock). With
// no entries stored (or no options) the default table is used; a count
// above kMaxHeightStepEntries is reported and cut to it.
void ReloadHSelectionParams(THdataParamsRecords& params, TOptions* options);

// Writes params back under the same keys. Does nothing without options.
void ResaveHSelectionParams(THdataParamsRecords& params, TOptions* options);
