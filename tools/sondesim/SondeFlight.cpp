// SPDX-License-Identifier: GPL-3.0-or-later
#include "sondesim/SondeFlight.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
// These are the WGS 84 semi-major axis in metres and first eccentricity squared.
constexpr double kWgsA = 6378137.0;
constexpr double kWgsE2 = 0.00669437999014;
constexpr double kDeg = std::numbers::pi / 180.0;
}  // namespace

void GeodeticToEcef(double latitude, double longitude, double height, double ecef[3]) {
  const double phi = latitude * kDeg;
  const double lambda = longitude * kDeg;
  // n is the prime vertical radius of curvature at the latitude. The z term uses n(1 - e2) because
  // the ellipsoid is flattened at the poles.
  const double n = kWgsA / std::sqrt(1 - kWgsE2 * std::sin(phi) * std::sin(phi));
  ecef[0] = (n + height) * std::cos(phi) * std::cos(lambda);
  ecef[1] = (n + height) * std::cos(phi) * std::sin(lambda);
  ecef[2] = (n * (1 - kWgsE2) + height) * std::sin(phi);
}

void EnuToEcef(double latitude, double longitude, double east, double north, double up,
               double out[3]) {
  // The result is the sum of the local east, north and up unit vectors, each expressed in ECEF and
  // scaled by its component.
  const double phi = latitude * kDeg;
  const double lambda = longitude * kDeg;
  out[0] = -std::sin(lambda) * east - std::sin(phi) * std::cos(lambda) * north +
           std::cos(phi) * std::cos(lambda) * up;
  out[1] = std::cos(lambda) * east - std::sin(phi) * std::sin(lambda) * north +
           std::cos(phi) * std::sin(lambda) * up;
  out[2] = std::cos(phi) * north + std::sin(phi) * up;
}

TSondeFlight::TSondeFlight(TSondeFlightParams params) : params_(std::move(params)) {
  // Sorting by height is what lets WindAt interpolate with a single forward scan. Calling Step
  // here makes second 0 exist, so states_ is never empty afterwards.
  std::sort(params_.wind.begin(), params_.wind.end(),
            [](const TWindLayer& a, const TWindLayer& b) { return a.height < b.height; });
  Step();  // second 0: on the station, starting to rise
}

double TSondeFlight::TemperatureAt(double height) const {
  // Heights are taken relative to the station and never below it. Example with defaults: at 5150
  // m, 15 - 6.5 x 5 = -17.5 °C. At 25150 m the lapse stops at 10850 m, giving about -55.5 °C, and
  // then adds 5.15 K of warming, for about -50.4 °C.
  const double above = std::max(0.0, height - params_.stationHeight);
  const double tropo = std::max(params_.tropopauseHeight - params_.stationHeight, 0.0);
  double t = params_.surfaceTemperature - params_.lapseRate * std::min(above, tropo) / 1000.0;
  // Isothermal to 20 km, then warming by 1 K per km.
  const double warm = above - (tropo + 9000);
  if (warm > 0) t += warm / 1000.0;
  return t;
}

double TSondeFlight::HumidityAt(double height) const {
  const double above = std::max(0.0, height - params_.stationHeight);
  // The value falls linearly and is floored at 2 %. With 80 % at the station, the floor is reached
  // 11700 m above it.
  return std::max(2.0, params_.surfaceHumidity * (1 - above / 12000.0));
}

void TSondeFlight::WindAt(double height, double& east, double& north) const {
  const auto& w = params_.wind;
  double speed = 0;
  double from = 0;
  if (w.empty()) {
    east = north = 0;
    return;
  }
  if (height <= w.front().height) {
    speed = w.front().speed;
    from = w.front().directionFrom;
  } else if (height >= w.back().height) {
    speed = w.back().speed;
    from = w.back().directionFrom;
  } else {
    for (std::size_t i = 1; i < w.size(); ++i) {
      if (height <= w[i].height) {
        const double f = (height - w[i - 1].height) / (w[i].height - w[i - 1].height);
        speed = w[i - 1].speed + f * (w[i].speed - w[i - 1].speed);
        // The direction difference is wrapped into ±180 so the interpolation turns the short way
        // round. Example: between 240° at 15000 m and 90° at 25000 m, d is -150, so at 20000 m the
        // wind is from 165° at 15 m/s.
        double d = w[i].directionFrom - w[i - 1].directionFrom;
        if (d > 180) d -= 360;
        if (d < -180) d += 360;
        from = w[i - 1].directionFrom + f * d;
        break;
      }
    }
  }
  // The air moves toward the opposite of where it comes from.
  east = -speed * std::sin(from * kDeg);
  north = -speed * std::cos(from * kDeg);
}

void TSondeFlight::Step() {
  TSondeState s;
  // Each call appends exactly one second. The height moves by up, is clamped to the burst height
  // once on the way up and to the station height on landing. After landing, the state stays at the
  // landing point with no wind and zero vertical speed.
  double up = 0;
  if (states_.empty()) {
    s.second = 0;
    s.height = params_.stationHeight;
    up = params_.ascentRate;
  } else {
    const TSondeState& prev = states_.back();
    s.second = prev.second + 1;
    s.height = prev.height;
    s.landed = prev.landed;
    if (!s.landed) {
      if (!burst_) {
        up = params_.ascentRate;
      } else {
        // The fall rate uses the previous second's height. Example with defaults: just after a
        // burst at 30000 m it is 5 x e^2, about 36.9 m/s.
        up = -params_.descentRateAtGround * std::exp(prev.height / 15000.0);
      }
      s.height = prev.height + up;
      if (!burst_ && s.height >= params_.burstHeight) {
        s.height = params_.burstHeight;
        burst_ = true;
      }
      if (burst_ && s.height <= params_.stationHeight) {
        s.height = params_.stationHeight;
        s.landed = true;
        up = 0;
      }
    }
  }
  s.falling = burst_ && !s.landed;
  double windEast = 0;
  double windNorth = 0;
  // The wind is taken at the new height, and second 0 adds no drift, so the first state sits on
  // the station.
  if (!s.landed) WindAt(s.height, windEast, windNorth);
  if (!states_.empty()) {
    east_ += windEast;
    north_ += windNorth;
  }
  // Small-distance conversion around the station; plenty for a simulation.
  const double metresPerDegree = 111320.0;
  // Longitude degrees shrink with the cosine of the latitude, here the newly computed one.
  s.latitude = params_.stationLatitude + north_ / metresPerDegree;
  s.longitude = params_.stationLongitude + east_ / (metresPerDegree * std::cos(s.latitude * kDeg));
  GeodeticToEcef(s.latitude, s.longitude, s.height, s.ecef);
  EnuToEcef(s.latitude, s.longitude, windEast, windNorth, up, s.velocity);
  s.temperature = TemperatureAt(s.height);
  s.humidity = HumidityAt(s.height);
  states_.push_back(s);
}

const TSondeState& TSondeFlight::AtSecond(int second) {
  // Negative seconds read second 0. States are made in order and kept. The returned reference
  // points into states_, so it may stop being valid when a later call grows the vector.
  if (second < 0) second = 0;
  while (static_cast<int>(states_.size()) <= second) Step();
  return states_[static_cast<std::size_t>(second)];
}
