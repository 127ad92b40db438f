// SPDX-License-Identifier: GPL-3.0-or-later
#include <csignal>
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
    "      the same options give the same files on every run. Ranges:\n"
    "        --seconds   above 0, at most 21600 (default 600)\n"
    "        --drift     within -0.1 .. 0.1 (relative sample-clock error)\n"
    "        --seed      a whole number 0 .. 18446744073709551615 (default 1)\n"
    "        --station   latitude -90 .. 90, longitude -180 .. 180 degrees,\n"
    "                    height -500 .. 9000 m (default 55.75,37.62,150)\n"
    "        --ascent    above 0, at most 50 m/s (default 5)\n"
    "        --burst     above the station height, at most 60000 m (default 30000)\n"
    "        --probe     A above 0 and at most 1000, B above 0 and at most 20000,\n"
    "                    C -100 .. 100 but not 0 (default 0.0775,3450,0.5)\n"
    "      every output names a different file\n"
    "  decode INPUT [-o FLIGHT.zmdf] [--sonde 1|2] [--probe A,B,C] [--station auto|X,Y,Z]\n"
    "         [--ground-pressure HPA] [--root DIR] [--date YYYY-MM-DD]\n"
    "      decodes a recording (.zmsl) or signed 8-bit samples at 48 000/s (.s8, .raw, .wav)\n"
    "      into a flight and writes the flight file (\".zmdf\" appended to a name without\n"
    "      extension; never over the input); the flight's times are the recording's, or\n"
    "      for input without a date the sonde's (UTC) on --date (default: today). Ranges:\n"
    "        --probe            as for simulate\n"
    "        --station X,Y,Z    ECEF metres, 6350000 .. 6390000 m from the Earth's centre\n"
    "        --ground-pressure  300 .. 1100 hPa\n"
    "  info FLIGHT.zmdf [--json]\n"
    "      the flight's attributes and summary\n"
    "  export FLIGHT.zmdf --format txt|kml|bpla|tae3|eol [-o PATH]\n"
    "      the flight in an export format; the format's extension (.txt, .kml, .bpla,\n"
    "      .TAE03; .info, .tu and .crd for eol) is appended to a PATH without one, and\n"
    "      the names written are printed. A value the flight lacks is left empty.\n"
    "\n"
    "Inputs must be regular files. Without --root a private temporary station folder\n"
    "is used and removed at the end, also when the run is stopped by a signal.\n"
    "Exit status: 0 success, 1 the work failed, 2 wrong command or options.\n";
}  // namespace

int ZmeteoMain(int argc, char** argv) {
  // Past a file-size limit (ulimit -f) a write fails with EFBIG and is
  // reported, instead of the signal ending the program silently.
  std::signal(SIGXFSZ, SIG_IGN);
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
