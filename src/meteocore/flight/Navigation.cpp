// SPDX-License-Identifier: GPL-3.0-or-later
#include "flight/Navigation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "flight/MeteoDataRecords.h"
#include "flight/MeteoMath.h"
#include "flight/ZMetMathBinding.h"

namespace {

constexpr double kRadPerDegree = kDesignPi / 180.0;  // the program's angle work
constexpr double kDegreePerRad = 180.0 / kDesignPi;
constexpr double kZeroCoordinate = 0.0001;    // stands in for an exact 0, metres
constexpr double kMinVelocityInterval = 1.0;  // s; shorter gaps give no velocity

bool IsZeroPosition(double x, double y, double z) {
  return x == 0 && y == 0 && z == 0;
}

// Angle into 0 .. 2pi (with the program's pi).
double ToFullTurn(double a) {
  if (!std::isfinite(a)) return a;
  while (a < 0) a += kAngle2Pi;
  while (a >= kAngle2Pi) a -= kAngle2Pi;
  return a;
}

// Speed and the direction the wind comes from, from its components; then
// the wind limit of the packet.
void SetWindFromComponents(zpUniPacket& p, const TNaviHooks& hooks) {
  p.Vwind = std::sqrt(p.Veast * p.Veast + p.Vnorth * p.Vnorth);
  p.VaSetRad(ToFullTurn(std::atan2(p.Veast, p.Vnorth) - kDesignPi));
  if (hooks.RecalcWindLimit) hooks.RecalcWindLimit(p);
}

// The positioned record fields the smoother works on, with natural alignment.
struct TTrackPoint {
  double t, x, y, z, fx, fy, fz;
};

}  // namespace

void eceftolatlon(double X, double Y, double Z, double& lat, double& lon, double& h) {
  constexpr double a = kNaviEarthA;
  constexpr double f1 = 0.996647189;  // 1 - f, f = 0.003352811
  constexpr double e2 = 0.00669437999;
  if (X == 0) X = kZeroCoordinate;
  if (Y == 0) Y = kZeroCoordinate;
  if (Z == 0) Z = kZeroCoordinate;
  const double p = std::sqrt(X * X + Y * Y);
  const double r = std::sqrt(p * p + Z * Z);
  const double u = std::atan((Z / p) * (f1 + a * e2 / r));
  const double su = std::sin(u), cu = std::cos(u);
  const double lonRad = std::atan(Y / X);
  const double latRad =
      std::atan((Z * f1 + a * e2 * su * su * su) / (f1 * (p - a * e2 * cu * cu * cu)));
  const double sl = std::sin(latRad);
  h = p * std::cos(latRad) + Z * sl - a * std::sqrt(1.0 - e2 * sl * sl);
  lat = latRad * kDegreesPerRadian;
  lon = lonRad * kDegreesPerRadian;
  if (X < 0) lon += 180.0;
  if (lon > 180.0) lon -= 360.0;
}

double geodicheight(double X, double Y, double Z) {
  constexpr double a = kNaviEarthA;
  constexpr double f = 1.0 / 298.257223563;
  constexpr double e2 = 2 * f - f * f;
  if (X == 0) X = kZeroCoordinate;
  if (Z == 0) Z = kZeroCoordinate;
  const double r = std::sqrt(X * X + Y * Y + Z * Z);
  const double psi = std::asin(Z / r);  // geocentric latitude
  const double p = std::sqrt(X * X + Y * Y);
  // The geodetic latitude is the geocentric one plus the angle between the
  // radius and the ellipsoid's normal; that angle converges in a few rounds.
  double delta = 0, phi = psi;
  for (int round = 0; round < 40; ++round) {
    phi = psi + delta;
    const double s = std::sin(phi);
    const double next =
        std::asin(std::sin(2 * phi) * (a * e2 / (2 * r)) / std::sqrt(1 - e2 * s * s));
    const bool settled = std::fabs(next - delta) < 0.0001;
    delta = next;
    if (settled) break;
  }
  const double s = std::sin(phi);
  return Z * s + p * std::cos(phi) - a * std::sqrt(1 - e2 * s * s);
}

void latlontoXYZ(double lat, double lon, double h, double& X, double& Y, double& Z) {
  constexpr double a = kNaviEarthA;
  constexpr double e2 = 0.0066943799901414;
  // Degrees to radians with the same factor eceftolatlon converts back with,
  // so a typed position survives the round trip.
  const double phi = lat / kDegreesPerRadian;
  const double lam = lon / kDegreesPerRadian;
  const double s = std::sin(phi);
  const double n = a / std::sqrt(1 - e2 * s * s);
  X = (n + h) * std::cos(phi) * std::cos(lam);
  Y = (n + h) * std::cos(phi) * std::sin(lam);
  Z = (n * (1 - e2) + h) * s;
}

