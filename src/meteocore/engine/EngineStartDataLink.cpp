// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/EngineStartDataLink.h"

#include "flight/DataCollector.h"

namespace {
// The recording keeps the ground wind direction in degrees; the collector
// works in radians, with the program's value of pi.
constexpr double kDegPerRad = 180.0 / kDesignPi;
}  // namespace

// Copies the start data between the recording's record and the collector. GetStartData reads the
// probe parameters and the station packet, and it always returns true. ApplyStartData writes the
// same values back. Wind direction is stored in degrees in the record and in radians in the
// collector.
bool TCollectorStartDataLink::GetStartData(TStartDataStruct& data) {
  const TProbeParams probe = collector_.GetProbe();
  const zpUniPacket st = collector_.GetStationpuni();
  data.ProbeSerial = probe.Serial;
  data.SensorSerial = probe.SensorSerial;
  data.ProbeDate = probe.Date;
  data.CoefA = probe.A;
  data.CoefB = probe.B;
  data.CoefC = probe.C;
  data.StatX = st.SRC.srcECEF_X_m;
  data.StatY = st.SRC.srcECEF_Y_m;
  data.StatZ = st.SRC.srcECEF_Z_m;
  data.StatWind = st.Vwind;
  // Radians to degrees; for example, VaRad = pi/2 gives 90.
  data.StatDir = st.VaRad * kDegPerRad;
  data.pressure = st.valPressure;
  data.GroundTemperature = st.SRC.valTEMPgrad_radc;
  data.GroundHumidity = st.SRC.valHUMpers;
  data.SynIndex = collector_.GetStationSynIndex();
  data.StDescript = collector_.GetStationDescription();
  return true;
}

void TCollectorStartDataLink::ApplyStartData(const TStartDataStruct& data, bool applyPressure) {
  collector_.SetStationCoordinatesECEF(data.StatX, data.StatY, data.StatZ);
  collector_.SetOnEarthWindSpeed(data.StatWind);
  collector_.SetOnEarthWindDirection(data.StatDir / kDegPerRad);
  // When applyPressure is false, the collector keeps its current ground pressure.
  if (applyPressure) collector_.SetOnEarthPressure(data.pressure);
  {
    // The three ground values change under the record lock, so a reader never sees only some of
    // them updated.
    TSafeLock lock(collector_.Data.RecordLock());
    // Measured and corrected alike, as the options and the flight file set it.
    collector_.Data.FStation.SRC.valTEMPgrad_src = data.GroundTemperature;
    collector_.Data.FStation.SRC.valTEMPgrad_radc = data.GroundTemperature;
    collector_.Data.FStation.SRC.valHUMpers = data.GroundHumidity;
  }
  collector_.SetStationSynIndex(data.SynIndex);
  collector_.SetStationDescription(data.StDescript);
  // Read-modify-write: probe fields that the record does not carry keep their current values.
  TProbeParams probe = collector_.GetProbe();
  probe.Serial = data.ProbeSerial;
  probe.SensorSerial = data.SensorSerial;
  probe.Date = data.ProbeDate;
  probe.A = data.CoefA;
  probe.B = data.CoefB;
  probe.C = data.CoefC;
  collector_.FSetProbe(probe);
  // Called last, after the station position, ground wind and pressure are stored.
  collector_.SetOnEarthWindParams();
}
