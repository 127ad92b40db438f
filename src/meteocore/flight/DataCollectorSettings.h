// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The data collector's settings as one value: the station, the pre-flight
// data, the special-point tolerances, the fall switch and the telegram
// export folder, and the option keys each is kept under. Reading and
// writing the options store happens here and nowhere else in the collector.

#include <cstdint>
#include <string>

#include "flight/MeteoDataRecords.h"

class TOptions;

// When a flight completes by itself.
enum Tfacoevent : std::uint8_t {
  facoOnFallingStart = 0,        // as soon as the fall begins
  facoOnFallToheight = 1,        // when the falling sonde passes FallHeight
  facoOnTelemetryLost = 2,       // when the falling sonde is silent too long
  facoAskUserWhenFallStart = 3,  // the window asks; telemetry loss completes too
};

#pragma pack(push, 1)
// Automatic completion settings, stored as one 13-byte option block.
struct TFlyAutoCompleteOptions {
  Tfacoevent Event;
  double FallHeight;             // metres
  std::int32_t TeleLostSeconds;  // allowed silence while falling
};
#pragma pack(pop)
static_assert(sizeof(TFlyAutoCompleteOptions) == 13);

// Texts of the station and the probe are kept within their stored widths
// (in UTF-16 units).
inline constexpr std::size_t kSynIndexChars = 10;
inline constexpr std::size_t kDescriptChars = 31;
inline constexpr std::size_t kOvercastChars = 5;
inline constexpr std::size_t kProbeSerialChars = 15;
inline constexpr std::size_t kProbeDateChars = 31;

// The station: where it stands and what it is called.
struct TCollectorStationSettings {
  double X = 0, Y = 0, Z = 0;  // ECEF metres; all 0: not known yet
  std::string SynIndex = "12346";
  std::string Description = "ZMeteo station";
};

// What the operator enters before a launch.
struct TCollectorPreFlightSettings {
  double GroundTemperature = 0;        // °C
  double GroundHumidity = 0;           // %
  double GroundPressure = 0;           // hPa
  double GroundWindSpeed = 0;          // m/s
  double GroundWindDirection = 0;      // radians, where the wind comes from
  std::string Overcast = "0\\\\\\\\";  // cloud code: "0" and four backslashes
  TProbeParams Probe;
  TFlyAutoCompleteOptions Fly{};
};

// Tolerances of the special-point search and their ranges.
struct TCollectorTolerances {
  double Temp = 0.1;           // °C, 0.1 .. 10
  double Hymi = 1;             // %, 1 .. 50
  double WindSpeed = 0.1;      // m/s, 0.1 .. 20
  double WindDirection = 0.1;  // degrees, 0.1 .. 90
};

struct TDataCollectorSettings {
  TCollectorStationSettings Station;
  TCollectorPreFlightSettings PreFlight;
  TCollectorTolerances Tolerances;
  bool UseFallData = false;   // fall records make height-grid levels too
  std::string EOLExportPath;  // as stored; the collector checks the folder
};

// Option keys that other code names too.
inline constexpr const char* kOptCollectorEolExportPath = "EolExportPath";
inline constexpr const char* kOptCollectorUseFallData = "use.fall.data";
inline constexpr const char* kOptCollectorFlyComplete = "fly.complete options";
inline constexpr const char* kOptSpecPointTempErr = "SpecPointes.TempErr";
inline constexpr const char* kOptSpecPointHymiErr = "SpecPointes.HymiErr";
inline constexpr const char* kOptSpecPointSpeedErr = "SpecPointes.SpeedErr";
inline constexpr const char* kOptSpecPointDirErr = "SpecPointes.DirErr";

// Every setting from the options store; the defaults above for keys without
// a value and for a null store. Texts are cut to their widths; tolerances
// come as stored (the collector's setters clamp them). A completion block
// shorter than 13 bytes fills the start of Fly and leaves the rest zero.
TDataCollectorSettings ReadDataCollectorSettings(TOptions* options);

// Writes the pre-flight keys: "groundpressure", "groundWindDirection",
// "groundWindSpeed", "fly.overcast", "station.hym", "station.tmp", the six
// "Probe.const_…" keys and "fly.complete options".
void WriteCollectorPreFlight(TOptions& options, const TCollectorPreFlightSettings& s);
// Writes the station's five keys ("station.ecef_x", "_y", "_z",
// "station.synindex", "station.descript").
void WriteCollectorStation(TOptions& options, const TCollectorStationSettings& s);
// True when the store holds exactly these five station values.
bool CollectorStationStored(TOptions& options, const TCollectorStationSettings& s);
