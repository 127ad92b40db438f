// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/SensitivitySweep.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <span>
#include <string>

#include "decoder/CollectorDecoderLink.h"
#include "decoder/K7DecoderCore.h"
#include "decoder/SampleQueue.h"
#include "flight/DataCollector.h"
#include "sondesim/SondeFlight.h"
#include "sondesim/SondeSimulator.h"

namespace {

// Processor time of the whole process, not wall time.
double ProcessorSeconds() {
  return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

// The transmitted seconds by the sonde time their frames carry.
class TSweepTruth {
 public:
  // Maps each second of the day to its row. The 1e-6 makes a time a hair below a whole second,
  // such as 43204.9999999, floor to 43205. A later row with the same second of day replaces an
  // earlier one. rows_ is a reference, so the rows must outlive this object.
  explicit TSweepTruth(const std::vector<TSondeTruthRow>& rows) : rows_(rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      byTimeOfDay_[SecondOfDay(std::floor(rows[i].reportedTime + 1e-6))] = i;
    }
  }

  // The flight second of the row whose time and position the packet
  // carries, or -1. specTime must name the same second as the time fields.
  int Match(int hour, int minute, int second, double specTime, const double ecefM[3]) const {
    // Two checks come first. The time fields and specTime must name the same second: 12:00:05
    // gives 43205, and specTime 43205.4 floors to 43205. Then a row must exist for that second.
    const long fields = SecondOfDay(hour * 3600.0 + minute * 60.0 + second);
    if (fields != SecondOfDay(std::floor(specTime + 1e-6))) return -1;
    const auto it = byTimeOfDay_.find(fields);
    if (it == byTimeOfDay_.end()) return -1;
    const TSondeTruthRow& row = rows_[it->second];
    for (int i = 0; i < 3; ++i) {
      // Position must match exactly in whole centimetres after rounding. A packet 1 cm off on any
      // axis matches nothing.
      if (std::llround(ecefM[i] * 100.0) != row.ecefCm[i]) return -1;
    }
    // Returns the row's flight second, not its index in rows_.
    return row.second;
  }

  // What a packet that matches no second carries, against the second its
  // time fields name.
  std::string Describe(int hour, int minute, int second, double specTime,
                       const double ecefM[3]) const {
    char text[256];
    const long fields = SecondOfDay(hour * 3600.0 + minute * 60.0 + second);
    // Each later snprintf appends to the same buffer. The loop stops once n shows an error or
    // truncation, so n is never used past the buffer's end.
    int n = std::snprintf(text, sizeof text, "%02d:%02d:%02d (SpecTime %.3f) ECEF cm", hour, minute,
                          second, specTime);
    const auto it = byTimeOfDay_.find(fields);
    for (int i = 0; i < 3 && n > 0 && n < static_cast<int>(sizeof text); ++i) {
      const long long cm = std::llround(ecefM[i] * 100.0);
      // Raw centimetres are printed when no second was sent at that time. Otherwise the signed
      // offset from that second's row is printed.
      if (it == byTimeOfDay_.end()) {
        n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), " %lld", cm);
      } else {
        n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), " %+lld",
                           cm - rows_[it->second].ecefCm[i]);
      }
    }
    if (it == byTimeOfDay_.end()) return std::string(text) + " (no second sent at that time)";
    return std::string(text) + " off second " + std::to_string(rows_[it->second].second);
  }

 private:
  static long SecondOfDay(double t) {
    // Rounds, then wraps into 0..86399. For example, -1 becomes 86399 and 86400.4 becomes 0.
    long s = std::lround(t) % 86400;
    return s < 0 ? s + 86400 : s;
  }

  const std::vector<TSondeTruthRow>& rows_;
  std::map<long, std::size_t> byTimeOfDay_;
};

// The station's decoder core as the program wires it for a sonde with
// navigation, with the data collector set up as for a flight: probe
// coefficients, station position and height.
struct TProjectRun {
  // collected holds seconds matched among collected packets, and decoded those matched among all
  // packets of any fate. wrong holds collected packets that matched no second.
  std::set<int> collected;
  std::set<int> decoded;
  std::vector<std::string> wrong;
  TDecoderCounters counters;
};

