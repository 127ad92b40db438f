// SPDX-License-Identifier: GPL-3.0-or-later
// bench_sensitivity: the decoder's sensitivity sweep. For each sonde type and
// Eb/N0 it simulates flights with a few fixed seeds, decodes each with the
// plain reference of the decoding rules and with the station's decoder and
// collector, and prints how many transmitted seconds each got right. Exit
// status 1 when the station's decoder is below the reference at any step, 2
// for wrong options, 0 otherwise.

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchStation.h"
#include "bench/SensitivitySweep.h"

namespace {

// The defaults run 2 types × 7 Eb/N0 steps × 3 seeds, which is 42 simulated flights of 362 s each.
struct TOptions {
  double seconds = 362;
  std::vector<std::uint64_t> seeds = {1, 2, 3};
  std::vector<TSondeType> types = {ddtTZKK7_Neo, ddtTZKK7_NV08C};
  std::vector<double> ebn0 = {8, 9, 10, 11, 12, 13, 14};
  // 4 800 samples is 100 ms at 48 000 samples per second. Zero means the whole flight in one
  // block.
  std::size_t block = 4800;
  bool detail = false;
  bool votedFields = false;
};

const char* kUsage =
    "usage: bench_sensitivity [--seconds S] [--seeds 1,2,3] [--type 1|2]\n"
    "                         [--ebn0 8,9,...] [--block SAMPLES] [--detail] [--voted-fields]\n"
    "  --seconds  transmission time of each simulated flight (default 362)\n"
    "  --seeds    noise seeds, each one flight per type and Eb/N0 (default 1,2,3)\n"
    "  --type     one sonde type: 1 u-blox, 2 Navis (default both)\n"
    "  --ebn0     Eb/N0 steps in dB (default 8,9,10,11,12,13,14)\n"
    "  --block    samples per input block, 0 = the whole flight at once (default 4800)\n"
    "  --detail   per flight: both decoders' counters, the seconds only one of them got\n"
    "             right and the packets that match no transmitted second\n"
    "  --voted-fields  the reference reads every field from the voted frame instead of\n"
    "             only position and velocity (a variant, not the decoding rules)\n";

// Accepts only text that strtod reads to its end. "12abc" fails the end check, "1e999" fails on
// errno, and "nan" or "inf" fail isfinite. Empty text is rejected before strtod runs.
bool ParseNumber(const std::string& text, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtod(text.c_str(), &end);
  return errno == 0 && end == text.c_str() + text.size() && std::isfinite(out);
}

// Splits at every comma, and one bad item rejects the whole list. The loop condition "from <=
// size" reads the text after a final comma as an empty item. So "8," fails: item "8" is read, then
// from = 2, then an empty item.
bool ParseList(const std::string& text, std::vector<double>& out) {
  out.clear();
  std::size_t from = 0;
  while (from <= text.size()) {
    const std::size_t comma = text.find(',', from);
    const std::string item =
        text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    double v = 0;
    if (!ParseNumber(item, v)) return false;
    out.push_back(v);
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return !out.empty();
}

// Both ends of the range are included. With the ranges used here, 3.5 and -1 fail.
bool WholeInRange(double v, double lo, double hi) {
  return v == std::floor(v) && v >= lo && v <= hi;
}

// Empty text when the options are usable, else what is wrong.
std::string ParseOptions(int argc, char** argv, TOptions& o) {
  // The two flags are checked first. Every other option takes the next argument as its value, even
  // one starting with "--". Later options overwrite earlier ones. The text "help" is a marker that
  // main tests before treating the result as an error.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--detail") {
      o.detail = true;
      continue;
    }
    if (a == "--voted-fields") {
      o.votedFields = true;
      continue;
    }
    if (a == "--help" || a == "-h") return "help";
    // An option in last place without a value is an error, not a flag.
    if (i + 1 >= argc) return a + " needs a value";
    const std::string v = argv[++i];
    std::vector<double> list;
    if (a == "--seconds") {
      double s = 0;
      if (!ParseNumber(v, s) || s < 5 || s > 14400) return "--seconds must be 5 .. 14400";
      o.seconds = s;
    } else if (a == "--seeds") {
      if (!ParseList(v, list)) return "--seeds takes a list of whole numbers";
      o.seeds.clear();
      for (double s : list) {
        // The upper bound 1e15 is below 2^53, so every accepted seed is held exactly in a double
        // before the cast.
        if (!WholeInRange(s, 0, 1e15)) return "--seeds takes a list of whole numbers";
        o.seeds.push_back(static_cast<std::uint64_t>(s));
      }
    } else if (a == "--type") {
      if (v == "1") {
        o.types = {ddtTZKK7_Neo};
      } else if (v == "2") {
        o.types = {ddtTZKK7_NV08C};
      } else {
        return "--type must be 1 or 2";
      }
    } else if (a == "--ebn0") {
      // o.ebn0 is replaced only after every value has passed the range check. A rejected list
      // leaves the defaults in place.
      if (!ParseList(v, list)) return "--ebn0 takes a list of numbers";
      for (double e : list) {
        if (e < -10 || e > 60) return "--ebn0 values must be -10 .. 60 dB";
      }
      o.ebn0 = list;
    } else if (a == "--block") {
      double b = 0;
      // Zero passes here and means the whole flight as one block.
      if (!ParseNumber(v, b) || !WholeInRange(b, 0, 1e9)) return "--block must be a whole number";
      o.block = static_cast<std::size_t>(b);
    } else {
      return "unknown option " + a;
    }
  }
  return {};
}

