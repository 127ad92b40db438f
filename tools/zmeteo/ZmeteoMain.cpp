// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "ZmeteoArgs.h"
#include "ZmeteoCommands.h"

namespace {
const char* const kUsage =
    "usage: zmeteo COMMAND [options]\n"
    "\n"
    "  simulate -o FILE.zmsl [--type 1|2] [--seconds S] [--ebn0 DB] [--drift R] [--seed N]\n"
    "           [--station LAT,LON,H] [--ascent M/S] [--burst M] [--probe A,B,C] [--invert]\n"
    "           [--raw FILE.s8] [--wav FILE.wav] [--truth FILE.csv] [--date YYYY-MM-DD]\n"
    "      a synthetic sounding as a telemetry recording, samples and a truth table;\n"
    "      the first frame is sent at 11:30:00 UTC on --date (default 2026-01-15), and\n"
    "      the recording is dated in local time (TZ) as a station would have dated it;\n"
    "      the same options give the same files on every run\n"
    "  decode INPUT [-o FLIGHT.zmdf] [--sonde 1|2] [--probe A,B,C] [--station auto|X,Y,Z]\n"
    "         [--ground-pressure HPA] [--root DIR] [--date YYYY-MM-DD]\n"
    "      decodes a recording (.zmsl) or signed 8-bit samples at 48 000/s (.s8, .raw, .wav)\n"
    "      into a flight and writes the flight file; the flight's times are the recording's,\n"
    "      or for input without a date the sonde's (UTC) on --date (default: today)\n"
    "  info FLIGHT.zmdf [--json]\n"
    "      the flight's attributes and summary\n"
    "  export FLIGHT.zmdf --format txt|kml|bpla|tae3|eol [-o PATH]\n"
    "      the flight in an export format\n"
    "\n"
    "Exit status: 0 success, 1 the work failed, 2 wrong command or options.\n";
}  // namespace

int ZmeteoMain(int argc, char** argv) {
  std::vector<std::string> words(argv + (argc > 1 ? 2 : argc), argv + argc);
  const std::string command = argc > 1 ? argv[1] : "";
  try {
    if (command == "--help" || command == "-h" || command == "help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    for (const auto& w : words) {
      if (w == "--help" || w == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
      }
    }
    if (command == "simulate") return ZmeteoSimulate(words);
    if (command == "decode") return ZmeteoDecode(words);
    if (command == "info") return ZmeteoInfo(words);
    if (command == "export") return ZmeteoExport(words);
    throw TUsageError(command.empty() ? "a command is needed (zmeteo --help)"
                                      : "unknown command " + command + " (zmeteo --help)");
  } catch (const TUsageError& e) {
    std::fprintf(stderr, "zmeteo: %s\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zmeteo: %s\n", e.what());
    return 1;
  }
}
