// SPDX-License-Identifier: GPL-3.0-or-later
// The time line of decoded packets against the flight record: steps of the
// sonde's clock, missing input, midnight, and the reference's own rules.

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "core/tests/TestSupport.h"
#include "decoder/K7SondeClock.h"
#include "decoder/tests/PackedValue.h"

namespace {

constexpr double kStream = 100;   // the packet's stream second
constexpr double kOnTime = 1100;  // its time when nothing is off

// A sonde moving along x at `speed` m/s whose last record lies at sonde time
// 1099 (one second before the packet on time), the earlier one ten seconds
// before that; the three last estimates agree on 1000.
TDecoderTimeReference Reference(double speed, double estimate = 1000) {
  TDecoderTimeReference ref;
  ref.records = 20;
  ref.deltaTimes[0] = ref.deltaTimes[1] = ref.deltaTimes[2] = estimate;
  ref.lastSpecTime = kOnTime - 1;
  ref.lastEcef[0] = 2.8e6 + speed * 10;
  ref.lastEcef[1] = 2.2e6;
  ref.lastEcef[2] = 5.2e6;
  ref.earlierSpecTime = kOnTime - 11;
  ref.earlierEcef[0] = 2.8e6;
  ref.earlierEcef[1] = 2.2e6;
  ref.earlierEcef[2] = 5.2e6;
  return ref;
}

// A packet at stream second `stream` with the sonde's time `sondeTime`,
// placed where the sonde is after `travelled` seconds past the last record.
zpUniPacket Packet(double sondeTime, const TDecoderTimeReference& ref, double speed,
                   double travelled, double stream = kStream) {
  zpUniPacket p{};
  p.SRC.Ticks = static_cast<std::int64_t>(stream * 48000);
  p.SRC.SpecTime = sondeTime;
  K7SetTimeOfDay(p, sondeTime);
  p.SRC.srcECEF_X_m = ref.lastEcef[0] + speed * travelled;
  p.SRC.srcECEF_Y_m = ref.lastEcef[1];
  p.SRC.srcECEF_Z_m = ref.lastEcef[2];
  return p;
}

long TimeOfDay(const zpUniPacket& p) {
  return Unpacked(p.SRC.Time[0]) * 3600L + Unpacked(p.SRC.Time[1]) * 60L + Unpacked(p.SRC.Time[2]);
}

enum TOutcome { kKept, kStep, kGap };
struct TClockCase {
  const char* name;
  double sondeTime;
  double speed;      // m/s
  double travelled;  // seconds of motion since the last record
  TDecoderTimeReference ref;
  TOutcome outcome;
  double result;
};

void PrintTo(const TClockCase& c, std::ostream* os) {
  *os << c.name;
}

// The reference at rest with some of its three estimates changed.
TDecoderTimeReference AtRestWithEstimates(double first, double third) {
  TDecoderTimeReference r = Reference(0);
  r.deltaTimes[0] = first;
  r.deltaTimes[2] = third;
  return r;
}
TDecoderTimeReference AtRestWithRecords(int records) {
  TDecoderTimeReference r = Reference(0);
  r.records = records;
  return r;
}

const TClockCase kClockCases[] = {
    {"no records", 1110, 0, 1, TDecoderTimeReference{}, kKept, 1110},
    {"two records: no reference", 1110, 0, 1, AtRestWithRecords(2), kKept, 1110},
    {"3 s off: kept", 1103, 0, 1, Reference(0), kKept, 1103},
    {"exactly 4 s off: kept", 1104, 0, 1, Reference(0), kKept, 1104},
    {"10 s ahead at rest: corrected", 1110, 0, 1, Reference(0), kStep, 1100},
    {"10 s behind: corrected", 1090, 0, 1, Reference(0), kStep, 1100},
    {"fraction of the second stays", 1110.37, 0, 1, Reference(0), kStep, 1100.37},
    {"records disagree (last)", 1110, 0, 1, AtRestWithEstimates(1000, 1002.5), kKept, 1110},
    {"records disagree (third)", 1110, 0, 1, AtRestWithEstimates(997.9, 1000), kKept, 1110},
    {"2 s apart still agree", 1110, 0, 1, AtRestWithEstimates(998, 1002), kStep, 1100},
    // Moving at 8 m/s: the position says which elapsed time is right.
    {"6 s of missing input", 1106, 8, 7, Reference(8), kGap, 1106},
    {"20 s of missing input", 1120, 8, 21, Reference(8), kGap, 1120},
    {"clock 10 s ahead while moving", 1110, 8, 1, Reference(8), kStep, 1100},
    {"clock 10 s behind while moving", 1090, 8, 1, Reference(8), kStep, 1100},
    // 1 m/s over 5 s is too little to tell: the stream decides.
    {"too slow to tell", 1106, 1, 7, Reference(1), kStep, 1100},
};

class K7SondeClockRule : public ::testing::TestWithParam<TClockCase> {};

TEST_P(K7SondeClockRule, StepsGapsAndTheReferenceRules) {
  const TClockCase& c = GetParam();
  TK7SondeClock clock;
  zpUniPacket p = Packet(c.sondeTime, c.ref, c.speed, c.travelled);
  const TK7TimeCheck r = clock.Apply(p, c.ref);
  EXPECT_EQ(r.clockStep, c.outcome == kStep);
  EXPECT_EQ(r.inputGap, c.outcome == kGap);
  EXPECT_EQ(r.replaced, c.outcome == kStep);
  EXPECT_NEAR(p.SRC.SpecTime, c.result, 1e-9);
  EXPECT_NEAR(p.DeltaTimeOrig, c.sondeTime - kStream, 1e-9);
  EXPECT_NEAR(p.DeltaTimeAtTicks, c.result - kStream, 1e-9);
  EXPECT_EQ(TimeOfDay(p), std::lround(std::floor(c.result)));
}

INSTANTIATE_TEST_SUITE_P(Table, K7SondeClockRule, ::testing::ValuesIn(kClockCases),
                         [](const auto& info) { return ParamName(info.param.name); });

TEST(K7SondeClock, AStepStaysTakenOutUntilTheClockComesBack) {
  TK7SondeClock clock;
  TDecoderTimeReference ref = Reference(0);
  // Ten packets from a clock 10 s ahead, the stream position jittering by
  // up to a quarter second: each keeps the sonde's own second minus 10.
  for (int k = 0; k < 10; ++k) {
    SCOPED_TRACE(k);
    const double jitter = (k % 3) * 0.12;
    zpUniPacket p = Packet(1110 + k, ref, 0, 1, kStream + k + jitter);
    const TK7TimeCheck r = clock.Apply(p, ref);
    EXPECT_TRUE(r.replaced);
    EXPECT_EQ(r.clockStep, k == 0);
    EXPECT_DOUBLE_EQ(p.SRC.SpecTime, 1100 + k);
    EXPECT_EQ(clock.Offset(), -10);
    // The flight record goes on with the corrected estimates.
    ref.deltaTimes[0] = ref.deltaTimes[1];
    ref.deltaTimes[1] = ref.deltaTimes[2];
    ref.deltaTimes[2] = p.DeltaTimeAtTicks;
    ref.lastSpecTime = p.SRC.SpecTime;
  }
  // The sonde's clock is right again: its time is taken as it is.
  zpUniPacket p = Packet(1110, ref, 0, 1, kStream + 10);
  const TK7TimeCheck r = clock.Apply(p, ref);
  EXPECT_TRUE(r.clockStep);
  EXPECT_FALSE(r.replaced);
  EXPECT_DOUBLE_EQ(p.SRC.SpecTime, 1110);
  EXPECT_EQ(clock.Offset(), 0);
  // A new flight (no records) starts on the sonde's clock whatever came before.
  TDecoderTimeReference none;
  zpUniPacket q = Packet(5000, none, 0, 0);
  clock.Apply(q, none);
  EXPECT_DOUBLE_EQ(q.SRC.SpecTime, 5000);
}

TEST(K7SondeClock, MidnightCarriesTheDayOn) {
  TK7SondeClock clock;
  TDecoderTimeReference ref = Reference(0, 86399.5 - kStream);
  ref.lastSpecTime = 86399.5;
  zpUniPacket p = Packet(0.5, ref, 0, 1, kStream + 1);
  const TK7TimeCheck r = clock.Apply(p, ref);
  EXPECT_TRUE(r.dayChange);
  EXPECT_FALSE(r.replaced);
  EXPECT_FALSE(r.clockStep);
  EXPECT_DOUBLE_EQ(p.SRC.SpecTime, 86400.5);
  EXPECT_DOUBLE_EQ(p.DeltaTimeOrig, p.DeltaTimeAtTicks);
  EXPECT_EQ(TimeOfDay(p), 0);  // the time of day stays the sonde's
}

}  // namespace
