// SPDX-License-Identifier: GPL-3.0-or-later
#include "flight/DataCollectorSettings.h"

#include <cstring>

#include "core/Options.h"
#include "core/TextCodec.h"

// Builds the settings from the options store; with a null store it returns the default-constructed
// settings untouched. Numbers come from getflo without a default, texts are cut by CutToUtf16Units
// to their width in UTF-16 units, and the station and overcast texts fall back to the defaults
// already in s, the probe texts to empty.
TDataCollectorSettings ReadDataCollectorSettings(TOptions* options) {
  TDataCollectorSettings s;
  if (options == nullptr) return s;
  TOptions& o = *options;
  const auto text = [&o](const char* key, const std::string& dflt, std::size_t width) {
    return CutToUtf16Units(o.GetString(key, dflt), width);
  };

  TCollectorStationSettings& st = s.Station;
  st.X = o.getflo("station.ecef_x");
  st.Y = o.getflo("station.ecef_y");
  st.Z = o.getflo("station.ecef_z");
  st.SynIndex = text("station.synindex", st.SynIndex, kSynIndexChars);
  st.Description = text("station.descript", st.Description, kDescriptChars);

  TCollectorPreFlightSettings& pf = s.PreFlight;
  pf.GroundTemperature = o.getflo("station.tmp");
  pf.GroundHumidity = o.getflo("station.hym");
  pf.GroundPressure = o.getflo("groundpressure");
  pf.GroundWindSpeed = o.getflo("groundWindSpeed");
  pf.GroundWindDirection = o.getflo("groundWindDirection");
  pf.Overcast = text("fly.overcast", pf.Overcast, kOvercastChars);
  pf.Probe.A = o.getflo("Probe.const_A");
  pf.Probe.B = o.getflo("Probe.const_B");
  pf.Probe.C = o.getflo("Probe.const_C");
  pf.Probe.Serial = text("Probe.const_S", {}, kProbeSerialChars);
  pf.Probe.SensorSerial = text("Probe.const_L", {}, kProbeSerialChars);
  pf.Probe.Date = text("Probe.const_J", {}, kProbeDateChars);
  // Fly is cleared first, so any of its bytes that getbinary leaves unwritten read as zero, not as
  // the struct's own defaults.
  std::memset(&pf.Fly, 0, sizeof pf.Fly);
  o.getbinary(kOptCollectorFlyComplete, &pf.Fly, sizeof pf.Fly);

  s.Tolerances.Temp = o.getflo(kOptSpecPointTempErr);
  s.Tolerances.Hymi = o.getflo(kOptSpecPointHymiErr);
  s.Tolerances.WindSpeed = o.getflo(kOptSpecPointSpeedErr);
  s.Tolerances.WindDirection = o.getflo(kOptSpecPointDirErr);
  s.UseFallData = o.getBoolean(kOptCollectorUseFallData);
  s.EOLExportPath = o.GetString(kOptCollectorEolExportPath, {});
  return s;
}

// Writes the pre-flight keys that ReadDataCollectorSettings reads, with Fly stored as its raw
// bytes; texts go out as given, and any cutting to width happens only when they are read back.
void WriteCollectorPreFlight(TOptions& o, const TCollectorPreFlightSettings& s) {
  o.setflo("groundpressure", s.GroundPressure);
  o.setflo("groundWindDirection", s.GroundWindDirection);
  o.setflo("groundWindSpeed", s.GroundWindSpeed);
  o.setstr("fly.overcast", s.Overcast);
  o.setflo("station.hym", s.GroundHumidity);
  o.setflo("station.tmp", s.GroundTemperature);
  o.setflo("Probe.const_A", s.Probe.A);
  o.setflo("Probe.const_B", s.Probe.B);
  o.setflo("Probe.const_C", s.Probe.C);
  o.setstr("Probe.const_S", s.Probe.Serial);
  o.setstr("Probe.const_L", s.Probe.SensorSerial);
  o.setstr("Probe.const_J", s.Probe.Date);
  o.setbinary(kOptCollectorFlyComplete, &s.Fly, sizeof s.Fly);
}

// Writes only the five station keys; the tolerances, the fall switch and the export path are left
// as stored.
void WriteCollectorStation(TOptions& o, const TCollectorStationSettings& s) {
  o.setflo("station.ecef_x", s.X);
  o.setflo("station.ecef_y", s.Y);
  o.setflo("station.ecef_z", s.Z);
  o.setstr("station.synindex", s.SynIndex);
  o.setstr("station.descript", s.Description);
}

// True only when all five stored station values equal those of s; texts are compared as the store
// returns them, without cutting to width.
bool CollectorStationStored(TOptions& o, const TCollectorStationSettings& s) {
  // Exact comparison: a station moved by a millimetre is a new station.
  return o.getflo("station.ecef_x") == s.X && o.getflo("station.ecef_y") == s.Y &&
         o.getflo("station.ecef_z") == s.Z && o.getstr("station.synindex") == s.SynIndex &&
         o.getstr("station.descript") == s.Description;
}
