// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Navigation solution of the sonde: ECEF <-> geodetic conversions, the
// smoothing of the received track, and every positional value of a packet
// (latitude, longitude, heights, range, azimuth and elevation from the
// station, velocity, ascent speed, wind).
//
// The functions work on a flight's packet array. The span forms expect the
// caller to hold the flight record's lock; the TMeteoDataRecords forms take
// it when asked. The wind limiter, the pressure integration and the geoid
// model belong to other units and come in through TNaviHooks, so this unit
// depends on none of them. No state: callable from any thread.

#include <cstdint>
#include <functional>
#include <span>

#include "core/Angles.h"
#include "flight/UniPacket.h"

class TMeteoDataRecords;

// Earth model. The semi-major axis is the one the station software has
// always used (0.51 m below the WGS 84 value); all stored heights depend on it.
inline constexpr double kNaviEarthA = 6378136.49;
// Full turn in radians with the program's seven-decimal pi.
inline constexpr double kAngle2Pi = 2 * kDesignPi;

// Geodetic latitude and longitude (degrees, east and north positive,
// longitude in -180..180) and ellipsoidal height (metres) of an ECEF
// position, by Bowring's closed formulas. A coordinate of exactly 0 is taken
// as 0.1 mm so that no quotient is undefined.
void eceftolatlon(double X, double Y, double Z, double& lat, double& lon, double& h);

// Ellipsoidal height (metres) of an ECEF position by iterating the geodetic
// latitude; more exact than the height of eceftolatlon, which it replaces.
double geodicheight(double X, double Y, double Z);

// ECEF position of a latitude, longitude (degrees) and ellipsoidal height
// (metres). The exact inverse of eceftolatlon/geodicheight: typed station
// coordinates come back unchanged (within 1e-9 degrees and 1 mm).
void latlontoXYZ(double lat, double lon, double h, double& X, double& Y, double& Z);

// True when the smoothed position of a packet is the "no position" value
// (all three coordinates exactly zero).
bool HasNoFilteredPosition(const zpUniPacket& puni);
// The same for the received (source) position.
bool HasNoSourcePosition(const zpUniPacket& puni);

// The data collector's settings of the track filter and the wind.
struct TNaviParams {
  double ECEFSplineCoeff = 3.4;  // smoothing strength of the position filter
  int ECEFSplineLength = 54;     // records the filter works on
  int SplineNCW = 27;            // ECEFSplineLength div 2
  double Tust = 5.0;             // seconds after launch before the wind is measured
};

// Collaborators of RecalcNaviInfo; an empty function is skipped.
struct TNaviHooks {
  // Geoid height N (metres) at lat/lon for record index, 0 when not known
  // yet (the geoid corrector's GetHeightCorrection, without waiting).
  std::function<double(double lat, double lon, int index)> GeoidHeight;
  // Recomputes the pressure of record index (called only when the station
  // pressure is above 0).
  std::function<void(std::span<zpUniPacket> records, int index)> RecalcPressure;
  // Evaluates the wind limit of a packet after its wind was set.
  std::function<void(zpUniPacket& puni)> RecalcWindLimit;
  // Recomputes the wind shear of record index.
  std::function<void(std::span<zpUniPacket> records, int index)> RecalcGradients;
};

// The smoother: SplineSmoothEx's signature (records, abscissa offset, value
// offset, result offset, record stride, rho, count, half-window).
using TNaviSmoother = std::function<double(void*, std::int32_t, std::int32_t, std::int32_t,
                                           std::int32_t, double, std::int32_t, std::int32_t)>;

// Smooths the received positions of `count` records starting at From into
// their filtECEF_* fields, over SpecTime with strength ECEFSplineCoeff and
// half-window min(max(n - SplineNCW, 0), SplineNCW), n being the number of
// records in range that have a position. From and count are clamped to the
// array; with 3 records or fewer nothing changes. Records without a received
// position are left out of the fit (one lost fix must not drag the
// neighbours to the earth's centre) and keep a zero smoothed position.
// smoother defaults to the math library binding's SplineSmoothEx.
void DoFilterECEFsrc(std::span<zpUniPacket> records, int From, int count, const TNaviParams& params,
                     const TNaviSmoother& smoother = {});
void DoFilterECEFsrc(TMeteoDataRecords& mdr, int From, int count, bool entercs,
                     const TNaviParams& params, const TNaviSmoother& smoother = {});

// The position-dependent values of one packet from its smoothed position:
// Latitude, Longitude, HeightWgs84 (all 0 without a position), flytime (from
// firstRecord, when given), and, when both it and the station have a
// position, RelativeHeight, pdDownRange, pdElevationAngle and pdazimuth
// (degrees, 0 = north, clockwise).
void RecalcNaviInfoSingle(zpUniPacket& puni, const zpUniPacket& station,
                          const zpUniPacket* firstRecord);

// RecalcNaviInfoSingle for record puniindex of a flight, plus its geoid
// height, pressure, velocity, ascent speed, wind and wind shear. Indices
// outside the array are ignored.
void RecalcNaviInfo(std::span<zpUniPacket> records, int puniindex, const zpUniPacket& station,
                    const TNaviParams& params, const TNaviHooks& hooks);
void RecalcNaviInfo(TMeteoDataRecords& mdr, int puniindex, bool needlock, const TNaviParams& params,
                    const TNaviHooks& hooks);
