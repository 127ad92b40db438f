// SPDX-License-Identifier: GPL-3.0-or-later
// zmeteo: the station's engine on the command line.
#include "zmeteo/ZmeteoCommands.h"

int main(int argc, char** argv) {
  return ZmeteoMain(argc, argv);
}
