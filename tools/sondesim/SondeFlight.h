// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A synthetic sounding flight: the balloon rises from the station at a fixed
// rate, drifts with a layered wind, bursts and falls under its parachute
// (faster in thin air) until it lands. The air temperature follows a
// standard-like profile and the humidity falls off with height. States are
// given per whole second of flight.

#include <vector>

struct TWindLayer {
  double height;         // metres above sea level
  double speed;          // m/s
  double directionFrom;  // degrees clockwise from north, where the wind comes from
};

struct TSondeFlightParams {
  double stationLatitude = 55.75;    // degrees
  double stationLongitude = 37.62;   // degrees
  double stationHeight = 150;        // metres above the ellipsoid
  double ascentRate = 5.0;           // m/s
  double burstHeight = 30000;        // metres
  double descentRateAtGround = 5.0;  // m/s; grows as exp(h / 15 000)
  // Linear between layers, constant beyond the first and the last.
  std::vector<TWindLayer> wind = {{0, 3, 270},      {5000, 15, 260}, {10000, 35, 250},
                                  {15000, 20, 240}, {25000, 10, 90}, {35000, 15, 80}};
  double surfaceTemperature = 15;  // °C at the station
  double lapseRate = 6.5;          // K per km up to the tropopause
  double tropopauseHeight = 11000;
  double surfaceHumidity = 80;  // % at the station
};

struct TSondeState {
  int second = 0;                  // flight second
  double ecef[3] = {0, 0, 0};      // metres
  double velocity[3] = {0, 0, 0};  // ECEF, m/s
  double latitude = 0;
  double longitude = 0;
  double height = 0;       // above the ellipsoid
  double temperature = 0;  // °C
  double humidity = 0;     // %
  bool falling = false;
  bool landed = false;
};

class TSondeFlight {
 public:
  explicit TSondeFlight(TSondeFlightParams params);
  // State at a whole flight second (>= 0). Computed once and kept.
  const TSondeState& AtSecond(int second);
  const TSondeFlightParams& Params() const { return params_; }

  double TemperatureAt(double height) const;
  double HumidityAt(double height) const;
  // Wind toward east and north, m/s.
  void WindAt(double height, double& east, double& north) const;

 private:
  void Step();
  TSondeFlightParams params_;
  std::vector<TSondeState> states_;
  double east_ = 0;  // metres from the station
  double north_ = 0;
  bool burst_ = false;
};

// Geodetic (degrees, metres above the WGS 84 ellipsoid) to ECEF metres.
void GeodeticToEcef(double latitude, double longitude, double height, double ecef[3]);
// A local east/north/up vector at the place into ECEF.
void EnuToEcef(double latitude, double longitude, double east, double north, double up,
               double out[3]);
