// SPDX-License-Identifier: GPL-3.0-or-later
#include "zmeteo/ZmeteoPaths.h"

#include "files/TextOut.h"

// For example, out/a becomes out/a.zmdf, while out/a.dat stays unchanged.
std::string FlightFileName(const std::string& path) {
  return WithDefaultExtension(path, ".zmdf");
}