TProjectRun RunProject(const TSweepCase& c, const TSondeSimParams& sim,
                       const TSondeSimResult& signal, const TSweepTruth& truth) {
  // The data collector is set up with the simulation's probe coefficients, the station position
  // converted to ECEF, and the station height.
  TMeteoDataCollector dc{TDataCollectorLinks{}};
  dc.FSetProbe({"", "", "", sim.probe.A, sim.probe.B, sim.probe.C});
  double station[3];
  GeodeticToEcef(sim.flight.stationLatitude, sim.flight.stationLongitude, sim.flight.stationHeight,
                 station);
  dc.SetStationCoordinatesECEF(station[0], station[1], station[2]);
  {
    TSafeLock lock(dc.Data.RecordLock());
    dc.Data.FStation.HeightGeoid = sim.flight.stationHeight;
  }
  TCollectorDecoderLink link(dc);
  TK7DecoderCore core(c.type);
  core.SetLink(&link);
  core.SetTimeZoneBiasMinutes(0);  // the hour field stays the sonde's
  dc.SetShownFrameReset([&core] { core.ResetShownFrameCounter(); });

  TProjectRun run;
  core.SetOnPacketDecoded([&](const zpUniPacket& p, TK7PacketFate fate) {
    const double ecef[3] = {p.SRC.srcECEF_X_m, p.SRC.srcECEF_Y_m, p.SRC.srcECEF_Z_m};
    const int hour = p.SRC.Time[0];
    const int minute = p.SRC.Time[1];
    const int second = p.SRC.Time[2];
    const int row = truth.Match(hour, minute, second, p.SRC.SpecTime, ecef);
    if (row >= 0) run.decoded.insert(row);
    // Only packets the collector took count toward collected or wrong. Matches of every other fate
    // stay in decoded alone.
    if (fate != TK7PacketFate::Collected) return;
    if (row >= 0) {
      run.collected.insert(row);
    } else {
      run.wrong.push_back(truth.Describe(hour, minute, second, p.SRC.SpecTime, ecef));
    }
  });

  TVectorSampleQueue queue;
  // Blocks are cut as for the reference, so both decoders see the same block boundaries. Zero
  // means one block of the whole signal.
  const std::size_t block = c.block == 0 ? signal.samples.size() : c.block;
  for (std::size_t at = 0; at < signal.samples.size(); at += block) {
    const std::size_t n = std::min(block, signal.samples.size() - at);
    queue.Append(std::span<const std::int8_t>(signal.samples.data() + at, n));
    // The core processes what is queued after each append, as the program does when a block
    // arrives.
    core.ProcessAvailable(queue);
  }
  run.counters = core.Counters();
  return run;
}

}  // namespace

// Simulates the flight once. Then the reference and the station's decoder each run on the same
// samples, and each of the three steps is timed separately.
TSweepOutcome RunSweepCase(const TSweepCase& c) {
  TSweepOutcome out;
  TSondeSimParams sim;
  sim.sondeType = c.type;
  sim.seconds = c.seconds;
  sim.channel.ebn0Db = c.ebn0Db;
  sim.channel.seed = c.seed;

  double t0 = ProcessorSeconds();
  const TSondeSimResult signal = SimulateSonde(sim);
  out.simulateSeconds = ProcessorSeconds() - t0;
  out.transmitted = static_cast<int>(signal.truth.size());
  // truth holds a reference to signal.truth. Both are locals of this function, so the rows outlive
  // it.
  const TSweepTruth truth(signal.truth);

  t0 = ProcessorSeconds();
  TK7ReferenceDecoder reference(c.type, {sim.probe.A, sim.probe.B, sim.probe.C});
  reference.SetFieldsFromVotedFrame(c.referenceFieldsFromVoted);
  const std::size_t block = c.block == 0 ? signal.samples.size() : c.block;
  for (std::size_t at = 0; at < signal.samples.size(); at += block) {
    const std::size_t n = std::min(block, signal.samples.size() - at);
    reference.Receive(std::span<const std::int8_t>(signal.samples.data() + at, n));
  }
  reference.EndOfInput();
  out.referenceSeconds = ProcessorSeconds() - t0;
  std::set<int> referenceSeconds;
  for (const TK7RefPacket& p : reference.Packets()) {
    // Only packets the rules would hand over are scored. Repeats of a second count once through
    // the set.
    if (!p.handedOver) continue;
    const int row = truth.Match(p.hour, p.minute, p.second, p.specTime, p.ecef);
    if (row >= 0) {
      referenceSeconds.insert(row);
    } else {
      // The description of a wrong packet also notes a failed check on the received frame and a
      // replaced time.
      out.referenceWrong.push_back(truth.Describe(p.hour, p.minute, p.second, p.specTime, p.ecef) +
                                   (p.crcValid ? "" : ", received frame with a wrong check") +
                                   (p.timeReplaced ? ", time replaced" : ""));
    }
  }
  out.referenceCounters = reference.Counters();

  t0 = ProcessorSeconds();
  const TProjectRun project = RunProject(c, sim, signal, truth);
  out.projectSeconds = ProcessorSeconds() - t0;

  out.reference = static_cast<int>(referenceSeconds.size());
  out.project = static_cast<int>(project.collected.size());
  out.projectDecoded = static_cast<int>(project.decoded.size());
  out.projectWrong = project.wrong;
  out.projectCounters = project.counters;
  // set_difference needs sorted ranges. std::set iterates in order, so both lists come out sorted
  // too.
  std::set_difference(referenceSeconds.begin(), referenceSeconds.end(), project.collected.begin(),
                      project.collected.end(), std::back_inserter(out.referenceOnly));
  std::set_difference(project.collected.begin(), project.collected.end(), referenceSeconds.begin(),
                      referenceSeconds.end(), std::back_inserter(out.projectOnly));
  return out;
}
