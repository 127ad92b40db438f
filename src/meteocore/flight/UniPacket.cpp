// SPDX-License-Identifier: GPL-3.0-or-later
#include "flight/UniPacket.h"

#include <cmath>

// Takes an int rather than TSondeType, so any other value, such as 3, reaches the default and
// yields empty text.
std::string FormatSondeTypeName(int sondeType) {
  switch (sondeType) {
    case ddtNetworkTCPIP:
      return "Tcp/Ip sonde";
    case ddtTZKK7_Neo:
      return "ТЗК-К7 U-blox";
    case ddtTZKK7_NV08C:
      return "ТЗК-К7 Navis";
    default:
      return {};
  }
}

double VectorLen(double x, double y, double z) {
  return std::sqrt(x * x + y * y + z * z);
}
