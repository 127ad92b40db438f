// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The spherical Web Mercator tiling of the common web map servers. At zoom z
// the world is 2^z x 2^z tiles; column X grows eastwards from longitude
// -180 degrees, row Y grows southwards from the northern edge (about
// 85.05 degrees). Pure functions, callable from any thread.

#include <cstdint>

// Highest zoom the map handles: 2^30 tiles still fit a 32-bit column.
inline constexpr int kMapMaxZoom = 30;

// North-west corner of tile (TileX, TileY) at Zoom, in degrees.
void TileXYToLatLon(int Zoom, int TileX, int TileY, double& Lon, double& Lat);
// The point at real-valued tile coordinates (the corner for whole numbers).
void TileXYWOTToLatLon(int Zoom, double TileX, double TileY, double& Lon, double& Lat);
// The tile holding (Lon, Lat): both coordinates truncated toward zero (not
// floored), so a point just north of the tiling's edge lands in row 0.
// Values beyond the 32-bit range (the poles) are held at its ends.
void LatLonToTileXY(int Zoom, double Lon, double Lat, int& TileX, int& TileY);
// The same without truncation: real-valued tile coordinates.
void LatLonToTileXYWOT(int Zoom, double Lon, double Lat, double& TileX, double& TileY);

// Truncation toward zero into the 32-bit range; NaN gives 0.
std::int32_t TruncToInt32(double v);
// Rounding to nearest (halves away from zero) into the 32-bit range; NaN gives 0.
std::int32_t RoundToInt32(double v);
