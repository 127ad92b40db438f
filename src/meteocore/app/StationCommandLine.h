// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The switches of the station program: which exist, which take a value,
// which work in this version (only those are listed by "-help"), and the
// check of a command line before anything starts: a value the program
// cannot use is refused, a switch it does not know is reported.

#include <string>
#include <vector>

// One switch of the command line.
struct TStationSwitch {
  const char* name;
  const char* value;  // name of its value in the help, nullptr: none
  bool works;         // does what it says in this version
  const char* help;
};

// Every switch the station program knows, in the order of the help.
const std::vector<TStationSwitch>& StationSwitches();

// The text of "-help": the switches that work in this version.
std::string StationHelpText();

// The range of "-replayspeed" besides 0 (as fast as the decoder takes it).
inline constexpr double kMinReplaySpeed = 0.1;
inline constexpr double kMaxReplaySpeed = 1000;

// The value of "-replayspeed": 0, or a number from kMinReplaySpeed to
// kMaxReplaySpeed, with the point or a comma. False for anything else.
bool ParseReplaySpeed(const std::string& text, double& speed);

struct TStationArgsCheck {
  // A value the program cannot use: one line without the program's name;
  // the program ends with exit status 2. Empty when the line can be used.
  std::string usageError;
  // One line per switch that is unknown or does nothing in this version.
  std::vector<std::string> warnings;
};

// Checks params (the parameters after the program path).
TStationArgsCheck CheckStationArguments(const std::vector<std::string>& params);
