// SPDX-License-Identifier: GPL-3.0-or-later
// devsim: the receiver's serial devices, simulated on pseudo-terminals.
#include "devsim/DevSimMain.h"

int main(int argc, char** argv) {
  return DevSimMain(argc, argv);
}
