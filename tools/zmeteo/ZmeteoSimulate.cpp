// SPDX-License-Identifier: GPL-3.0-or-later
// zmeteo simulate: a synthetic sounding as a telemetry recording (.zmsl),
// raw samples, a WAV file and the truth table.
#include <cstdio>

#include "SondeSimRun.h"
#include "ZmeteoArgs.h"
#include "ZmeteoCommands.h"
#include "ZmeteoLimits.h"
#include "ZmeteoPaths.h"

int ZmeteoSimulate(const std::vector<std::string>& words) {
  TZmeteoArgs a(words,
                {"-o", "--type", "--seconds", "--ebn0", "--drift", "--seed", "--station",
                 "--ascent", "--burst", "--raw", "--wav", "--truth", "--probe", "--date"},
                {"--invert"});
  if (!a.Operands().empty()) throw TUsageError("simulate takes no operand: " + a.Operands()[0]);
  if (!a.Has("-o") && !a.Has("--raw") && !a.Has("--wav")) {
    throw TUsageError("simulate needs -o FILE.zmsl, --raw FILE or --wav FILE");
  }
  TSondeSimParams p;
  const double type = a.Number("--type", 1);
  if (type != 1 && type != 2) throw TUsageError("--type must be 1 or 2");
  p.sondeType = type == 1 ? ddtTZKK7_Neo : ddtTZKK7_NV08C;
  p.seconds = a.Number("--seconds", 600);
  if (a.Has("--ebn0")) p.channel.ebn0Db = a.Number("--ebn0", 20);
  p.channel.sampleRateDrift = a.Number("--drift", 0);
  if (a.Has("--seed")) p.channel.seed = ParseWholeNumber(a.Value("--seed"), "--seed");
  p.channel.invert = a.Has("--invert");
  if (auto st = a.Numbers("--station", 3)) {
    p.flight.stationLatitude = (*st)[0];
    p.flight.stationLongitude = (*st)[1];
    p.flight.stationHeight = (*st)[2];
  }
  if (auto pr = a.Numbers("--probe", 3)) {
    CheckProbeCoefficients(*pr, "--probe");
    p.probe.A = (*pr)[0];
    p.probe.B = (*pr)[1];
    p.probe.C = (*pr)[2];
  }
  p.flight.ascentRate = a.Number("--ascent", p.flight.ascentRate);
  p.flight.burstHeight = a.Number("--burst", p.flight.burstHeight);
  if (std::string why = CheckSondeSimParams(p); !why.empty()) throw TUsageError(why);

  TSondeSimOutputs out;
  out.recording = a.Value("-o");
  out.raw = a.Value("--raw");
  out.wav = a.Value("--wav");
  out.truth = a.Value("--truth");
  if (a.Has("--date") && !ParseSimDate(a.Value("--date"), out.date)) {
    throw TUsageError("--date must be a date YYYY-MM-DD");
  }
  // Two outputs on one file (also through a link) would write into each
  // other.
  std::vector<TZmeteoOutput> outputs;
  for (const char* option : {"-o", "--raw", "--wav", "--truth"}) {
    if (!a.Value(option).empty()) outputs.push_back({option, a.Value(option)});
  }
  CheckOutputs(outputs, {});

  std::fprintf(stderr, "simulating %.0f s of a type %d sonde...\n", p.seconds, int(type));
  const TSondeSimOutcome r = WriteSondeSimFiles(p, out);
  if (!r.error.empty()) throw TRunError(r.error);
  std::printf("simulated: %lld samples, %d frames, %zu seconds of flight\n",
              static_cast<long long>(r.samples), r.frames, r.seconds);
  return 0;
}
