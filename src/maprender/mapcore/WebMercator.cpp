// SPDX-License-Identifier: GPL-3.0-or-later
#include "mapcore/WebMercator.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace {

// Computes 2^Zoom with ldexp, which is exact for any whole zoom; zoom 3 gives 8 tiles across, zoom
// 30 gives 1073741824.
double TilesAcross(int Zoom) {
  return std::ldexp(1.0, Zoom);
}

}  // namespace

// Converting a double outside the int32 range to int32 is undefined behaviour, so the ends are
// clamped before the cast; both limits are exact as doubles. For example, 3e9 gives 2147483647 and
// -2.7 gives -2.
std::int32_t TruncToInt32(double v) {
  if (std::isnan(v)) return 0;
  constexpr double lo = std::numeric_limits<std::int32_t>::min();
  constexpr double hi = std::numeric_limits<std::int32_t>::max();
  if (v <= lo) return std::numeric_limits<std::int32_t>::min();
  if (v >= hi) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::trunc(v));
}

// Rounds first, then lets TruncToInt32 clamp the whole-valued result; 2.5 gives 3 and -2.5 gives
// -3.
std::int32_t RoundToInt32(double v) {
  if (std::isnan(v)) return 0;
  return TruncToInt32(std::round(v));
}

void TileXYWOTToLatLon(int Zoom, double TileX, double TileY, double& Lon, double& Lat) {
  const double n = TilesAcross(Zoom);
  Lon = TileX / n * 360.0 - 180.0;
  // Inverse of the Mercator row formula; at zoom 1, TileY 1 (half of n = 2) gives latitude 0.
  Lat = std::atan(std::sinh(std::numbers::pi * (1.0 - 2.0 * TileY / n))) * 180.0 / std::numbers::pi;
}

void TileXYToLatLon(int Zoom, int TileX, int TileY, double& Lon, double& Lat) {
  TileXYWOTToLatLon(Zoom, TileX, TileY, Lon, Lat);
}

void LatLonToTileXYWOT(int Zoom, double Lon, double Lat, double& TileX, double& TileY) {
  const double n = TilesAcross(Zoom);
  const double phi = Lat * std::numbers::pi / 180.0;
  TileX = (Lon + 180.0) / 360.0 * n;
  // At zoom 1, Lon 0 and Lat 0 give TileX 1 and TileY 1: tan 0 + 1/cos 0 = 1, and log 1 = 0.
  TileY = n * (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / std::numbers::pi) / 2.0;
}

void LatLonToTileXY(int Zoom, double Lon, double Lat, int& TileX, int& TileY) {
  double x = 0, y = 0;
  LatLonToTileXYWOT(Zoom, Lon, Lat, x, y);
  TileX = TruncToInt32(x);
  TileY = TruncToInt32(y);
}
