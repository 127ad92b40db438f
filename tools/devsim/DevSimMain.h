// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line of the device simulators:
//   devsim tuner --link PATH [--script FILE] [--rssi1 N] [--rssi2 N] [--afc N] [--sync]
//   devsim psu --link PATH [--script FILE] [--backup]
// Each links its pseudo-terminal's slave to PATH (the port the station is
// given), runs its script (or its default behaviour) and logs the bytes
// with their times on stdout, until its --seconds are over or a stop
// signal comes. Exit status: 0 ended, 1 failed, 2 wrong command line.

int DevSimMain(int argc, char** argv);
