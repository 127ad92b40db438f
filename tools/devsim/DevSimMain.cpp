// SPDX-License-Identifier: GPL-3.0-or-later
#include "devsim/DevSimMain.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "cli/ToolErrors.h"
#include "cli/ToolHelp.h"
#include "cli/ToolMain.h"
#include "cli/ToolOptions.h"
#include "devsim/DevSimScript.h"
#include "devsim/PsuSimulator.h"
#include "devsim/TunerSimulator.h"

namespace {

// Written by the signal handler and by each Run function after the wait. Read by the waiting main
// thread, the sleeps and the script thread, which all end once it is set.
std::atomic<bool> stopRequested{false};

// The handler only stores the flag; all other work happens in the threads that poll it.
void OnStopSignal(int) {
  stopRequested = true;
}

// --link is required, so a command line without it is refused while parsing. --seconds has only a
// defaultText and no value, so readers must check Has before Number, or Number throws logic_error.
TToolOptions CommonOptions() {
  return {
      {.name = "--link",
       .valueName = "PATH",
       .help = "the link to the simulated port (replaced if it is a link; any other file is "
               "refused)",
       .required = true},
      {.name = "--script", .valueName = "FILE", .help = "steps to play (see below)"},
      {.name = "--seconds",
       .kind = TOptionKind::Number,
       .valueName = "S",
       .help = "end after this long",
       .defaultText = "until stopped"},
      {.name = "--quiet", .kind = TOptionKind::Flag, .help = "no byte log"},
  };
}

// The three levels are whole numbers parsed as 64-bit and handed to the model as 16-bit; --sync
// sets both channels' sync at once.
TToolCommand TunerCommand() {
  TToolCommand c;
  c.name = "tuner";
  c.description =
      "The receiver's tuner: takes frequency, flags and attenuator bytes, answers each state "
      "request 6F 7C with a 15-byte burst.";
  c.options = CommonOptions();
  c.options.push_back({.name = "--rssi1",
                       .kind = TOptionKind::WholeNumber,
                       .valueName = "N",
                       .help = "signal strength of channel 1 (12 bits)",
                       .defaultValue = "2000"});
  c.options.push_back({.name = "--rssi2",
                       .kind = TOptionKind::WholeNumber,
                       .valueName = "N",
                       .help = "signal strength of channel 2 (12 bits)",
                       .defaultValue = "1500"});
  c.options.push_back({.name = "--afc",
                       .kind = TOptionKind::WholeNumber,
                       .valueName = "N",
                       .help = "frequency control level (12 bits)",
                       .defaultValue = "2048"});
  c.options.push_back(
      {.name = "--sync", .kind = TOptionKind::Flag, .help = "both channels synchronised"});
  return c;
}

TToolCommand PsuCommand() {
  TToolCommand c;
  c.name = "psu";
  c.description =
      "The receiver's power supply: without a script it reports the power source and the five "
      "lines at their nominal values once a second.";
  c.options = CommonOptions();
  c.options.push_back(
      {.name = "--backup", .kind = TOptionKind::Flag, .help = "report the backup battery"});
  return c;
}

// Built from the same command tables the parser reads, so --help lists exactly the options that
// are accepted.
std::string Help() {
  std::string h = "usage: devsim DEVICE [options]\n";
  h += "\n" + CommandHelp("devsim", TunerCommand(), 0);
  h += "\n" + CommandHelp("devsim", PsuCommand(), 0);
  h += "\n" + WrapText(
                  "Scripts: one step per line, # starts a comment. Both devices: wait MS, unplug, "
                  "replug, repeat. Tuner: silence on|off, garbage N, split COUNT [FIRST], "
                  "wrongecho COUNT DELTA, lna on|off|set, measure RSSI1 RSSI2 AFC SYN1 SYN2. "
                  "Power supply: send TEXT, split TEXT FIRST PAUSE_MS, noise N, flood N, "
                  "report [backup].\nExit status: 0 ended, 1 failed, 2 wrong command line.",
                  0);
  return h;
}

// The static start is taken on the first call, so logged times and the --seconds limit count from
// that call rather than from program start.
double Seconds() {
  using namespace std::chrono;
  static const auto start = steady_clock::now();
  return duration<double>(steady_clock::now() - start).count();
}

// Sleeps up to ms, returning early on a stop.
void StoppableSleep(int ms) {
  // Sleeps in slices of at most 20 ms, so a stop is noticed within about 20 ms. A zero or negative
  // ms returns at once, since the deadline has already passed.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!stopRequested.load() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 20)));
}

// Without --script the steps are empty. An unreadable file is a TRunError, while a bad line is a
// TUsageError prefixed with the file name.
std::vector<TDevSimStep> LoadScript(const TToolArgs& a, TDevSimKind kind) {
  if (!a.Has("--script")) return {};
  std::ifstream in(a.Text("--script"));
  if (!in) throw TRunError("cannot read " + a.Text("--script"));
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  try {
    return ParseDevSimScript(text, kind);
  } catch (const std::invalid_argument& e) {
    throw TUsageError(a.Text("--script") + ": " + e.what());
  }
}

// Waits for the end: --seconds, a stop signal, or (with a script that ends)
// the script's end.
void WaitForEnd(const TToolArgs& a) {
  // Without --seconds the limit is -1, and only a stop signal ends the wait, polled every 20 ms.
  const double limit = a.Has("--seconds") ? a.Number("--seconds") : -1;
  while (!stopRequested.load() && (limit < 0 || Seconds() < limit))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Print is called from the trace callback, the script thread and the main thread. The mutex keeps
// their lines whole, and fflush makes each line appear at once even when stdout is a pipe.
std::mutex printMutex;
void Print(const std::string& line) {
  std::lock_guard l(printMutex);
  std::printf("%10.6f %s\n", Seconds(), line.c_str());
  std::fflush(stdout);
}

// The script is loaded before the port is made, so a bad script fails without creating the link. A
// simulator constructor failure becomes a TRunError. Stop must be set before join, otherwise a
// script ending in "repeat" would keep the thread running and join would never return.
int RunTuner(const std::vector<std::string>& words) {
  const TToolArgs a(TunerCommand(), words);
  const std::vector<TDevSimStep> steps = LoadScript(a, TDevSimKind::Tuner);
  std::unique_ptr<TTunerSimulator> sim;
  try {
    sim = std::make_unique<TTunerSimulator>(a.Text("--link"));
  } catch (const std::exception& e) {
    throw TRunError(e.what());
  }
  const bool sync = a.Has("--sync");
  sim->Model().SetMeasured(static_cast<std::uint16_t>(a.WholeNumber("--rssi1")),
                           static_cast<std::uint16_t>(a.WholeNumber("--rssi2")),
                           static_cast<std::uint16_t>(a.WholeNumber("--afc")), sync, sync);
  if (!a.Has("--quiet")) {
    // Each byte is logged as its direction character, a space and two hex digits, for example "…
    // 7C".
    sim->SetTrace([](char dir, std::uint8_t b) {
      char text[16];
      std::snprintf(text, sizeof text, "%c %02X", dir, b);
      Print(text);
    });
  }
  Print("tuner at " + a.Text("--link"));
  // The lambda captures sim and steps by reference, which holds because the thread is joined
  // before they go out of scope.
  std::thread script([&] {
    RunTunerScript(*sim, steps, stopRequested, StoppableSleep,
                   [](const std::string& s) { Print("# " + s); });
  });
  WaitForEnd(a);
  stopRequested = true;
  script.join();
  return kToolExitOk;
}

int RunPsu(const std::vector<std::string>& words) {
  const TToolArgs a(PsuCommand(), words);
  std::vector<TDevSimStep> steps = LoadScript(a, TDevSimKind::Psu);
  // Without a script, the built-in steps report once a second forever, with the backup battery
  // when --backup is given.
  if (!a.Has("--script")) {
    steps = ParseDevSimScript(
        a.Has("--backup") ? "report backup\nwait 1000\nrepeat\n" : "report\nwait 1000\nrepeat\n",
        TDevSimKind::Psu);
  }
  std::unique_ptr<TPsuSimulator> sim;
  try {
    sim = std::make_unique<TPsuSimulator>(a.Text("--link"));
  } catch (const std::exception& e) {
    throw TRunError(e.what());
  }
  Print("power supply at " + a.Text("--link"));
  // --quiet only silences the "> " notes; no byte trace is set for the power supply.
  const bool quiet = a.Has("--quiet");
  std::thread script([&] {
    RunPsuScript(*sim, steps, stopRequested, StoppableSleep, [quiet](const std::string& s) {
      if (!quiet) Print("> " + s);
    });
  });
  WaitForEnd(a);
  stopRequested = true;
  script.join();
  return kToolExitOk;
}

}  // namespace

// argv[1] is the device and the words after it are its options. With no device, the words are
// empty: for example "devsim tuner --link P" gives device "tuner" and words {"--link", "P"}.
// Handlers are installed before running, so Ctrl-C or SIGTERM sets the flag instead of ending the
// process.
int DevSimMain(int argc, char** argv) {
  const std::vector<std::string> words(argv + (argc > 1 ? 2 : argc), argv + argc);
  const std::string device = argc > 1 ? argv[1] : "";
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  return RunTool("devsim", [&] {
    // Help is checked before the device is dispatched, so "devsim tuner --help" prints help
    // without parsing the options or needing --link.
    if (device == "--help" || device == "-h" || device == "help" || AsksForHelp(words)) {
      std::fputs(Help().c_str(), stdout);
      return kToolExitOk;
    }
    if (device == "tuner") return RunTuner(words);
    if (device == "psu") return RunPsu(words);
    throw TUsageError(device.empty() ? "a device is needed: tuner or psu (devsim --help)"
                                     : "unknown device " + device + " (devsim --help)");
  });
}
