// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A flight at a glance, for the command line and for scripts: counts,
// times, the height range, tropopauses, special points, the mean wind of
// the lowest kilometre and the named attributes, as plain text or JSON.
// Numbers always with the point.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "flight/MeteoDataRecords.h"

struct TFlightSummaryAttribute {
  std::string Key;    // mnemonic
  std::string Name;   // label
  int Type = 0;       // tudtfr
  std::string Value;  // the value as text (binary data in hexadecimal)
};

struct TFlightSummary {
  std::string SynoptIndex, StationDescription, Overcast;
  std::string ProbeSerial, ProbeSensorSerial, ProbeDate;
  std::vector<TFlightSummaryAttribute> Attributes;
  int Packets = 0;
  double StartTime = 0, StopTime = 0;              // date-times (days since 1899-12-30)
  std::optional<double> MinHeight, MaxHeight;      // least and greatest packet height, m
  std::optional<double> Tropopause1, Tropopause2;  // base heights, m
  int SpecPointsT = 0, SpecPointsH = 0, SpecPointsS = 0, SpecPointsD = 0;
  std::optional<double> Wind1kmSpeed;      // m/s
  std::optional<double> Wind1kmDirection;  // degrees, where the wind comes from
};

// The summary of a flight, read under its lock. The mean wind of the lowest
// kilometre is the flight's own (get1kmWind: computed once and kept in the
// record); a flight without packets has none.
TFlightSummary SummarizeFlight(TMeteoDataRecords& mdr);

// "key: value" lines ending in "\n" (UTF-8).
std::string FlightSummaryText(const TFlightSummary& s);
// One JSON object (UTF-8) ending in "\n"; missing values are null.
std::string FlightSummaryJson(const TFlightSummary& s);

// Text of an attribute's value: wide and ANSI strings as text, numbers in
// decimal, Booleans "true"/"false", anything else as hexadecimal bytes.
std::string AttributeValueText(const TMeteoDataRecordsAttribute& att);
