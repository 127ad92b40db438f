// SPDX-License-Identifier: GPL-3.0-or-later
// Decoded seconds reach the station's data collector with the sonde's true
// times when the sonde's day changes at midnight, when its clock steps and
// when a stretch of input never arrives: the decoder and the real collector
// together, on simulated flights of both sonde types.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "core/tests/TestSupport.h"
#include "decoder/CollectorDecoderLink.h"
#include "decoder/K7DecoderCore.h"
#include "decoder/tests/FakeCollector.h"
#include "flight/DataCollector.h"
#include "sondesim/SondeSimulator.h"

namespace {

constexpr double kFlightSeconds = 75;
constexpr int kEventAt = 40;  // flight second of the jump or the gap
// Seconds next to a gap whose copies may all be cut or damaged.
constexpr int kGapMargin = 1;
// A collected time equals the true one to the precision of the frame fields.
constexpr double kTimeTolerance = 1e-6;

struct TCase {
  std::string name;
  double startTimeOfDay = 11 * 3600;
  double clockStep = 0;  // seconds the sonde's clock jumps at kEventAt
  double gap = 0;        // seconds of input lost at kEventAt
};

struct TOutcome {
  std::map<long, int> collected;  // true second of the day -> packets
  std::vector<std::string> wrongTimes;
  TDecoderCounters counters;
};

TOutcome DecodeCase(TSondeType type, const TCase& c) {
  TempStationRoot root;
  TSondeSimParams sim;
  sim.sondeType = type;
  sim.seconds = kFlightSeconds;
  sim.startTimeOfDay = c.startTimeOfDay;
  if (c.clockStep != 0) sim.clockOffsets.push_back({kEventAt, c.clockStep});
  TSondeSimResult signal = SimulateSonde(sim);
  if (c.gap > 0) {
    const auto from = static_cast<std::ptrdiff_t>(
        SampleAtTime(sim.leadSeconds + kEventAt, sim.channel.sampleRateDrift));
    const auto length = static_cast<std::ptrdiff_t>(std::lround(c.gap * 48000));
    signal.samples.erase(signal.samples.begin() + from, signal.samples.begin() + from + length);
  }

  TMeteoDataCollector dc{TDataCollectorLinks{}};
  dc.FSetProbe({"", "", "", sim.probe.A, sim.probe.B, sim.probe.C});
  double st[3];
  GeodeticToEcef(sim.flight.stationLatitude, sim.flight.stationLongitude, sim.flight.stationHeight,
                 st);
  dc.SetStationCoordinatesECEF(st[0], st[1], st[2]);
  {
    TSafeLock lock(dc.Data.RecordLock());
    dc.Data.FStation.HeightGeoid = sim.flight.stationHeight;
  }
  TCollectorDecoderLink link(dc);
  TK7DecoderCore core(type);
  core.SetLink(&link);
  dc.SetShownFrameReset([&core] { core.ResetShownFrameCounter(); });
  FeedInBlocks(core, signal.samples);

  TOutcome out;
  out.counters = core.Counters();
  for (int i = 0; i < dc.dlen(); ++i) {
    const zpUniPacket p = dc.dataget(i);
    // The simulated sonde sends the temperature of its flight second, which
    // names the transmitted second whatever time the packet carries.
    const TSondeTruthRow* row = nullptr;
    for (const TSondeTruthRow& t : signal.truth) {
      if (std::fabs(t.temperature - p.SRC.valTEMPgrad_src) < 1e-4 &&
          std::lround(t.sondeTime) == std::lround(p.SRC.SpecTime)) {
        row = &t;
      }
    }
    if (row == nullptr) {
      out.wrongTimes.push_back(std::to_string(p.SRC.SpecTime));
      continue;
    }
    if (std::fabs(p.SRC.SpecTime - row->sondeTime) > kTimeTolerance) {
      out.wrongTimes.push_back(std::to_string(p.SRC.SpecTime));
    }
    ++out.collected[std::lround(row->sondeTime)];
  }
  return out;
}

class DecoderTimeLine : public ::testing::TestWithParam<TSondeType> {};

TEST_P(DecoderTimeLine, EveryTransmittedSecondIsCollectedOnceWithItsTrueTime) {
  const TCase cases[] = {
      {"midnight", 86400 - kEventAt},
      {"clock 10 s ahead", 11 * 3600, 10},
      {"clock 10 s behind", 11 * 3600, -10},
      {"3 s of missing input", 11 * 3600, 0, 3},
      {"6 s of missing input", 11 * 3600, 0, 6},
      {"20 s of missing input", 11 * 3600, 0, 20},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TOutcome out = DecodeCase(GetParam(), c);
    EXPECT_TRUE(out.wrongTimes.empty()) << out.wrongTimes.size() << " packets, first at "
                                        << (out.wrongTimes.empty() ? "" : out.wrongTimes[0]);
    ASSERT_FALSE(out.collected.empty());
    // From the first collected second (the collector keeps the last ones on
    // the ground at the launch) to the last transmitted one.
    const long first = out.collected.begin()->first;
    const long last = std::lround(c.startTimeOfDay + kFlightSeconds - 1);
    const long gapFrom = std::lround(c.startTimeOfDay + kEventAt) - kGapMargin;
    const long gapTo = std::lround(c.startTimeOfDay + kEventAt + c.gap) + kGapMargin;
    int missing = 0;
    for (long s = first; s < last; ++s) {
      if (c.gap > 0 && s >= gapFrom && s <= gapTo) continue;
      const auto it = out.collected.find(s);
      if (it == out.collected.end()) {
        ++missing;
        ADD_FAILURE() << "second " << s << " not collected";
      } else {
        EXPECT_EQ(it->second, 1) << "second " << s;
      }
    }
    EXPECT_LE(first, std::lround(c.startTimeOfDay) + 12);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(out.counters.clockSteps, c.clockStep != 0 ? 1u : 0u);
    EXPECT_EQ(out.counters.inputGaps, c.gap > 4 ? 1u : 0u);
    if (c.clockStep == 0) {
      EXPECT_EQ(out.counters.timeCorrections, 0u);
    }
    EXPECT_EQ(out.counters.dayChanges > 0, c.startTimeOfDay > 80000);
  }
}

INSTANTIATE_TEST_SUITE_P(BothSondeTypes, DecoderTimeLine,
                         ::testing::Values(ddtTZKK7_Neo, ddtTZKK7_NV08C), [](const auto& info) {
                           return info.param == ddtTZKK7_Neo ? std::string("Ublox")
                                                             : std::string("Navis");
                         });

}  // namespace
