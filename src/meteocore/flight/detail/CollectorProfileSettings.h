// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the data collector's settings become those of the profile
// computations (height grid, special points). Private to the flight library.

#include "flight/DataCollectorSettings.h"
#include "flight/ProfileGrid.h"
#include "flight/ProfileSpecialPoints.h"

class TWindLayerPerformer;

inline TSpecPointTolerances ProfileTolerances(const TCollectorTolerances& t) {
  TSpecPointTolerances p;
  p.Temp = t.Temp;
  p.Hymi = t.Hymi;
  p.WindSpeed = t.WindSpeed;
  p.WindDirection = t.WindDirection;
  return p;
}

// inFlight: the sonde is flying or falling, so the last records, whose
// track smoothing has not settled, stay out of the grid.
inline THDataSettings ProfileGridSettings(bool inFlight, int SplineNCW, bool UseFallData,
                                          const TCollectorTolerances& t,
                                          TWindLayerPerformer* wind) {
  THDataSettings s;
  s.SettledOnly = inFlight;
  s.SplineNCW = SplineNCW;
  s.UseFallData = UseFallData;
  s.Tolerances = ProfileTolerances(t);
  s.Wind = wind;
  return s;
}
