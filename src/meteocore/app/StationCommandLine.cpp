// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/StationCommandLine.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// Linear search with an exact, case-sensitive match, so "-Help" counts as unknown.
const TStationSwitch* FindSwitch(std::string_view name) {
  for (const TStationSwitch& s : StationSwitches())
    if (name == s.name) return &s;
  return nullptr;
}

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// The reason a value of one of the switches is refused; empty when it can
// be used. Switches not named here take any value, as they always did.
std::string CheckValue(std::string_view name, const std::string* value) {
  // The range text comes from the constants. For example, "-replayspeed 5000" gives "...from 0.1
  // to 1000 (1 = real time), not "5000"".
  if (name == "-replayspeed") {
    double speed;
    char range[160];
    std::snprintf(range, sizeof range,
                  "-replayspeed takes 0 (as fast as possible) or a speed from %g to %g "
                  "(1 = real time)",
                  kMinReplaySpeed, kMaxReplaySpeed);
    if (!value) return std::string(range) + "; the value is missing";
    if (!ParseReplaySpeed(*value, speed)) return std::string(range) + ", not " + Quoted(*value);
  } else if (name == "-replay") {
    // An empty value is refused just like a missing one.
    if (!value || value->empty()) return "-replay needs the recording (.zmsl) to replay";
  } else if (name == "-root") {
    if (!value || value->empty()) return "-root needs the station folder";
  } else if (name == "-lineinpace") {
    const std::string what = "-lineinpace takes a speed above 0 (1 = real time)";
    if (!value) return what + "; the value is missing";
    char* end = nullptr;
    const double v = std::strtod(value->c_str(), &end);
    // strtod must use up the whole text. "2x" stops at the x and an empty text leaves end at the
    // start, so both are refused. inf, nan, 0 and negative values fail as well, while "1.5"
    // passes.
    if (value->empty() || end != value->c_str() + value->size() || !std::isfinite(v) || v <= 0)
      return what + ", not " + Quoted(*value);
  }
  return {};
}

}  // namespace

const std::vector<TStationSwitch>& StationSwitches() {
  // A function-local static, built once on first use. Switches with works false stay listed so
  // that CheckStationArguments can warn about them instead of calling them unknown. "--help" has
  // no help text, so it is accepted but not printed.
  static const std::vector<TStationSwitch> switches = {
      {"-nogui", nullptr, true, "run without a window (offscreen when no display is present)"},
      {"-nosplash", nullptr, true, "no splash screen"},
      {"-root", "DIR", true,
       "station folder (default: $ZMETROOT, else the program's folder when writable and not "
       "installed, else $XDG_DATA_HOME/ZaldekMeteo)"},
      {"-replay", "FILE", true, "replay a telemetry recording (.zmsl) at start"},
      {"-replayspeed", "X", true, "replay speed: 1 real time, 0.1 to 1000, 0 as fast as possible"},
      {"-exitonend", nullptr, true, "close the program when the replay has ended"},
      {"-decoderK7-Neo", nullptr, true, "sonde with a u-blox receiver (74-byte frames)"},
      {"-decoderK7-Navis", nullptr, true, "sonde with a Navis receiver (58-byte frames)"},
      {"-probeA", "X", true, "probe coefficient A"},
      {"-probeB", "X", true, "probe coefficient B"},
      {"-probeC", "X", true, "probe coefficient C"},
      {"-probeS", "TEXT", true, "probe serial"},
      {"-probeL", "TEXT", true, "sensor serial"},
      {"-probeJ", "TEXT", true, "probe date"},
      {"-REGEXT", nullptr, true, "register the file types and exit (exit code 777)"},
      {"-ELEVATORRIGHTS", nullptr, true, "rights probe: exit at once (exit code 777)"},
      {"-channel", "N", true, "sound-card input channel (0 left, 1 right)"},
      {"-p", nullptr, true, "invert the input signal"},
      {"-np", nullptr, true, "do not invert the input signal (wins over -p)"},
      {"-lineinpace", "X", true,
       "pace the sound-card input to X times real time (a file-backed capture device)"},
      {"-help", nullptr, true, "this text"},
      {"--help", nullptr, true, nullptr},
      // Switches whose part of the program is still to come.
      {"-EOLTCPEnable", "PORT", false, "raw telemetry server"},
      {"-ZMETSRVEnable", "PORT", false, "station data server"},
      {"-stretchgui", nullptr, false, "stretch the window to the screen"},
      {"-circuit_test", nullptr, false, "restart test"},
  };
  return switches;
}

std::string StationHelpText() {
  std::string text = "usage: ZaldekMeteo [FLIGHT.zmdf | RECORDING.zmsl] [switches]\n";
  for (const TStationSwitch& s : StationSwitches()) {
    if (!s.works || !s.help) continue;
    std::string left = std::string("  ") + s.name;
    if (s.value) left += std::string(" ") + s.value;
    // Pads the left column to 22 characters. "  -replayspeed X" is 16 characters and gets 6
    // spaces; anything longer gets a single space.
    if (left.size() < 22)
      left.resize(22, ' ');
    else
      left += ' ';
    text += left + s.help + "\n";
  }
  return text;
}

bool ParseReplaySpeed(const std::string& text, double& speed) {
  std::string t = text;
  // A comma is read as a point, so "0,5" becomes 0.5.
  for (char& c : t)
    if (c == ',') c = '.';
  // A leading space is refused because strtod would otherwise skip it; trailing text is caught by
  // the end check.
  if (t.empty() || std::isspace(static_cast<unsigned char>(t.front()))) return false;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size() || !std::isfinite(v)) return false;
  // 0 is accepted separately. Otherwise 0.05 and 1000.1 are refused and 1000 is accepted; NaN was
  // already excluded above.
  if (v != 0 && !(v >= kMinReplaySpeed && v <= kMaxReplaySpeed)) return false;
  // "-0" parses as negative zero and is stored as plain 0.
  speed = v == 0 ? 0.0 : v;  // "-0" is 0 too
  return true;
}

TStationArgsCheck CheckStationArguments(const std::vector<std::string>& params) {
  TStationArgsCheck check;
  for (std::size_t i = 0; i < params.size(); ++i) {
    const std::string& p = params[i];
    // Skips file names and parameters shorter than two characters, such as a lone "-".
    if (p.size() < 2 || p.front() != '-') continue;  // a file, or nothing to check
    const TStationSwitch* s = FindSwitch(p);
    if (!s) {
      check.warnings.push_back("unknown switch " + p + " ignored (see -help)");
      continue;
    }
    const std::string* value = nullptr;
    // A switch that takes a value consumes the next parameter even when it starts with '-';
    // "-replay -nogui" takes "-nogui" as the file. This also happens for switches that do not work
    // yet. At the end of the line the value stays null, and CheckValue reports it missing.
    if (s->value && i + 1 < params.size()) value = &params[++i];
    if (!s->works) {
      check.warnings.push_back(p + " is not available in this version; ignored");
      continue;
    }
    // Only the first usage error is kept; every warning is collected.
    if (std::string why = CheckValue(p, value); !why.empty() && check.usageError.empty())
      check.usageError = why;
  }
  return check;
}
