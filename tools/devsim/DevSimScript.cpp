// SPDX-License-Identifier: GPL-3.0-or-later
#include "devsim/DevSimScript.h"

#include <charconv>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "devsim/PsuSimulator.h"
#include "devsim/TunerSimulator.h"

namespace {

// minArgs and maxArgs bound how many words may follow the verb.
struct TVerb {
  const char* name;
  std::size_t minArgs;
  std::size_t maxArgs;
  bool numbers;  // every argument a whole number
};

// The common verbs are searched first for both devices, so a device table cannot redefine them.
const TVerb kCommon[] = {{"wait", 1, 1, true},
                         {"unplug", 0, 0, false},
                         {"replug", 0, 0, false},
                         {"repeat", 0, 0, false}};
const TVerb kTuner[] = {{"silence", 1, 1, false}, {"garbage", 1, 1, true},
                        {"split", 1, 2, true},    {"wrongecho", 2, 2, true},
                        {"lna", 1, 1, false},     {"measure", 5, 5, true}};
// The power supply's split is not marked numeric because its first word is text; its second and
// third words are checked as numbers separately while parsing.
const TVerb kPsu[] = {{"send", 1, 1, false},
                      {"split", 3, 3, false},
                      {"noise", 1, 1, true},
                      {"flood", 1, 1, true},
                      {"report", 0, 1, false}};

// The whole string must be a decimal long. from_chars takes a leading '-' but not '+' or spaces,
// "12x" stops at x and is refused, and an out-of-range value sets ec and is refused too.
std::optional<long> Number(const std::string& s) {
  long v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

const TVerb* Find(const std::string& verb, TDevSimKind kind) {
  for (const TVerb& v : kCommon)
    if (verb == v.name) return &v;
  if (kind == TDevSimKind::Tuner) {
    for (const TVerb& v : kTuner)
      if (verb == v.name) return &v;
  } else {
    for (const TVerb& v : kPsu)
      if (verb == v.name) return &v;
  }
  return nullptr;
}

// Returns the exception rather than throwing it; callers write "throw Bad(...)". Every message
// starts with the script line number.
std::invalid_argument Bad(int line, const std::string& why) {
  return std::invalid_argument("script line " + std::to_string(line) + ": " + why);
}

// Parsing has already checked numeric words, so value_or(0) is reached only for a word that is not
// a number. at() throws out_of_range for a missing index.
long Arg(const TDevSimStep& s, std::size_t i) {
  return Number(s.args.at(i)).value_or(0);
}

// Runs steps in order; "repeat" goes back to the first. Returns at the end
// or when stop is set. do_step handles a device's own verbs.
void RunSteps(const std::vector<TDevSimStep>& steps, const std::atomic<bool>& stop,
              const TDevSimSleep& sleep, const TDevSimNote& note,
              const std::function<void(const TDevSimStep&)>& doStep) {
  // The loop also ends when stop is set between steps; a step already running is not interrupted
  // here.
  for (std::size_t i = 0; i < steps.size() && !stop.load(); ++i) {
    const TDevSimStep& s = steps[i];
    if (s.verb == "repeat") {
      // i becomes the largest size_t, and ++i wraps it to 0, so the next step is the first.
      i = static_cast<std::size_t>(-1);
      continue;
    }
    // Every step except wait is noted as its verb and words joined by spaces, for example "garbage
    // 5". Repeat never reaches this point.
    if (note && s.verb != "wait") {
      std::string text = s.verb;
      for (const std::string& a : s.args) text += " " + a;
      note(text);
    }
    if (s.verb == "wait") {
      sleep(static_cast<int>(Arg(s, 0)));
    } else {
      doStep(s);
    }
  }
}

}  // namespace

// Line numbers count every line from 1, blank and comment lines included, so messages match the
// file as written.
std::vector<TDevSimStep> ParseDevSimScript(const std::string& text, TDevSimKind kind) {
  std::vector<TDevSimStep> steps;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Everything from '#' on is cut, and a line left with no words is skipped.
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    TDevSimStep step;
    step.line = number;
    if (!(words >> step.verb)) continue;
    // "send" and "split" of the power supply take their text as one word.
    for (std::string w; words >> w;) step.args.push_back(w);
    const TVerb* v = Find(step.verb, kind);
    if (!v) throw Bad(number, "unknown step \"" + step.verb + "\"");
    // The count is checked before the word checks below, so args[0] exists wherever they read it.
    if (step.args.size() < v->minArgs || step.args.size() > v->maxArgs)
      throw Bad(number, "wrong number of values for \"" + step.verb + "\"");
    for (std::size_t i = 0; i < step.args.size(); ++i) {
      // Negative numbers are refused except for wrongecho, whose COUNT and DELTA may both be
      // negative. So "wrongecho 1 -5" is accepted and "garbage -1" is refused.
      const bool numeric =
          v->numbers || (kind == TDevSimKind::Psu && step.verb == "split" && i > 0);
      if (numeric &&
          (!Number(step.args[i]) || (step.verb != "wrongecho" && *Number(step.args[i]) < 0)))
        throw Bad(number, "\"" + step.args[i] + "\" is not a whole number");
    }
    if (step.verb == "silence" && step.args[0] != "on" && step.args[0] != "off")
      throw Bad(number, "silence takes on or off");
    if (step.verb == "lna" && step.args[0] != "on" && step.args[0] != "off" &&
        step.args[0] != "set")
      throw Bad(number, "lna takes on, off or set");
    if (step.verb == "report" && !step.args.empty() && step.args[0] != "backup")
      throw Bad(number, "report takes nothing or backup");
    steps.push_back(std::move(step));
  }
  return steps;
}

