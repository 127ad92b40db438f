// SPDX-License-Identifier: GPL-3.0-or-later
#include "UniPacket.h"

#include <cmath>

std::string FormatSondeTypeName(int sondeType) {
  switch (sondeType) {
    case ddtNetworkTCPIP: return "Tcp/Ip sonde";
    case ddtTZKK7_Neo: return "ТЗК-К7 U-blox";
    case ddtTZKK7_NV08C: return "ТЗК-К7 Navis";
    default: return {};
  }
}

double LinearInterpolation(double X1, double X2, double Y1, double Y2, double X) {
  if (X2 == X1) return (Y1 + Y2) / 2.0;
  return Y1 + (X - X1) / (X2 - X1) * (Y2 - Y1);
}

double VectorLen(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }
