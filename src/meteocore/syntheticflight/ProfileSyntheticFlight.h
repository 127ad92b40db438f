// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Synthetic flights for the profile tests and benchmarks: records with a
// known height, temperature, humidity, wind and position, one per second,
// as the collector leaves them after navigation (smoothed position, heights,
// pressure integrated from the ground).

#include <cmath>
#include <cstring>
#include <functional>

#include "flight/MeteoDataRecords.h"
#include "flight/Navigation.h"
#include "flight/ProfileRecordValues.h"
#include "flight/UniPacket.h"

namespace synth {

// Temperature of the standard atmosphere, °C: -6.5 °C/km from 15 °C at sea
// level up to 11 km, isothermal to 20 km, warming by 1 °C/km above.
inline double StandardTemperature(double h) {
  if (h <= 11000) return 15.0 - 0.0065 * h;
  if (h <= 20000) return -56.5;
  return -56.5 + 0.001 * (h - 20000);
}

struct TFlightShape {
  double lat = 55.75, lon = 37.62;  // station, degrees
  double ground = 150;              // station height, m
  double pressure = 1000;           // ground pressure, hPa
  double climb = 5;                 // m/s
  double startSpecTime = 36000;     // s of the day at the first record
  std::function<double(double h)> temperature = StandardTemperature;
  std::function<double(double h)> humidity = [](double h) { return 80.0 - h / 500.0; };
  // Wind blowing towards the north-east, stronger with height (m/s).
  std::function<double(double h)> windNorth = [](double h) { return 3 + h / 2000.0; };
  std::function<double(double h)> windEast = [](double h) { return 2 + h / 1500.0; };
};

inline zpUniPacket Zeroed() {
  zpUniPacket p;
  std::memset(&p, 0, sizeof p);
  return p;
}

// A record at height h with the shape's values; its position drifts with
// the time t (s) from the station.
inline zpUniPacket Record(const TFlightShape& s, double h, double t) {
  zpUniPacket p = Zeroed();
  p.SRC.SpecTime = s.startSpecTime + t;
  p.SRC.flytime = t;
  p.SRC.valTEMPgrad_src = p.SRC.valTEMPgrad_radc = s.temperature(h);
  p.SRC.valHUMpers = std::fmax(s.humidity(h), 1.0);
  p.Vnorth = s.windNorth(h);
  p.Veast = s.windEast(h);
  p.Vwind = std::sqrt(p.Vnorth * p.Vnorth + p.Veast * p.Veast);
  double dir = std::atan2(p.Veast, p.Vnorth) - kDesignPi;
  while (dir < 0) dir += kAngle2Pi;
  p.VaSetRad(dir);
  // Drift: about 1e-5 degree per metre.
  p.Latitude = s.lat + p.Vnorth * t * 9e-6;
  p.Longitude = s.lon + p.Veast * t * 1.6e-5;
  p.HeightWgs84 = p.HeightGeoid = h;
  // Packet fields are unaligned: the position is worked out in locals.
  double x, y, z;
  latlontoXYZ(p.Latitude, p.Longitude, h, x, y, z);
  p.SRC.srcECEF_X_m = p.filtECEF_X_m = x;
  p.SRC.srcECEF_Y_m = p.filtECEF_Y_m = y;
  p.SRC.srcECEF_Z_m = p.filtECEF_Z_m = z;
  p.RelativeHeight = h - s.ground;
  return p;
}

// Sets the station packet of the shape (position, height, ground pressure).
inline void SetStation(TMeteoDataRecords& mdr, const TFlightShape& s) {
  zpUniPacket st = Zeroed();
  st.Latitude = s.lat;
  st.Longitude = s.lon;
  st.HeightWgs84 = st.HeightGeoid = s.ground;
  double x, y, z;
  latlontoXYZ(s.lat, s.lon, s.ground, x, y, z);
  st.SRC.srcECEF_X_m = st.filtECEF_X_m = x;
  st.SRC.srcECEF_Y_m = st.filtECEF_Y_m = y;
  st.SRC.srcECEF_Z_m = st.filtECEF_Z_m = z;
  st.valPressure = s.pressure;
  st.SRC.valTEMPgrad_radc = s.temperature(s.ground);
  mdr.FStation = st;
}

// Appends one record at height h and time t, with its pressure integrated
// from the record before it.
inline void Append(TMeteoDataRecords& mdr, const TFlightShape& s, double h, double t) {
  const int i = mdr.AddElemData(Record(s, h, t));
  RecalculatePressure(mdr, i, true);
}

// A climb of `count` records, one per second, from the ground.
inline void Ascent(TMeteoDataRecords& mdr, const TFlightShape& s, int count) {
  SetStation(mdr, s);
  for (int i = 0; i < count; ++i) Append(mdr, s, s.ground + s.climb * i, i);
}

}  // namespace synth
