// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pure meteorological and graph helpers of the engine: interpolation, dew
// point, water-vapour pressure, geopotential height, the pressure at the top
// of a layer, the sun's elevation, direction sectors and graph grid steps.
// No state, no locks: safe from any thread.

// Dew point given for air without any water vapour (humidity 0 % or less,
// where the formula has no value): absolute zero, a number every table,
// file and chart can carry, and far below any real dew point.
inline constexpr double kNoDewPoint = -273.15;

// Y on the straight line through (X1, Y1) and (X2, Y2) at X; the mean of Y1
// and Y2 when X1 equals X2.
double LinearInterpolation(double X1, double X2, double Y1, double Y2, double X);

// Dew point, °C, of air at Temp °C and relative humidity Hymi %, by the
// Magnus-type formula with coefficients that change across -4..4 °C.
// Humidity above 100 % counts as 100 %; 0 % or less gives kNoDewPoint.
double GetDewpoint(double Temp, double Hymi);

// Water-vapour pressure in hPa multiplied by 100 (the humidity enters in
// percent): 6.1078 × RH × exp(17.2695 T / (T + 237.3)).
double GetPartialSteamPressure(double AverageTemperature, double AverageRelativeHumidity);

// Geopotential height, gpm, of SeaLevelHeight metres at the given latitude.
double GetGeopotentialHeight(double Latitude_radian, double SeaLevelHeight);

// Pressure, hPa, at the top (SeaLevelHeight) of a layer whose bottom lies at
// BottomSeaLevelHeight with BottomPressurehPa, for the layer's mean
// temperature (°C) and humidity (%).
double GetPressureOnSliceTophPa(double Latitude_radian, double AverageTemperature,
                                double AverageRelativeHumidity, double BottomSeaLevelHeight,
                                double SeaLevelHeight, double BottomPressurehPa);

// The sun's elevation above the horizon, degrees, at Lon/Lat (degrees, east
// and north positive) for the local date-time Date (days since 1899-12-30,
// fraction = time of day) of a clock gmt hours east of UTC.
double GetSunAngleByDateAndLatLon(double gmt, double Date, double Lon, double Lat);

// Whether Angle (degrees) lies in the sector from FromA to ToA (degrees,
// clockwise). A sector across north is given as e.g. -22.5 .. 22.5. Both
// ends belong to the sector. Non-finite input lies in no sector.
bool InDirectionBoundsGrad(double Angle, double FromA, double ToA);

// A "round" grid step (1, 2, 2.5 or 5 times a power of ten) for an axis of
// range Diapazon with at most about MaxLinesCount lines. A zero, negative or
// non-finite range per line gives 1, so a drawing loop always advances.
double GUIGetGridStep(double Diapazon, double MaxLinesCount);
// The grid value nearest to CurrValue: Step × round(CurrValue / Step).
double GUIGetCurrentGridValue(double Step, double CurrValue);
// The grid value after that: Step × round(CurrValue / Step + 1).
double GUIGetNextGridValue(double Step, double CurrValue);
