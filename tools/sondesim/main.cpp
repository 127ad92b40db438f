// SPDX-License-Identifier: GPL-3.0-or-later
// sondesim: writes the signal of a simulated K7 sonde as raw signed 8-bit
// samples and/or a WAV file, with a CSV table of what was sent.

#include <cstdio>
#include <string>
#include <vector>

#include "cli/ToolErrors.h"
#include "cli/ToolFiles.h"
#include "cli/ToolHelp.h"
#include "cli/ToolMain.h"
#include "sondesim/SondeSimOptions.h"
#include "sondesim/SondeSimRun.h"

namespace {

// Builds the command description that both the help text and the argument parser use. The options
// are the three groups appended in turn, so help lists the simulation options first, then the
// channel options, then the file options.
TToolCommand SondeSimCommand() {
  TToolCommand c;
  c.name = "sondesim";
  c.description =
      "Writes the signal of a simulated sonde flight (frames sent back to back at " +
      Unbroken("2 400 bit/s, 48 000") +
      " samples per second) and the table of what was sent. The simulation options and "
      "their defaults are those of zmeteo simulate; the others shape the channel and the "
      "sonde's clock. At least one of --raw, --wav and --truth is needed, each naming a "
      "different file.";
  for (const TToolOptions& part :
       {SondeSimOptions(), SondeChannelOptions(), SondeSimFileOptions()}) {
    c.options.insert(c.options.end(), part.begin(), part.end());
  }
  return c;
}

int Run(const std::vector<std::string>& words) {
  const TToolCommand command = SondeSimCommand();
  // Help is answered before the arguments are parsed, so it prints the usage and exit codes and
  // returns success without writing any file.
  if (AsksForHelp(words)) {
    std::fputs(("usage: " + CommandHelp("sondesim", command, 0) +
                "Exit status: 0 success, 1 the work failed, 2 wrong options.\n")
                   .c_str(),
               stdout);
    return kToolExitOk;
  }
  const TToolArgs a(command, words);
  TSondeSimOutputs out;
  out.raw = a.Text("--raw");
  out.wav = a.Text("--wav");
  out.truth = a.Text("--truth");
  // With no output named the run would write nothing. The program tests expect exit status 2 for
  // this case (for example "--seconds 5").
  if (out.raw.empty() && out.wav.empty() && out.truth.empty()) {
    throw TUsageError("nothing to write (give --raw, --wav or --truth)");
  }
  // The parameters are read only after the output check, so a missing output is reported before
  // any bad simulation value.
  const TSondeSimParams p = SondeSimParamsOf(a);
  // Two outputs on one file (also through a link) would overwrite each other.
  std::vector<TToolOutput> outputs;
  // Only the outputs actually given are listed, each with its option name, so CheckOutputs can
  // compare their files and name the options in its message.
  for (const char* option : {"--raw", "--wav", "--truth"}) {
    if (!a.Text(option).empty()) outputs.push_back({option, a.Text(option)});
  }
  CheckOutputs(outputs, {});
  // Failures while writing come back as text in the outcome rather than as exceptions. They are
  // turned into TRunError here; the file-size test expects exit status 1 with a "cannot write"
  // message.
  const TSondeSimOutcome r = WriteSondeSimFiles(p, out);
  if (!r.error.empty()) throw TRunError(r.error);
  std::printf("%d frames, %zu seconds, %lld samples\n", r.frames, r.seconds,
              static_cast<long long>(r.samples));
  return kToolExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  // argv[0] is dropped, so words holds only the arguments; RunTool runs Run and gives back its
  // status.
  const std::vector<std::string> words(argv + 1, argv + argc);
  return RunTool("sondesim", [&words] { return Run(words); });
}
