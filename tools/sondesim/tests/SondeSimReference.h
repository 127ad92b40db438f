// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The simulator as it was first written: every bit of the flight collected
// into one vector and modulated in one pass over the whole signal. Kept as
// the naive reference that the block-by-block simulator must reproduce
// sample for sample.

#include "sondesim/SondeSimulator.h"

TSondeSimResult ReferenceSimulateSonde(const TSondeSimParams& params);
