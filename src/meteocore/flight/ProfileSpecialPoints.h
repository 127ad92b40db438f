// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Special points: the records where a profile (temperature, humidity, wind
// speed, wind direction over HeightGeoid) leaves the straight line from the
// previous special point by more than a tolerance. Each list starts with
// record 0 and only grows; a walk over the records extends it.

#include <span>

#include "flight/MeteoDataRecords.h"
#include "flight/UniPacket.h"

// Tolerances of the four lists (the collector's SpecPoint*MaxError values).
struct TSpecPointTolerances {
  double Temp = 0.1;           // °C
  double Hymi = 1.0;           // %
  double WindSpeed = 0.1;      // m/s
  double WindDirection = 0.1;  // degrees
  // The tolerance of a group (TSpecPointGroup); 0 for an unknown group.
  double ForGroup(int group) const;
};

// Slope used when the two ends of a line have the same value (heights per
// unit of value: practically a vertical line), and the slope that stands in
// for 0 (both ends at the same height).
inline constexpr double kSpecPointFlatSlope = 16777215.0;
inline constexpr double kSpecPointZeroSlope = 0.001;

// Extends one list over records up to maxindex (clamped to the span):
// an empty list gets record 0 (lastindex 0, currentindex 1); then for each k
// from currentindex on (currentindex := k), when a record between the last
// point and k leaves the line from the last point to k by more than
// tolerance, a new point is chosen among the records before k (the one whose
// line fits the records since the last point best, nearer ones preferred)
// and becomes lastindex. The caller holds the record lock.
void ExtendSpecPoints(std::span<const zpUniPacket> records, TSpecPointsRecords& list, int group,
                      double tolerance, int maxindex);

// One step of that walk: record k (>= 1) is examined against the list's last
// point; currentindex := k, and a new point may be appended. Returns true when
// one was. ExtendSpecPoints is this step for every k in turn.
bool SpecPointStep(std::span<const zpUniPacket> records, TSpecPointsRecords& list, int group,
                   double tolerance, int k);

// Extends the four lists of a flight record (T, H, S, D) up to maxindex.
// Takes the lock.
void CheckForAutoSpecPoint(TMeteoDataRecords& mdr, int maxindex, const TSpecPointTolerances& tol);
