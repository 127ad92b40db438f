// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Per-record values of the meteorological profile: dew point, radiation
// correction of the temperature and the pressure integrated upwards from the
// ground; and the flight-wide summaries: the mean wind of the lowest
// kilometre, the sun's elevation at the start and the flight's height range.
//
// Every function works on a flight record alone (no collector needed). The
// TMeteoDataRecords forms take the record's lock themselves unless told not
// to (the lock is re-entrant, so a caller may hold it already). The span form
// of the pressure expects the caller to hold the lock.

#include <span>

#include "flight/MeteoDataRecords.h"
#include "flight/UniPacket.h"

// A wind as speed (Value, m/s) and the direction it comes from (Angle,
// radians, 0 .. 2pi clockwise from north).
struct VectorDouble {
  double Value = 0;
  double Angle = 0;
};

// Height above which the mean ground-layer wind stops, metres (HeightGeoid).
inline constexpr double kWind1kmTop = 1000.0;
// A record this far or more above the station integrates its pressure from
// the previous record; lower ones from the station's ground pressure.
inline constexpr double kPressureFromPreviousHeight = 30.0;

// DewPoint := GetDewpoint(valTEMPgrad_radc, valHUMpers) for the records
// FromIndex .. FromIndex + count - 1, clamped to the record range.
void DewPointsRecalc(TMeteoDataRecords& mdr, int FromIndex, int count, bool uselocks = true);

// The radiation correction, °C, of a temperature measured at heightM metres
// with the sun sunElevationDeg degrees above the horizon; 0 with the sun at
// or below the horizon.
double RadiationCorrection(double sunElevationDeg, double heightM);

// Radiation correction of record index: the sun's elevation at the flight's
// start time (GetCollectStartTime, GetGMT) over the record's latitude and
// longitude gives the correction at its HeightGeoid; valTEMPradcorr := the
// correction, valTEMPgrad_radc := valTEMPgrad_src - correction. The record's
// dew point then follows the corrected temperature. An index outside the
// record range is ignored. Takes the record lock.
void CorrentTempRadioactive(TMeteoDataRecords& mdr, int index);

// The pressure of record puniindex (hPa), integrated from its reference: the
// previous record when puniindex > 0 and the record's RelativeHeight is at
// least 30 m, else the station packet. Uses the record's latitude,
// temperature (valTEMPgrad_radc) and humidity and both HeightGeoid values
// (GetPressureOnSliceTophPa). An index outside the span is ignored. The
// caller holds the record lock.
void RecalculatePressure(std::span<zpUniPacket> records, int puniindex, const zpUniPacket& station);
// The same on a flight record, with its station packet; takes the lock when
// needlock is true.
void RecalculatePressure(TMeteoDataRecords& mdr, int puniindex, bool needlock);

// Mean wind of the records from the first up to (not including) the first
// one above 1000 m HeightGeoid, averaged as north and east components. The
// result is stored in wind1km_value / wind1km_angle and wind1km_iscalc is
// set (also when no record qualifies: the wind is then 0); while it is set,
// the stored value is returned. Takes the record lock.
VectorDouble get1kmWind(TMeteoDataRecords& mdr);

// The sun's elevation, degrees, at the flight's start time over the first
// record's place (the station's when there are no records). Takes the lock.
double GetSunAngleGrad(TMeteoDataRecords& mdr);

// MinHeight and MaxHeight := the lowest and highest HeightGeoid of the
// records (0 and 0 when there are none; a height that is not a number is
// left out). Takes the lock.
void CalcResultsInfoForData(TMeteoDataRecords& mdr);
