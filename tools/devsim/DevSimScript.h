// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Scripts of the device simulators' command line: one step per line,
// "#" starts a comment. Steps of both devices: "wait MS", "unplug",
// "replug", "repeat" (start again from the first step).
// The tuner's: "silence on|off", "garbage N", "split COUNT [FIRST]",
// "wrongecho COUNT DELTA", "lna on|off|set" (the amplifier state reported;
// set: as the station set it), "measure RSSI1 RSSI2 AFC SYN1 SYN2".
// The power supply's: "send TEXT", "split TEXT FIRST PAUSE_MS",
// "noise N", "flood N", "report [backup]" (the nominal report).

#include <atomic>
#include <functional>
#include <string>
#include <vector>

class TTunerSimulator;
class TPsuSimulator;

enum class TDevSimKind { Tuner, Psu };

struct TDevSimStep {
  std::string verb;
  std::vector<std::string> args;
  int line = 0;
};

// Parses a script; throws std::invalid_argument naming the line of the
// first step that is unknown or has the wrong arguments.
std::vector<TDevSimStep> ParseDevSimScript(const std::string& text, TDevSimKind kind);

// Runs the steps until they end or stop is set. sleep waits (and returns
// early when stop is set); note receives a line of text per step.
using TDevSimSleep = std::function<void(int ms)>;
using TDevSimNote = std::function<void(const std::string& line)>;
void RunTunerScript(TTunerSimulator& sim, const std::vector<TDevSimStep>& steps,
                    const std::atomic<bool>& stop, const TDevSimSleep& sleep,
                    const TDevSimNote& note);
void RunPsuScript(TPsuSimulator& sim, const std::vector<TDevSimStep>& steps,
                  const std::atomic<bool>& stop, const TDevSimSleep& sleep,
                  const TDevSimNote& note);
