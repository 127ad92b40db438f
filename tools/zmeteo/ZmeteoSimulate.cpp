// SPDX-License-Identifier: GPL-3.0-or-later
// zmeteo simulate: a synthetic sounding as a telemetry recording (.zmsl),
// raw samples, a WAV file and the truth table.
#include <cstdio>

#include "cli/ToolErrors.h"
#include "cli/ToolFiles.h"
#include "sondesim/SondeSimOptions.h"
#include "sondesim/SondeSimRecording.h"
#include "sondesim/SondeSimRun.h"
#include "zmeteo/ZmeteoCommands.h"
#include "zmeteo/ZmeteoLimits.h"

namespace {

// Formats the year as four zero-padded digits and the month and day as two, the YYYY-MM-DD form
// that --date takes.
std::string DateText(const TSimDate& d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

}  // namespace

TToolCommand SimulateCommand() {
  // A default-constructed TSimProbe supplies the coefficients that --help shows as the --probe
  // default.
  const TSimProbe probe;
  TToolCommand c;
  c.name = "simulate";
  c.description =
      "A synthetic sounding as a telemetry recording, samples and a truth table; at least one "
      "of -o, --raw and --wav is needed, each output naming a different file. The first frame "
      "is sent at 11:30:00 UTC on --date, and the recording is dated in local time (TZ) as a "
      "station would have dated it; the same options give the same files on every run. The "
      "simulation options and their defaults are sondesim's too.";
  c.options.push_back({.name = "-o",
                       .valueName = "FILE.zmsl",
                       .help = "write the sounding as a telemetry recording"});
  // sondesim's simulation and file options are copied in whole, so both programs share their names
  // and defaults. -o comes before them, and --probe and --date come after.
  for (const TToolOptions& part : {SondeSimOptions(), SondeSimFileOptions()}) {
    c.options.insert(c.options.end(), part.begin(), part.end());
  }
  c.options.push_back(
      {.name = "--probe",
       .kind = TOptionKind::Numbers,
       .valueName = "A,B,C",
       .help = "temperature sensor coefficients of the sonde",
       .range = ProbeRangeText(),
       .defaultValue = NumberText(probe.A) + "," + NumberText(probe.B) + "," + NumberText(probe.C),
       .count = 3});
  c.options.push_back({.name = "--date",
                       .valueName = "YYYY-MM-DD",
                       .help = "UTC date of the first frame",
                       .defaultValue = DateText(kDefaultSimDate)});
  return c;
}

int ZmeteoSimulate(const std::vector<std::string>& words) {
  const TToolArgs a(SimulateCommand(), words);
  // --truth alone is not enough; at least one of the three outputs must be given.
  if (a.Text("-o").empty() && a.Text("--raw").empty() && a.Text("--wav").empty()) {
    throw TUsageError("simulate needs -o FILE.zmsl, --raw FILE or --wav FILE");
  }
  // Reads the shared simulation options first. The --probe coefficients are then checked and
  // stored in p.probe.
  TSondeSimParams p = SondeSimParamsOf(a);
  const std::vector<double> probe = a.Numbers("--probe");
  // The coefficients are checked before any output is touched, so a bad one ends with status 2 and
  // no file is written.
  CheckProbeCoefficients(probe, "--probe");
  p.probe.A = probe[0];
  p.probe.B = probe[1];
  p.probe.C = probe[2];

  TSondeSimOutputs out;
  out.recording = a.Text("-o");
  out.raw = a.Text("--raw");
  out.wav = a.Text("--wav");
  out.truth = a.Text("--truth");
  if (!ParseSimDate(a.Text("--date"), out.date)) {
    throw TUsageError("--date must be a date YYYY-MM-DD");
  }
  // Two outputs on one file (also through a link) would write into each
  // other.
  std::vector<TToolOutput> outputs;
  // --truth is included so it cannot share a file with another output either. An option left empty
  // is not an output and is skipped.
  for (const char* option : {"-o", "--raw", "--wav", "--truth"}) {
    if (!a.Text(option).empty()) outputs.push_back({option, a.Text(option)});
  }
  // The list of files to protect is empty because simulate reads no input.
  CheckOutputs(outputs, {});

  // Progress goes to stderr, so stdout holds only the final summary line.
  std::fprintf(stderr, "simulating %.0f s of a type %d sonde...\n", p.seconds,
               static_cast<int>(p.sondeType));
  // A failure comes back as text in r.error rather than as an exception, and it is turned into a
  // status-1 error here.
  const TSondeSimOutcome r = WriteSondeSimFiles(p, out);
  if (!r.error.empty()) throw TRunError(r.error);
  std::printf("simulated: %lld samples, %d frames, %zu seconds of flight\n",
              static_cast<long long>(r.samples), r.frames, r.seconds);
  return kToolExitOk;
}
