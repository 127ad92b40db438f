// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command-line options of a simulation, shared by sondesim and zmeteo
// simulate: the same names, meanings, ranges and defaults in both. The
// defaults are the simulator's own (TSondeSimParams and its parts), except
// the transmission time: 600 seconds, as zmeteo simulate has always had.

#include <string>

#include "cli/ToolOptions.h"
#include "sondesim/SondeSimulator.h"

inline constexpr double kSimDefaultSeconds = 600;

// --type, --seconds, --ebn0, --drift, --seed, --station, --ascent, --burst,
// --invert.
TToolOptions SondeSimOptions();
// --raw, --wav, --truth: the files of samples and of what was sent.
TToolOptions SondeSimFileOptions();
// The channel and the sonde's clock in more detail (sondesim only):
// --start, --amplitude, --dc, --bt, --clip, --dropout, --clock-offset.
TToolOptions SondeChannelOptions();

// The parameters given by args, read with a table made of the lists above
// (options the table lacks keep the simulator's defaults). Throws
// TUsageError, in one line naming the allowed range, for a value the
// simulation cannot use.
TSondeSimParams SondeSimParamsOf(const TToolArgs& args);

// "HH:MM:SS" as seconds of the day; false for anything else.
bool ParseTimeOfDay(const std::string& text, double& seconds);