bool HasNoFilteredPosition(const zpUniPacket& puni) {
  return IsZeroPosition(puni.filtECEF_X_m, puni.filtECEF_Y_m, puni.filtECEF_Z_m);
}

bool HasNoSourcePosition(const zpUniPacket& puni) {
  return IsZeroPosition(puni.SRC.srcECEF_X_m, puni.SRC.srcECEF_Y_m, puni.SRC.srcECEF_Z_m);
}

void DoFilterECEFsrc(std::span<zpUniPacket> records, int From, int count, const TNaviParams& params,
                     const TNaviSmoother& smoother) {
  const int total = static_cast<int>(records.size());
  if (total == 0) return;
  From = std::clamp(From, 0, total - 1);
  count = std::clamp(count, 0, total - From);
  if (count <= 3) return;

  std::vector<TTrackPoint> track;
  std::vector<std::size_t> source;
  track.reserve(static_cast<std::size_t>(count));
  for (int i = From; i < From + count; ++i) {
    zpUniPacket& p = records[static_cast<std::size_t>(i)];
    if (HasNoSourcePosition(p)) {
      p.filtECEF_X_m = p.filtECEF_Y_m = p.filtECEF_Z_m = 0;
      continue;
    }
    track.push_back({p.SRC.SpecTime, p.SRC.srcECEF_X_m, p.SRC.srcECEF_Y_m, p.SRC.srcECEF_Z_m,
                     p.SRC.srcECEF_X_m, p.SRC.srcECEF_Y_m, p.SRC.srcECEF_Z_m});
    source.push_back(static_cast<std::size_t>(i));
  }
  const int n = static_cast<int>(track.size());
  if (n <= 3) return;
  const int halfWindow = std::min(std::max(n - params.SplineNCW, 0), params.SplineNCW);

  const auto stride = static_cast<std::int32_t>(sizeof(TTrackPoint));
  const auto t = static_cast<std::int32_t>(offsetof(TTrackPoint, t));
  auto smooth = [&](std::int32_t value, std::int32_t out) {
    if (smoother)
      smoother(track.data(), t, value, out, stride, params.ECEFSplineCoeff, n, halfWindow);
    else
      SplineSmoothEx(track.data(), t, value, out, stride, params.ECEFSplineCoeff, n, halfWindow);
  };
  smooth(offsetof(TTrackPoint, x), offsetof(TTrackPoint, fx));
  smooth(offsetof(TTrackPoint, z), offsetof(TTrackPoint, fz));
  smooth(offsetof(TTrackPoint, y), offsetof(TTrackPoint, fy));

  for (std::size_t k = 0; k < track.size(); ++k) {
    zpUniPacket& p = records[source[k]];
    p.filtECEF_X_m = track[k].fx;
    p.filtECEF_Y_m = track[k].fy;
    p.filtECEF_Z_m = track[k].fz;
  }
}

void DoFilterECEFsrc(TMeteoDataRecords& mdr, int From, int count, bool entercs,
                     const TNaviParams& params, const TNaviSmoother& smoother) {
  TSafeLock lock(mdr.RecordLock(), entercs);
  DoFilterECEFsrc(std::span<zpUniPacket>(mdr.Data), From, count, params, smoother);
}