const char* TypeName(TSondeType t) {
  // Any type other than the u-blox one prints as Navis.
  return t == ddtTZKK7_Neo ? "u-blox" : "Navis";
}

}  // namespace

int main(int argc, char** argv) {
  TOptions o;
  const std::string problem = ParseOptions(argc, argv, o);
  // Help goes to stdout with exit status 0. Every other problem goes to stderr followed by the
  // usage text.
  if (problem == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!problem.empty()) {
    std::fprintf(stderr, "bench_sensitivity: %s\n%s", problem.c_str(), kUsage);
    return 2;
  }
  BenchStation station;

  const std::string feed = o.block == 0 ? std::string("the whole flight in one block")
                                        : "input blocks of " + std::to_string(o.block) + " samples";
  std::printf("Sensitivity sweep: %.0f s flights, %zu seed(s), %s%s\n", o.seconds, o.seeds.size(),
              feed.c_str(),
              o.votedFields ? ", reference with every field from the voted frame" : "");
  std::printf("%-7s %6s %6s %10s %8s %11s\n", "type", "Eb/N0", "sent", "reference", "project",
              "difference");
  // Collects each type and Eb/N0 step where the station's total is lower than the reference's.
  std::vector<std::string> below;
  double simulateTime = 0;
  double referenceTime = 0;
  double projectTime = 0;
  // Types form the outer loop and Eb/N0 the middle one. Each printed row sums its seeds.
  for (TSondeType type : o.types) {
    for (double ebn0 : o.ebn0) {
      int sent = 0;
      int reference = 0;
      int project = 0;
      std::vector<std::string> details;
      for (std::uint64_t seed : o.seeds) {
        TSweepCase c;
        c.type = type;
        c.ebn0Db = ebn0;
        c.seconds = o.seconds;
        c.seed = seed;
        c.block = o.block;
        c.referenceFieldsFromVoted = o.votedFields;
        const TSweepOutcome r = RunSweepCase(c);
        // Each flight adds its count of distinct transmitted seconds. The row totals are therefore
        // sums over the seeds, not distinct seconds across seeds.
        sent += r.transmitted;
        reference += r.reference;
        project += r.project;
        simulateTime += r.simulateSeconds;
        referenceTime += r.referenceSeconds;
        projectTime += r.projectSeconds;
        // Detail text is collected per seed and printed under the row after the row itself.
        if (o.detail) {
          std::string line =
              "  seed " + std::to_string(seed) + ": sent " + std::to_string(r.transmitted) +
              ", reference " + std::to_string(r.reference) + " (" +
              std::to_string(r.referenceWrong.size()) + " wrong), project collected " +
              std::to_string(r.project) + " (" + std::to_string(r.projectWrong.size()) +
              " wrong), decoded " + std::to_string(r.projectDecoded) + "\n";
          const TK7RefCounters& rc = r.referenceCounters;
          line += "    reference: framesSliced=" + std::to_string(rc.framesSliced) +
                  " framesValid=" + std::to_string(rc.framesValid) +
                  " acquisitionResets=" + std::to_string(rc.acquisitionResets) +
                  " groupsVoted=" + std::to_string(rc.groupsVoted) +
                  " groupsRejected=" + std::to_string(rc.groupsRejected) +
                  " repeats=" + std::to_string(rc.repeats) +
                  " packetsDecoded=" + std::to_string(rc.packetsDecoded) +
                  " timeReplacements=" + std::to_string(rc.timeReplacements) + "\n";
          line += "    project: " + FormatDecoderCounters(r.projectCounters) + "\n";
          // Formats a list of flight seconds as space-separated numbers, or " none" when it is
          // empty.
          auto list = [](const std::vector<int>& v) {
            std::string s;
            for (int x : v) s += " " + std::to_string(x);
            return s.empty() ? std::string(" none") : s;
          };
          line += "    seconds only the reference has:" + list(r.referenceOnly) + "\n";
          line += "    seconds only the project has:" + list(r.projectOnly) + "\n";
          for (const std::string& w : r.referenceWrong) line += "    reference wrong: " + w + "\n";
          for (const std::string& w : r.projectWrong) line += "    project wrong: " + w + "\n";
          details.push_back(line);
        }
      }
      // The difference is project minus reference with its sign. For example, reference 1 050 and
      // project 1 047 print -3.
      std::printf("%-7s %6.1f %6d %10d %8d %+11d\n", TypeName(type), ebn0, sent, reference, project,
                  project - reference);
      for (const std::string& d : details) std::fputs(d.c_str(), stdout);
      std::fflush(stdout);
      // The test uses the sums over seeds. A loss on one seed can therefore be offset by a gain on
      // another.
      if (project < reference) {
        char where[64];
        std::snprintf(where, sizeof where, "%s at %.1f dB", TypeName(type), ebn0);
        below.push_back(where);
      }
    }
  }
  // These are processor times from std::clock, summed over every case of the sweep.
  std::printf("Processor time: simulation %.1f s, reference %.1f s, project %.1f s\n", simulateTime,
              referenceTime, projectTime);
  if (below.empty()) {
    std::printf("The project is at or above the reference at every step.\n");
    return 0;
  }
  std::printf("The project is BELOW the reference:");
  for (const std::string& b : below) std::printf(" %s;", b.c_str());
  std::printf("\n");
  return 1;
}