void RunTunerScript(TTunerSimulator& sim, const std::vector<TDevSimStep>& steps,
                    const std::atomic<bool>& stop, const TDevSimSleep& sleep,
                    const TDevSimNote& note) {
  // Each verb is compared in turn and at most one matches, since verbs are distinct; the common
  // "wait" and "repeat" are handled by RunSteps.
  RunSteps(steps, stop, sleep, note, [&](const TDevSimStep& s) {
    TTunerModel& m = sim.Model();
    if (s.verb == "unplug") sim.Unplug();
    if (s.verb == "replug") sim.Replug();
    if (s.verb == "silence") m.SetSilent(s.args[0] == "on");
    if (s.verb == "garbage") m.AddGarbage(static_cast<int>(Arg(s, 0)));
    // Without FIRST, split uses 2.
    if (s.verb == "split")
      m.SplitAnswers(static_cast<int>(Arg(s, 0)),
                     s.args.size() > 1 ? static_cast<int>(Arg(s, 1)) : 2);
    if (s.verb == "wrongecho")
      m.EchoWrongFrequency(static_cast<int>(Arg(s, 0)), static_cast<int>(Arg(s, 1)));
    // "set" passes nullopt; "on" and "off" pass the matching bool.
    if (s.verb == "lna")
      m.ForceLna(s.args[0] == "set" ? std::nullopt : std::optional<bool>(s.args[0] == "on"));
    // SYN1 and SYN2 count as set when not zero.
    if (s.verb == "measure")
      m.SetMeasured(static_cast<std::uint16_t>(Arg(s, 0)), static_cast<std::uint16_t>(Arg(s, 1)),
                    static_cast<std::uint16_t>(Arg(s, 2)), Arg(s, 3) != 0, Arg(s, 4) != 0);
  });
}

void RunPsuScript(TPsuSimulator& sim, const std::vector<TDevSimStep>& steps,
                  const std::atomic<bool>& stop, const TDevSimSleep& sleep,
                  const TDevSimNote& note) {
  RunSteps(steps, stop, sleep, note, [&](const TDevSimStep& s) {
    if (s.verb == "unplug") sim.Unplug();
    if (s.verb == "replug") sim.Replug();
    if (s.verb == "send") sim.Send(s.args[0]);
    if (s.verb == "split") {
      // Sends the first FIRST characters, sleeps PAUSE_MS, then sends the rest: "ABCDE 2 100"
      // sends "AB", waits 100 ms, then sends "CDE". A FIRST beyond the text's length sends the
      // whole text, then an empty string, because min keeps the second substr from starting past
      // the end.
      sim.Send(s.args[0].substr(0, static_cast<std::size_t>(Arg(s, 1))));
      sleep(static_cast<int>(Arg(s, 2)));
      sim.Send(s.args[0].substr(std::min(s.args[0].size(), static_cast<std::size_t>(Arg(s, 1)))));
    }
    if (s.verb == "noise" || s.verb == "flood") sim.Noise(static_cast<std::size_t>(Arg(s, 0)));
    // "report backup" asks NominalReport for the backup battery's report; a bare "report" asks for
    // the other one.
    if (s.verb == "report") sim.Send(TPsuSimulator::NominalReport(!s.args.empty()));
  });
}
