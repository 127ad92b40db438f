// SPDX-License-Identifier: GPL-3.0-or-later
// zmgeoidbuild: builds the station's geoid grid file from a global GTX grid.
//   zmgeoidbuild SOURCE.gtx OUTPUT.dat
// Exit codes: 0 done, 1 wrong arguments, 2 unusable source, 3 write failure.

#include <cstdio>
#include <string>

#include "flight/GeoidCorrector.h"
#include "geoid/GeoidGridBuilder.h"
#include "geoid/GtxGrid.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SOURCE.gtx OUTPUT.dat\n", argc > 0 ? argv[0] : "zmgeoidbuild");
    return 1;
  }
  std::string error;
  const auto grid = ReadGtxFile(argv[1], error);
  if (!grid) {
    std::fprintf(stderr, "zmgeoidbuild: %s\n", error.c_str());
    return 2;
  }
  if (!BuildGeoidFile(*grid, argv[2], error)) {
    std::fprintf(stderr, "zmgeoidbuild: %s\n", error.c_str());
    return 3;
  }
  std::printf("zmgeoidbuild: wrote %d rows of %d bytes to %s\n", kGeoidRowCount, kGeoidRowBytes,
              argv[2]);
  return 0;
}
