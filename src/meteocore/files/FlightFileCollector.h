// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What reading a flight file does beyond the file itself: the station
// position of the loaded record, the recomputation of derived values, and
// the hand-over to the data collector when the loaded record is the
// current flight.

#include "flight/MeteoDataRecords.h"

// The station's ECEF position read from the file becomes the record's
// station position: source and smoothed coordinates, latitude, longitude
// and ellipsoidal height (all 0 for the zero position), and the height
// above sea level as the collector computes it (StationPlaceFromECEF with
// the program's geoid model: the ellipsoidal height where no geoid grid is
// installed). Caller holds mdr's lock.
void HandStationToCollector(TMeteoDataRecords& mdr);

// The after-load recomputation: wind components, dew points and wind shear
// of every packet (TMeteoDataRecords::AfterLoad), the station's wind
// components and the tropopauses.
void RecalcAfterLoad(TMeteoDataRecords& mdr);

// When mdr is the data collector's current flight: the collector takes the
// loaded station position and the loaded flight (completed state, height
// grid emptied for rebuilding, the last packet shown, the new-data flag).
// Call without holding mdr's lock (the collector takes its state lock
// before the record lock).
void HandLoadedFlightToCollector(TMeteoDataRecords& mdr);
