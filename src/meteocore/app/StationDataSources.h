// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one place where the station program registers its data sources, in
// the order the operator sees them; the first is the default.

// Fills the registry (emptied first). Before the engine is created.
void RegisterStationDataSources();
