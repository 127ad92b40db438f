// SPDX-License-Identifier: GPL-3.0-or-later
#include "FlightFileCollector.h"

#include <cmath>

#include "DataCollector.h"
#include "GeoidCorrector.h"
#include "GlobalVars.h"
#include "Navigation.h"
#include "ProfileTropopause.h"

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
  double lat = 0, lon = 0;  // packet fields are unaligned: through locals
  eceftolatlon(X, Y, Z, lat, lon, h);
  st.Latitude = lat;
  st.Longitude = lon;
  st.HeightWgs84 = geodicheight(X, Y, Z);
  // Above sea level: the ellipsoidal height less the geoid height here, when
  // the geoid model knows it (0 = unknown, as the collector keeps it).
  if (wgscorrector != nullptr) {
    const double n = wgscorrector->GetHeightCorrection(st.Latitude, st.Longitude, -1, true);
    if (n != 0) st.HeightGeoid = st.HeightWgs84 - n;
  }
}

void RecalcAfterLoad(TMeteoDataRecords& mdr) {
  TMeteoDataRecordsLock lock(mdr);
  mdr.AfterLoad(false);
  zpUniPacket& st = mdr.FStation;
  st.Vnorth = std::cos(st.VaRad + kAnglePi) * st.Vwind;
  st.Veast = std::sin(st.VaRad + kAnglePi) * st.Vwind;
  RefindTropopauses(mdr, -1);
}

void HandLoadedFlightToCollector(TMeteoDataRecords& mdr) {
  TMeteoDataCollector* collector = DataCollector;
  if (collector == nullptr || &collector->Data != &mdr) return;
  double X, Y, Z;
  {
    TMeteoDataRecordsLock lock(mdr);
    X = mdr.FStation.SRC.srcECEF_X_m;
    Y = mdr.FStation.SRC.srcECEF_Y_m;
    Z = mdr.FStation.SRC.srcECEF_Z_m;
  }
  collector->SetStationCoordinatesECEF(X, Y, Z);
  collector->AcceptLoadedFlight();
}
