// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// First and second tropopause of a flight (or of its height grid), found
// from the temperature (valTEMPgrad_radc) over HeightGeoid.
//
// The searches only look at the ascent: they never go past the first record
// that is higher than the one after it (the first descent), nor past a
// record whose height or temperature is not a number. A layer's lapse rate
// is |T(a) - T(b)| / |H(b) - H(a)| in °C per km.
//
// The span forms expect the caller to hold the record lock; maxi is the last
// record index searched (clamped to the span).

#include <span>

#include "flight/MeteoDataRecords.h"
#include "flight/UniPacket.h"

// Criteria of the searches.
inline constexpr double kTropoMaxPressure = 500.0;   // hPa: candidates at or above this level
inline constexpr double kTropoLayer = 2000.0;        // m: layer above a first-tropopause base
inline constexpr double kTropoMaxTempDiff = 4.0;     // °C over that layer
inline constexpr double kTropoEndStart = 1800.0;     // m above the base: upper-end search starts
inline constexpr double kTropoEndLayer = 200.0;      // m: layer of the upper-end test
inline constexpr double kTropoEndLapse = 2.0;        // °C/km: above it the tropopause ends
inline constexpr double kTropo2Gap = 2000.0;         // m above the first base before a second
inline constexpr double kTropo2Layer = 1000.0;       // m: layer of the second-tropopause tests
inline constexpr double kTropo2UnstableLapse = 3.0;  // °C/km: a troposphere-like layer
inline constexpr double kTropo2BaseLapse = 2.0;      // °C/km: a second base

// Lapse rate between two records, °C/km (0 for records at the same height).
double TropoLapseRate(const zpUniPacket& a, const zpUniPacket& b);

// The first tropopause among records 0..maxi: the lowest record at or above
// the 500 hPa level (a record with no pressure, 0 or less, is not) whose
// temperature differs by less than 4 °C from the first record at least
// 2000 m above it; HeightTo/indexto are then refined (findtropapaend).
// ignore500hPa drops the pressure condition. Not found: isFound false.
TROPOPAUSE FindTropopa1(std::span<const zpUniPacket> records, int maxi, bool ignore500hPa);

// Refines the upper end of tp: from the first record b at least 1800 m above
// tp.HeightFrom, the first b whose layer to the first record at least 200 m
// above it has a lapse rate above 2 °C/km gives indexto/HeightTo (that upper
// record). Unchanged when there is none.
void findtropapaend(std::span<const zpUniPacket> records, int maxi, TROPOPAUSE& tp);

// The second tropopause above a found first one: above the first record more
// than 2000 m over the first base, b is the highest upper record of a 1000 m
// layer with a lapse rate above 3 °C/km; the first record j above b whose
// 1000 m layer (to the first record at least 1000 m above it) has a lapse
// rate below 2 °C/km is its base, that upper record its first upper end, then
// refined. Not found: isFound false.
TROPOPAUSE FindTropopa2(std::span<const zpUniPacket> records, int maxi, const TROPOPAUSE& first);

// Searches the tropopauses of a flight record among records 0..maxi (-1:
// all; any other negative value: none). The first is searched afresh every
// time (cleared when not found); the second only while it is not found and
// the first is, and is then kept until the record is emptied. Takes the lock.
void RefindTropopauses(TMeteoDataRecords& mdr, int maxi);
