// SPDX-License-Identifier: GPL-3.0-or-later
#include "flight/ProfileRecordValues.h"

#include <algorithm>
#include <cmath>

#include "flight/MeteoMath.h"
#include "flight/Navigation.h"

namespace {

// Uses the program's own pi so latitudes convert the same way as the other angles here.
constexpr double kRadPerDegree = kDesignPi / 180.0;

// Angle into 0 .. 2pi with the program's pi.
double ToFullTurn(double a) {
  // Infinity is returned at once because subtracting 2pi from it never brings it into range, and
  // the loops would not end; NaN fails both comparisons anyway.
  if (!std::isfinite(a)) return a;
  while (a < 0) a += kAngle2Pi;
  while (a >= kAngle2Pi) a -= kAngle2Pi;
  return a;
}

}  // namespace

void DewPointsRecalc(TMeteoDataRecords& mdr, int FromIndex, int count, bool uselocks) {
  TSafeLock lock(mdr.RecordLock(), uselocks);
  // long long keeps FromIndex + count from overflowing int. For example, FromIndex -3, count 10
  // and 5 records give records 0..4.
  const long long first = std::max(FromIndex, 0);
  const long long last = std::min<long long>(static_cast<long long>(FromIndex) + count,
                                             mdr.Count());  // exclusive
  for (long long i = first; i < last; ++i) {
    zpUniPacket& p = mdr.Data[static_cast<std::size_t>(i)];
    p.DewPoint = GetDewpoint(p.SRC.valTEMPgrad_radc, p.SRC.valHUMpers);
  }
}

double RadiationCorrection(double sunElevationDeg, double heightM) {
  // The negated test also returns 0 for a NaN elevation.
  if (!(sunElevationDeg > 0)) return 0;
  // Sun at 30° and 0 m: 1/(0.042 + 0.038) = 12.5, and exp(-12.5 × 0.0815) ≈ 0.36 °C; at 10 000 m,
  // exp(-2.5 × 0.0815) ≈ 0.82 °C.
  return std::exp((heightM / 1000.0 - 1.0 / (0.0014 * sunElevationDeg + 0.038)) * 0.0815);
}

void CorrentTempRadioactive(TMeteoDataRecords& mdr, int index) {
  TSafeLock lock(mdr.RecordLock());
  if (index < 0 || index >= mdr.Count()) return;
  zpUniPacket& p = mdr.Data[static_cast<std::size_t>(index)];
  const double sun =
      GetSunAngleByDateAndLatLon(mdr.GetGMT(), mdr.GetCollectStartTime(), p.Longitude, p.Latitude);
  const double correction = RadiationCorrection(sun, p.HeightGeoid);
  // It starts from the source temperature, not the corrected one, so repeating the call never
  // corrects twice.
  p.SRC.valTEMPgrad_radc = p.SRC.valTEMPgrad_src - correction;
  p.SRC.valTEMPradcorr = correction;
  // The dew point is derived from the corrected temperature; without this
  // it would show the uncorrected one until the flight is completed.
  p.DewPoint = GetDewpoint(p.SRC.valTEMPgrad_radc, p.SRC.valHUMpers);
}

void RecalculatePressure(std::span<zpUniPacket> records, int puniindex,
                         const zpUniPacket& station) {
  if (puniindex < 0 || static_cast<std::size_t>(puniindex) >= records.size()) return;
  zpUniPacket& p = records[static_cast<std::size_t>(puniindex)];
  // A high record builds on the previous record's pressure, so records must be recalculated in
  // increasing order. Record 0 always uses the station.
  const zpUniPacket& ref = (puniindex > 0 && p.RelativeHeight >= kPressureFromPreviousHeight)
                               ? records[static_cast<std::size_t>(puniindex) - 1]
                               : station;
  p.valPressure =
      GetPressureOnSliceTophPa(p.Latitude * kRadPerDegree, p.SRC.valTEMPgrad_radc, p.SRC.valHUMpers,
                               ref.HeightGeoid, p.HeightGeoid, ref.valPressure);
}

void RecalculatePressure(TMeteoDataRecords& mdr, int puniindex, bool needlock) {
  TSafeLock lock(mdr.RecordLock(), needlock);
  RecalculatePressure(std::span<zpUniPacket>(mdr.Data), puniindex, mdr.FStation);
}

VectorDouble get1kmWind(TMeteoDataRecords& mdr) {
  TSafeLock lock(mdr.RecordLock());
  // Once computed the value stays cached; nothing here clears wind1km_iscalc.
  if (!mdr.wind1km_iscalc) {
    double north = 0, east = 0;
    int n = 0;
    for (const zpUniPacket& p : mdr.Data) {
      // The walk stops at the first record above the top, so lower records after it, on a descent,
      // are not averaged.
      if (p.HeightGeoid > kWind1kmTop) break;
      // Adding pi turns the from-direction into the direction the wind blows to. Wind from north,
      // VaRad 0, at 5 m/s gives north -5, east 0; atan2 gives pi, and minus pi gives 0 again.
      north += std::cos(p.VaRad + kDesignPi) * p.Vwind;
      east += std::sin(p.VaRad + kDesignPi) * p.Vwind;
      ++n;
    }
    mdr.wind1km_value = 0;
    mdr.wind1km_angle = 0;
    if (n > 0) {
      north /= n;
      east /= n;
      mdr.wind1km_value = std::sqrt(north * north + east * east);
      mdr.wind1km_angle = ToFullTurn(std::atan2(east, north) - kDesignPi);
    }
    mdr.wind1km_iscalc = true;
  }
  return {mdr.wind1km_value, mdr.wind1km_angle};
}

double GetSunAngleGrad(TMeteoDataRecords& mdr) {
  TSafeLock lock(mdr.RecordLock());
  const zpUniPacket& place = mdr.Count() > 0 ? mdr.Data.front() : mdr.FStation;
  return GetSunAngleByDateAndLatLon(mdr.GetGMT(), mdr.GetCollectStartTime(), place.Longitude,
                                    place.Latitude);
}

void CalcResultsInfoForData(TMeteoDataRecords& mdr) {
  TSafeLock lock(mdr.RecordLock());
  bool any = false;
  double lo = 0, hi = 0;
  for (const zpUniPacket& p : mdr.Data) {
    const double h = p.HeightGeoid;
    if (!std::isfinite(h)) continue;  // a damaged record has no place in the range
    // The first finite height seeds both ends; with none, both stay 0.
    lo = any ? std::min(lo, h) : h;
    hi = any ? std::max(hi, h) : h;
    any = true;
  }
  mdr.MinHeight = lo;
  mdr.MaxHeight = hi;
}