void RecalcNaviInfoSingle(zpUniPacket& puni, const zpUniPacket& station,
                          const zpUniPacket* firstRecord) {
  if (HasNoFilteredPosition(puni)) {
    // No fix: no place on earth either (the conversion of the earth's centre
    // would give a point 6 356 km below the surface).
    puni.Latitude = puni.Longitude = puni.HeightWgs84 = 0;
  } else {
    // Packet fields are unaligned: the results go through locals.
    double lat = 0, lon = 0, h = 0;
    eceftolatlon(puni.filtECEF_X_m, puni.filtECEF_Y_m, puni.filtECEF_Z_m, lat, lon, h);
    puni.Latitude = lat;
    puni.Longitude = lon;
    puni.HeightWgs84 = geodicheight(puni.filtECEF_X_m, puni.filtECEF_Y_m, puni.filtECEF_Z_m);
  }
  if (firstRecord != nullptr) puni.SRC.flytime = puni.SRC.SpecTime - firstRecord->SRC.SpecTime;
  if (HasNoFilteredPosition(puni) || HasNoFilteredPosition(station)) return;

  puni.RelativeHeight = puni.HeightWgs84 - station.HeightWgs84;
  const double dX = puni.filtECEF_X_m - station.filtECEF_X_m;
  const double dY = puni.filtECEF_Y_m - station.filtECEF_Y_m;
  const double dZ = puni.filtECEF_Z_m - station.filtECEF_Z_m;
  puni.pdDownRange = VectorLen(dX, dY, dZ);
  if (puni.pdDownRange > 0) {
    // Heights and chord come from different formulas; keep the sine in range.
    const double sine = std::clamp(puni.RelativeHeight / puni.pdDownRange, -1.0, 1.0);
    puni.pdElevationAngle = std::asin(sine) * kDegreePerRad;
  } else {
    puni.pdElevationAngle = 0;  // the sonde is at the station: no direction
  }
  const double phi = station.Latitude * kRadPerDegree;
  const double lam = station.Longitude * kRadPerDegree;
  const double east = -std::sin(lam) * dX + std::cos(lam) * dY;
  const double north =
      -std::sin(phi) * std::cos(lam) * dX - std::sin(phi) * std::sin(lam) * dY + std::cos(phi) * dZ;
  puni.pdazimuth = puni.pdDownRange > 0 ? ToFullTurn(std::atan2(east, north)) * kDegreePerRad : 0;
}

void RecalcNaviInfo(std::span<zpUniPacket> records, int puniindex, const zpUniPacket& station,
                    const TNaviParams& params, const TNaviHooks& hooks) {
  if (puniindex < 0 || static_cast<std::size_t>(puniindex) >= records.size()) return;
  const auto i = static_cast<std::size_t>(puniindex);
  zpUniPacket& p = records[i];
  RecalcNaviInfoSingle(p, station, &records[0]);

  p.HeightGeoid = p.HeightWgs84;
  if ((p.Latitude != 0 || p.Longitude != 0) && hooks.GeoidHeight)
    p.HeightGeoid = p.HeightWgs84 - hooks.GeoidHeight(p.Latitude, p.Longitude, puniindex);

  if (station.valPressure > 0 && hooks.RecalcPressure) hooks.RecalcPressure(records, puniindex);

  if (p.SRC.flytime >= params.Tust) {
    if (i == 0) return;  // no earlier record: the wind stays as it is
    const zpUniPacket& q = records[i - 1];
    const double dt = p.SRC.SpecTime - q.SRC.SpecTime;
    // Both ends need a position: a lost fix is no displacement.
    if (!HasNoFilteredPosition(q) && !HasNoFilteredPosition(p) && dt >= kMinVelocityInterval) {
      p.Vx = (p.filtECEF_X_m - q.filtECEF_X_m) / dt;
      p.Vy = (p.filtECEF_Y_m - q.filtECEF_Y_m) / dt;
      p.Vz = (p.filtECEF_Z_m - q.filtECEF_Z_m) / dt;
    } else {
      p.Vx = p.Vy = p.Vz = 0;
    }
    const double phi = p.Latitude * kRadPerDegree;
    const double lam = p.Longitude * kRadPerDegree;
    const double sp = std::sin(phi), cp = std::cos(phi), sl = std::sin(lam), cl = std::cos(lam);
    p.Vup = cp * cl * p.Vx + cp * sl * p.Vy + sp * p.Vz;
    p.Vnorth = -sp * cl * p.Vx - sp * sl * p.Vy + cp * p.Vz;
    p.Veast = -sl * p.Vx + cl * p.Vy;
    SetWindFromComponents(p, hooks);
  } else {
    // The first seconds after launch: the sonde still swings from the hand;
    // take the wind between the ground wind and the first measured one.
    for (std::size_t j = i + 1; j < records.size(); ++j) {
      const zpUniPacket& r = records[j];
      if (r.SRC.flytime < params.Tust) continue;
      const double at = p.SRC.flytime + 1.0;
      p.Vnorth = LinearInterpolation(0.0, r.SRC.flytime, station.Vnorth, r.Vnorth, at);
      p.Veast = LinearInterpolation(0.0, r.SRC.flytime, station.Veast, r.Veast, at);
      SetWindFromComponents(p, hooks);
      break;
    }
  }
  if (hooks.RecalcGradients) hooks.RecalcGradients(records, puniindex);
}

void RecalcNaviInfo(TMeteoDataRecords& mdr, int puniindex, bool needlock, const TNaviParams& params,
                    const TNaviHooks& hooks) {
  TSafeLock lock(mdr.RecordLock(), needlock);
  RecalcNaviInfo(std::span<zpUniPacket>(mdr.Data), puniindex, mdr.FStation, params, hooks);
}
