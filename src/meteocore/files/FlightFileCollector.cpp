// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/FlightFileCollector.h"

#include <cmath>

#include "core/GlobalVars.h"
#include "flight/DataCollector.h"
#include "flight/ProfileTropopause.h"

// Both the source and the smoothed ECEF coordinates get the file's position, and the place fields
// are derived from it.
void HandStationToCollector(TMeteoDataRecords& mdr) {
  zpUniPacket& st = mdr.FStation;
  const double X = st.SRC.srcECEF_X_m, Y = st.SRC.srcECEF_Y_m, Z = st.SRC.srcECEF_Z_m;
  st.filtECEF_X_m = X;
  st.filtECEF_Y_m = Y;
  st.filtECEF_Z_m = Z;
  // Only latitude, longitude and the two heights are taken from the packet this returns; the rest
  // of the station packet is kept.
  const zpUniPacket place = StationPlaceFromECEF(X, Y, Z, wgscorrector);
  st.Latitude = place.Latitude;
  st.Longitude = place.Longitude;
  st.HeightWgs84 = place.HeightWgs84;
  st.HeightGeoid = place.HeightGeoid;
}

// The record lock is held across the whole recomputation, so readers never see packets and station
// values from different stages.
void RecalcAfterLoad(TMeteoDataRecords& mdr) {
  TSafeLock lock(mdr.RecordLock());
  mdr.AfterLoad(false);
  zpUniPacket& st = mdr.FStation;
  // Adding pi turns the direction the wind comes from into the direction it blows to: VaRad 0 and
  // Vwind 5 give Vnorth -5 and Veast 0.
  st.Vnorth = std::cos(st.VaRad + kDesignPi) * st.Vwind;
  st.Veast = std::sin(st.VaRad + kDesignPi) * st.Vwind;
  RefindTropopauses(mdr, -1);
}

void HandLoadedFlightToCollector(TMeteoDataRecords& mdr) {
  TMeteoDataCollector* collector = DataCollector;
  // Only the collector's own record is handed over; any other record, or no collector, returns
  // without change.
  if (collector == nullptr || &collector->Data != &mdr) return;
  double X, Y, Z;
  {
    TSafeLock lock(mdr.RecordLock());
    X = mdr.FStation.SRC.srcECEF_X_m;
    Y = mdr.FStation.SRC.srcECEF_Y_m;
    Z = mdr.FStation.SRC.srcECEF_Z_m;
  }
  collector->SetStationCoordinatesECEF(X, Y, Z);
  collector->AcceptLoadedFlight();
}
