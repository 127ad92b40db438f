// SPDX-License-Identifier: GPL-3.0-or-later
#include "FlightFileCollector.h"

#include <cmath>

#include "GlobalVars.h"
#include "Navigation.h"

void HandStationToCollector(TMeteoDataRecords& mdr) {
  zpUniPacket& st = mdr.FStation;
  const double X = st.SRC.srcECEF_X_m, Y = st.SRC.srcECEF_Y_m, Z = st.SRC.srcECEF_Z_m;
  st.filtECEF_X_m = X;
  st.filtECEF_Y_m = Y;
  st.filtECEF_Z_m = Z;
  st.HeightGeoid = 0;
  if (X == 0 && Y == 0 && Z == 0) {
    st.Latitude = st.Longitude = st.HeightWgs84 = 0;
    return;
  }
  double h = 0;
  eceftolatlon(X, Y, Z, st.Latitude, st.Longitude, h);
  st.HeightWgs84 = geodicheight(X, Y, Z);
  // The height above sea level (HeightWgs84 minus the geoid height here)
  // joins when the geoid model is wired into the collector.
}

void RecalcAfterLoad(TMeteoDataRecords& mdr) {
  TMeteoDataRecordsLock lock(mdr);
  mdr.AfterLoad(false);
  zpUniPacket& st = mdr.FStation;
  st.Vnorth = std::cos(st.VaRad + kAnglePi) * st.Vwind;
  st.Veast = std::sin(st.VaRad + kAnglePi) * st.Vwind;
  // The tropopause search of the loaded flight joins here with the profile
  // code (RefindTropopauses over all records).
}

void HandLoadedFlightToCollector(TMeteoDataRecords& mdr) {
  if (DataCollector == nullptr) return;
  (void)mdr;
  // With the data collector built, when &mdr is its current flight:
  // SetStationCoordinatesECEF with the loaded station position, the
  // completed state, HData emptied and rebuilt (RecalcHData), LastForGui :=
  // the last packet and the new-data flag raised.
}
