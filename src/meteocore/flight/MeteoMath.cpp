// SPDX-License-Identifier: GPL-3.0-or-later
#include "flight/MeteoMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/Angles.h"
#include "core/DateTimeValue.h"

namespace {

// The sun's position works in the design's degrees (core/Angles.h).
constexpr double kDegToRad = kDesignPi / 180.0;

// Radius of the Earth for geopotential, metres, and standard gravity.
constexpr double kGeopotentialRadius = 6356767.0;
constexpr double kStandardGravity = 9.80665;

// Reduces an angle in degrees to within one turn, keeping its sign. Only the
// whole turns go: the fraction of a degree matters (dropping it moved the
// sun by more than a degree).
double ReduceDegrees(double a) {
  return std::fmod(a, 360.0);
}

}  // namespace

double LinearInterpolation(double X1, double X2, double Y1, double Y2, double X) {
  if (X2 == X1) return (Y1 + Y2) / 2.0;
  return Y1 + (X - X1) / (X2 - X1) * (Y2 - Y1);
}

double GetDewpoint(double Temp, double Hymi) {
  // ln(0) has no value: dry air has no dew point in this formula.
  if (Hymi <= 0) return kNoDewPoint;
  constexpr double kWarmA = 16.57, kWarmB = 0.997;  // above 4 °C
  constexpr double kColdA = 18.74, kColdB = 0.881;  // below -4 °C
  double a, b;
  if (Temp >= 4.0) {
    a = kWarmA;
    b = kWarmB;
  } else if (Temp <= -4.0) {
    a = kColdA;
    b = kColdB;
  } else {
    a = LinearInterpolation(-4.0, 4.0, kColdA, kWarmA, Temp);
    b = LinearInterpolation(-4.0, 4.0, kColdB, kWarmB, Temp);
  }
  const double E = std::exp((a * Temp - 115.72) / (b * Temp + 233.77));
  const double x = std::log(E * std::min(Hymi / 100.0, 1.0));
  return (233.77 * x + 115.72) / (a - b * x);
}

double GetPartialSteamPressure(double AverageTemperature, double AverageRelativeHumidity) {
  return 6.1078 * AverageRelativeHumidity *
         std::exp(17.2695 * AverageTemperature / (AverageTemperature + 237.3));
}

double GetGeopotentialHeight(double Latitude_radian, double SeaLevelHeight) {
  const double c2 = std::cos(2.0 * Latitude_radian);
  const double g = 9.80616 * (1.0 - 0.0026373 * c2 + 0.0000059 * c2 * c2);
  return g * kGeopotentialRadius * SeaLevelHeight /
         ((SeaLevelHeight + kGeopotentialRadius) * kStandardGravity);
}

double GetPressureOnSliceTophPa(double Latitude_radian, double AverageTemperature,
                                double AverageRelativeHumidity, double BottomSeaLevelHeight,
                                double SeaLevelHeight, double BottomPressurehPa) {
  // 0.378 × the vapour pressure in hPa (the helper gives hPa × 100).
  const double e = GetPartialSteamPressure(AverageTemperature, AverageRelativeHumidity) * 0.00378;
  const double dPhi = GetGeopotentialHeight(Latitude_radian, SeaLevelHeight) -
                      GetGeopotentialHeight(Latitude_radian, BottomSeaLevelHeight);
  const double d = std::exp(-0.0341632 * dPhi / (AverageTemperature + 273.15));
  return e + d * (BottomPressurehPa - e);
}

double GetSunAngleByDateAndLatLon(double gmt, double Date, double Lon, double Lat) {
  // Rounded to whole milliseconds first (23:59:59.9996 is the next day's
  // 00:00); a date outside the years 1..9999 reads as all zeros.
  TDateTimeParts t;
  DecodeDateTimeValue(Date, t);
  const double y = t.Year;
  const double m = t.Month;
  const double u = t.Hour - gmt + t.Minute / 60.0;  // universal time, hours

  // Days and Julian centuries since 2000-01-01 12:00 UT.
  const double d = 367.0 * y - std::floor(1.75 * (y + std::floor((m + 9.0) / 12.0))) +
                   std::floor(275.0 * m / 9.0) + t.Day - 730531.5 + u / 24.0;
  const double T = d / 36525.0;

  const double M =
      ReduceDegrees(357.5291 + 35999.0503 * T - 0.0001559 * T * T - 0.00000045 * T * T * T);
  const double L = ReduceDegrees(280.46645 + 36000.76983 * T + 0.0003032 * T * T);
  const double eps = 23.43999 - 0.013 * T;

  const double Mr = M * kDegToRad;
  const double C = (1.9146 - 0.004817 * T - 0.000014 * T * T) * std::sin(Mr) +
                   (0.019993 - 0.000101 * T) * std::sin(2.0 * Mr) + 0.00029 * std::sin(3.0 * Mr);
  const double lambda = (L + C) * kDegToRad;
  const double epsr = eps * kDegToRad;

  const double delta = std::asin(std::sin(lambda) * std::sin(epsr));
  const double alpha =
      ReduceDegrees(std::atan2(std::cos(epsr) * std::sin(lambda), std::cos(lambda)) / kDegToRad);
  const double theta = ReduceDegrees(280.46061837 + 360.98564736629 * d + 0.000387933 * T * T -
                                     T * T * T / 38710000.0 + 360.0);

  const double phi = Lat * kDegToRad;
  const double hourAngle = (Lon + theta - alpha) * kDegToRad;
  const double s =
      std::sin(phi) * std::sin(delta) + std::cos(phi) * std::cos(delta) * std::cos(hourAngle);
  return std::asin(std::clamp(s, -1.0, 1.0)) / kDegToRad;
}

bool InDirectionBoundsGrad(double Angle, double FromA, double ToA) {
  if (!std::isfinite(Angle) || !std::isfinite(FromA) || !std::isfinite(ToA)) return false;
  // Whole turns are added or taken in one step, so a far-off value cannot
  // keep a loop going; the outcome is that of turning one step at a time.
  if (FromA < 0) {  // bring the start to 0 or above
    const double k = std::ceil(-FromA / 360.0);
    FromA += 360.0 * k;
    ToA += 360.0 * k;
  }
  if (ToA > 360.0) {  // the first turn-shifted pair that ends by 360
    const double k = std::ceil((ToA - 360.0) / 360.0);
    FromA -= 360.0 * k;
    ToA -= 360.0 * k;
  }
  if (FromA > Angle) Angle += 360.0 * std::ceil((FromA - Angle) / 360.0);
  if (Angle > ToA) Angle -= 360.0 * std::ceil((Angle - ToA) / 360.0);
  return FromA <= Angle;
}

double GUIGetGridStep(double Diapazon, double MaxLinesCount) {
  const double s = std::fabs(Diapazon) / MaxLinesCount;
  if (!(s > 0) || !std::isfinite(s)) return 1.0;
  const double p = std::pow(10.0, std::floor(std::log10(s)));
  static constexpr double guigridsteps[] = {1.0, 2.0, 2.5, 5.0};
  double best = guigridsteps[0] * p;
  for (double f : guigridsteps) {
    if (std::fabs(f * p - s) < std::fabs(best - s)) best = f * p;
  }
  if (std::fabs(10.0 * p - s) < std::fabs(best - s)) best = 10.0 * p;
  return best;
}

double GUIGetCurrentGridValue(double Step, double CurrValue) {
  return Step * std::round(CurrValue / Step);
}

double GUIGetNextGridValue(double Step, double CurrValue) {
  return Step * std::round(CurrValue / Step + 1.0);
}
