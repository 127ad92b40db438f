// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The small fixed flight of the export tests: five packets from the ground
// to 9 km with a station, times, an index and a cloud code.

#include "flight/MeteoDataRecords.h"

namespace golden {

// 05.03.2024 09:05:30 and 10:40:00 (day 45356 after 30.12.1899).
constexpr double kStart = 45356.0 + 32730.0 / 86400.0;
// Both times are day numbers whose fraction is seconds since midnight over 86400, so the stop lies
// 38400 − 32730 = 5670 s after the start.
constexpr double kStop = 45356.0 + 38400.0 / 86400.0;

// One table row in plain numbers; members are filled by aggregate initialisation in declaration
// order, so each brace in kPackets must list its values in exactly this order.
struct TGoldenPacket {
  double flytime, spectime, h, p, t, u, varad, v, lat, lon, fx, fy, fz, range, az, elev;
};

// Heights rise from 190.4 m to 9000 m and flight times from 0 to 180 s, so the packets go in as an
// ascent in table order.
inline const TGoldenPacket kPackets[] = {
    {0.0, 32730.5, 190.4, 1001.26, 5.34, 81.6, 0.5, 3.4, 55.930001, 37.500002, 2850123.4567,
     2200123.1234, 5250123.9876, 0, 90, 0},
    {1.5, 32732.0, 2500.55, 750.04, -10.06, 55.4, 3.1415926, 12.6, 55.94, 37.55, 2850200.1,
     2200300.2, 5250400.3, 3500.25, 45.5, 12.25},
    {62.3, 32792.8, 6000.0, 470.66, -30.44, 20.4, 4.71238898, 20.49, 56.0, 37.8, 2851000.25,
     2201000.5, 5251000.75, 12000.0, 90, 30},
    {120.0, 32850.5, 6500.75, 440.2, -33.56, 15.0, 6.0, 25.7, 56.05, 38.1, 2852000.0, 2202000.0,
     5252000.0, 20000.125, 135, 40.5},
    {180.0, 32910.5, 9000.0, 300.0, -45.3, 5.0, 1.0, 30.2, 56.1, 38.5, 2853000.0, 2203000.0,
     5253000.0, 30000.5, 180, 45},
};

// Init runs before anything is set, so whatever it clears cannot wipe the header values and
// packets set below.
inline void FillGoldenFlight(TMeteoDataRecords& mdr) {
  mdr.Init();
  mdr.FCollectStartTime = kStart;
  mdr.FCollectStopTime = kStop;
  mdr.SynoptIndex = "27612";
  mdr.Overcast = "3/2";
  mdr.FStation.Longitude = 37.5;
  mdr.FStation.Latitude = 55.93;
  mdr.FStation.HeightGeoid = 187.4;
  mdr.FStation.valPressure = 1003.27;
  mdr.FStation.VaGrad = 270.4;
  mdr.FStation.Vwind = 4.26;
  for (const TGoldenPacket& g : kPackets) {
    // Value-initialised, so every packet field the table does not cover stays zero.
    zpUniPacket p{};
    p.SRC.flytime = g.flytime;
    p.SRC.SpecTime = g.spectime;
    p.HeightGeoid = g.h;
    p.valPressure = g.p;
    p.SRC.valTEMPgrad_radc = g.t;
    p.SRC.valHUMpers = g.u;
    // The direction is set through VaSetRad with the radian value from the table, not written to a
    // field directly.
    p.VaSetRad(g.varad);
    p.Vwind = g.v;
    p.Latitude = g.lat;
    p.Longitude = g.lon;
    p.filtECEF_X_m = g.fx;
    p.filtECEF_Y_m = g.fy;
    p.filtECEF_Z_m = g.fz;
    p.pdDownRange = g.range;
    p.pdazimuth = g.az;
    p.pdElevationAngle = g.elev;
    // Packets are added in table order, so the flight's packets follow kPackets index for index.
    mdr.AddElemData(p);
  }
}

}  // namespace golden
