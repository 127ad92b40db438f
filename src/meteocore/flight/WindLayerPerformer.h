// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TWindLayerPerformer: the wind limiter. Three operator-edited tables judge
// the measured wind of every record: the speed limit by height and
// direction sector, the wind-shear limit by height for several layer
// thicknesses, and a forecast wind speed by height. One instance exists,
// the global `WindPerformer`.
//
// Thread rules: the tables are read on the decoder thread (through the
// collector) and edited on the user-interface thread. Every access holds the
// table's own lock (a safe critical section: Limits 7, MaxGrad 12,
// Prognoz 13); the lookups below take it themselves, an editor takes it with
// TSafeLock (core/SafeLocks.h) around its changes, e.g.
//   TSafeLock lock(WindPerformer->Limits.cs, kLockIdWindLimits);
// and then calls the Resave method. When a
// flight record's lock is needed too, it is taken first.

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "core/SafeLocks.h"
#include "flight/UniPacket.h"

class TOptions;
class TMeteoDataRecords;

// Lock identifiers of the three tables.
inline constexpr int kLockIdWindLimits = 7;
inline constexpr int kLockIdWindGradLimits = 12;
inline constexpr int kLockIdWindPrognoz = 13;

// Most layer thicknesses of the shear table (the packet holds 11 values).
inline constexpr int kMaxWindGradLayers = 10;

// One row of a limit table: a height and one limit per column (direction
// sector or layer thickness). A limit of 0 means no limit.
struct TWindLimiterOnSpeedRecord {
  double Height = 0;             // metres
  std::int32_t LimitsCount = 0;  // entries of Limits
  std::vector<double> Limits;    // m/s
};

// A direction sector, degrees clockwise from north; may start below 0.
struct TLimitAngles {
  double angFrom = 0;
  double angTo = 0;
};

// The speed limits: rows by height, columns by direction sector.
struct TWindLimitByHeight {
  std::vector<TWindLimiterOnSpeedRecord> Records;
  std::vector<TLimitAngles> Angles;
  std::recursive_mutex cs;
  int Count() const { return static_cast<int>(Records.size()); }
  int ACount() const { return static_cast<int>(Angles.size()); }
};

// The shear limits: row i at i × 500 m, columns by layer thickness.
struct TGradLimitByHeight {
  std::vector<TWindLimiterOnSpeedRecord> Records;
  std::vector<double> dHeights;  // layer thicknesses, metres
  std::recursive_mutex cs;
  int Count() const { return static_cast<int>(Records.size()); }
  int dhCount() const { return static_cast<int>(dHeights.size()); }
};

struct TPrognozPoint {
  double Height = 0;    // metres
  double MaxValue = 0;  // forecast wind speed, m/s
};

// The forecast wind speed by height.
struct TPrognozLine {
  std::vector<TPrognozPoint> data;
  std::recursive_mutex cs;
  int count() const { return static_cast<int>(data.size()); }
};

class TWindLayerPerformer {
 public:
  // Reads the three tables from options (null: the built-in defaults, and
  // the Resave methods write nothing). A failure while reading the shear
  // table is reported through the assertion hook and leaves that table with
  // what was read.
  explicit TWindLayerPerformer(TOptions* options);
  virtual ~TWindLayerPerformer();
  TWindLayerPerformer(const TWindLayerPerformer&) = delete;
  TWindLayerPerformer& operator=(const TWindLayerPerformer&) = delete;

  // Option key prefix of the limit and shear tables.
  static constexpr const char* kClassName = "TWindLayerPerformer";

  // Re-read one table from options (under its lock).
  void RemakeLimitsTable();
  void RemakeGradTable();
  void RemakePrognozLine();
  // Write one table back under its keys (under its lock). The file itself
  // is written when the options are saved.
  void ResaveLimitsTable();
  void ResaveGradTable();
  void ResavePrognozLine();

  // n equal direction sectors centred on j × 360 / n (sector 0 across
  // north, e.g. -22.5 .. 22.5 of 8). n < 1 counts as 1.
  static std::vector<TLimitAngles> MakeSectors(int n);

  // The speed limit at Height (m) for a wind from Angle (radians),
  // interpolated in height between the two rows with
  // Height(i-1) < Height <= Height(i); 0 outside the rows or in no sector.
  double GetWindLimitByAngle(double Height, double Angle);
  // True when the limit there is above 0 and below Velocity (m/s).
  bool WindIsOutlimit_radian(double Height, double Velocity, double Angle);
  // The shear limit at Height for layer thickness `index`, interpolated the
  // same way; 0 outside the rows or for an unknown index.
  double GetWindLimitByHeight(double Height, int index);
  // The forecast speed at Height, interpolated between the two points with
  // Height(i-1) <= Height <= Height(i) (the last such pair counts); 0 outside.
  double GetPrognozValue(double Height);

  // Sets Voutlimit, Vlimit and WindPrognoz of one packet from its
  // HeightGeoid, Vwind and VaRad.
  void RecalcWindLimit(zpUniPacket& puni);
  // RecalcWindLimit for every packet of Data and then of HData, each under
  // its flight record's lock. The collector and the settings pages pass the
  // collector's flight and height grid.
  void RecalcWindLimitToAll(TMeteoDataRecords& Data, TMeteoDataRecords& HData);
  // The wind shear of packets From .. From + count - 1 of Arr (clamped to
  // the array), under the shear table's lock; the caller holds the array's
  // own lock. For each layer thickness j: a packet more than the thickness
  // above Arr[0] gets the length of its (Veast, Vnorth) minus that of the
  // nearest earlier packet lying more than the thickness below it (1.0 when
  // none); a packet not that high gets 0. WindGradientsOF is not touched.
  void RecalcGradientsForArray(std::span<zpUniPacket> Arr, int From, int count);

  TWindLimitByHeight Limits;
  TGradLimitByHeight MaxGrad;
  TPrognozLine Prognoz;

 private:
  TOptions* FOptions;
};
