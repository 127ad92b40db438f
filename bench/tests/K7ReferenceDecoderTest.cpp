// SPDX-License-Identifier: GPL-3.0-or-later
// The reference decoder of the sensitivity sweep follows the decoding rules:
// checked against known check values and simulated flights, so that the
// sweep measures the station's decoder against a sound yardstick.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "bench/K7ReferenceDecoder.h"
#include "decoder/K7Frames.h"
#include "sondesim/SondeSimulator.h"

namespace {

constexpr std::size_t kBlock = 4800;  // 100 ms of the sound card

// Feeds the whole signal in slices of kBlock samples, the last one shorter when the length is not
// a multiple, then calls EndOfInput once. With withProbe false the probe stays
// default-constructed, which the test without probe coefficients relies on.
TK7ReferenceDecoder Decode(const TSondeSimParams& sim, const TSondeSimResult& signal,
                           bool withProbe = true) {
  TK7RefProbe probe;
  if (withProbe) probe = {sim.probe.A, sim.probe.B, sim.probe.C};
  TK7ReferenceDecoder ref(sim.sondeType, probe);
  for (std::size_t at = 0; at < signal.samples.size(); at += kBlock) {
    const std::size_t n = std::min(kBlock, signal.samples.size() - at);
    ref.Receive(std::span<const std::int8_t>(signal.samples.data() + at, n));
  }
  ref.EndOfInput();
  return ref;
}

// Flight second of the truth row with this sonde time, or -1.
int SecondAt(const TSondeSimResult& signal, const TK7RefPacket& p) {
  // Time of day in seconds from the packet's clock fields, e.g. 10:00:05 gives 36005; the truth's
  // sonde time is taken modulo 86400 so it compares the same way, and the first matching row wins.
  const long t = p.hour * 3600L + p.minute * 60L + p.second;
  for (const TSondeTruthRow& row : signal.truth) {
    if (std::lround(row.sondeTime) % 86400 == t) return row.second;
  }
  return -1;
}

// Positions are compared in whole centimetres: metres times 100 rounded to the nearest, e.g.
// 2850000.004 m gives 285000000 cm against the truth's integer centimetres. The raw temperature
// and uout values must match exactly.
bool SameContent(const TSondeTruthRow& row, const TK7RefPacket& p) {
  for (int i = 0; i < 3; ++i) {
    if (std::llround(p.ecef[i] * 100) != row.ecefCm[i]) return false;
  }
  return p.tempR == row.tempR && p.uout == row.uout;
}

// Parametrised over the sonde type; the instantiation below runs every TEST_P once for each of the
// two types.
class K7Reference : public ::testing::TestWithParam<TSondeType> {};

TEST(K7ReferenceChecks, KnownValues) {
  const std::uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  // 0x4B37 is the standard check value of the Modbus CRC-16 over the ASCII digits 1 to 9.
  EXPECT_EQ(TK7ReferenceDecoder::ModbusCheck(digits, sizeof digits), 0x4B37);
  const std::uint8_t three[] = {1, 2, 3};
  // b = 1 + 2 + 3, a = 1 + 3 + 6; both wrap at 256.
  EXPECT_EQ(TK7ReferenceDecoder::SumCheck(three, 3), 0x0A06);
  const std::uint8_t wrap[] = {200, 100};
  // Running sums: after 200, b = 200 and a = 200; after 100, b = 300 mod 256 = 44 and a = 200 + 44
  // = 244, so the result is 244 * 256 + 44.
  EXPECT_EQ(TK7ReferenceDecoder::SumCheck(wrap, 2), ((200 + 44) % 256) * 256 + 44);
  // The station's own sealing agrees on a whole frame of either type.
  for (TSondeType t : {ddtTZKK7_Neo, ddtTZKK7_NV08C}) {
    // A frame of 0x5A bytes is sealed by the station. The check sits little-endian in the last two
    // bytes and covers everything after the first four bytes up to those two.
    std::vector<std::uint8_t> f(static_cast<std::size_t>(K7FrameLength(t)), 0x5A);
    K7FrameSeal(t, f);
    const std::uint16_t sent = static_cast<std::uint16_t>(f[f.size() - 2] | f[f.size() - 1] << 8);
    const std::uint16_t own = t == ddtTZKK7_Neo
                                  ? TK7ReferenceDecoder::SumCheck(f.data() + 4, f.size() - 6)
                                  : TK7ReferenceDecoder::ModbusCheck(f.data() + 4, f.size() - 6);
    EXPECT_EQ(own, sent) << "type " << int(t);
  }
}

// Five seconds of discriminator noise with no carrier must neither stack a packet nor output one.
TEST_P(K7Reference, PureNoiseNeverAcquires) {
  TSondeSimParams sim;
  sim.sondeType = GetParam();
  sim.seconds = 5;
  sim.channel.amplitude = 0;  // the discriminator gives noise only
  sim.channel.noCarrierSigma = 60;
  const TK7ReferenceDecoder ref = Decode(sim, SimulateSonde(sim));
  EXPECT_EQ(ref.StackedPckts(), 0);
  EXPECT_TRUE(ref.Packets().empty());
}

TEST_P(K7Reference, CleanFlightDecodesEverySecondOnceWithItsFrameStart) {
  TSondeSimParams sim;
  sim.sondeType = GetParam();
  sim.seconds = 20;
  const TSondeSimResult signal = SimulateSonde(sim);
  const TK7ReferenceDecoder ref = Decode(sim, signal);
  // On a clean channel every simulated frame passes its check exactly once.
  EXPECT_EQ(ref.Counters().framesValid, static_cast<std::uint64_t>(signal.frames));
  // Frame bytes times 8 bits times 20 samples per bit: 2400 bit/s at 48 000 samples/s, the rate
  // kBlock implies.
  const std::int64_t frameSamples = K7FrameLength(sim.sondeType) * 8 * 20;
  std::map<int, int> seen;
  for (const TK7RefPacket& p : ref.Packets()) {
    const int s = SecondAt(signal, p);
    ASSERT_GE(s, 0) << p.hour << ":" << p.minute << ":" << p.second;
    const TSondeTruthRow& row = signal.truth[static_cast<std::size_t>(s)];
    EXPECT_TRUE(SameContent(row, p)) << "second " << s;
    EXPECT_TRUE(p.handedOver) << "second " << s;
    EXPECT_FALSE(p.timeReplaced) << "second " << s;
    // The stream position is the start of one of the second's copies, to
    // the search's step of two samples.
    const std::int64_t into = p.ticks - row.firstSample;
    EXPECT_GE(into, -2) << "second " << s;
    EXPECT_LT(into, row.frames * frameSamples) << "second " << s;
    // Adding 2 before the modulo maps positions just before a copy start onto small negative
    // offsets. For example, into = frameSamples - 1 gives (frameSamples + 1) % frameSamples - 2 =
    // -1.
    const std::int64_t off = (into + 2) % frameSamples - 2;
    EXPECT_LE(std::llabs(off), 2) << "second " << s;
    ++seen[s];
  }
  // Frames 1-3 acquire, the fourth is stacked, the fifth is the first
  // decoded; it is still a copy of second 0.
  EXPECT_EQ(seen.size(), signal.truth.size());
  for (const auto& [second, count] : seen) EXPECT_EQ(count, 1) << "second " << second;
}

TEST_P(K7Reference, OneWrongBitAmongTheCopiesIsOutvoted) {
  TSondeSimParams sim;
  sim.sondeType = GetParam();
  sim.seconds = 6;
  // A bit of the first ECEF coordinate in a copy of second 3.
  const int frameBits = K7FrameLength(sim.sondeType) * 8;
  // The frame index is the first frame fully after the start of second 3, plus one. With, say, 480
  // bits a frame: 5 frames a second, ceil(15) + 1 = frame 16.
  const double framesPerSecond = 2400.0 / frameBits;
  const int frame = static_cast<int>(std::ceil(3 * framesPerSecond)) + 1;
  const int coordBit = (sim.sondeType == ddtTZKK7_Neo ? 14 : 9) * 8 + 3;
  sim.bitFlips.push_back({frame, coordBit});
  const TSondeSimResult signal = SimulateSonde(sim);
  const TK7ReferenceDecoder ref = Decode(sim, signal);
  // Only the flipped frame fails its check, yet voting over the second's other copies still gives
  // the true content, and second 3 is still found.
  EXPECT_EQ(ref.Counters().framesValid, static_cast<std::uint64_t>(signal.frames - 1));
  bool found = false;
  for (const TK7RefPacket& p : ref.Packets()) {
    const int s = SecondAt(signal, p);
    ASSERT_GE(s, 0);
    EXPECT_TRUE(SameContent(signal.truth[static_cast<std::size_t>(s)], p)) << "second " << s;
    found = found || s == 3;
  }
  EXPECT_TRUE(found);
}

// From flight second 10 on, the sonde's clock is shifted. Offsets of ±10 s must make the decoder
// use the stream time, while 3 s must keep the sonde's own time.
TEST_P(K7Reference, SondeTimeFarFromTheStreamTimeIsReplacedAndNearIsKept) {
  struct TCase {
    double offset;
    bool replaced;
  };
  for (const TCase c : {TCase{10, true}, TCase{-10, true}, TCase{3, false}}) {
    SCOPED_TRACE(c.offset);
    TSondeSimParams sim;
    sim.sondeType = GetParam();
    sim.seconds = 20;
    sim.clockOffsets.push_back({10, c.offset});
    const TSondeSimResult signal = SimulateSonde(sim);
    const TK7ReferenceDecoder ref = Decode(sim, signal);
    int checked = 0;
    for (const TK7RefPacket& p : ref.Packets()) {
      const long t = p.hour * 3600L + p.minute * 60L + p.second;
      // The row is found by the X coordinate in centimetres, since the packet's time may have been
      // replaced and cannot identify the second.
      const auto row = std::find_if(signal.truth.begin(), signal.truth.end(), [&](const auto& r) {
        return std::llround(r.ecefCm[0]) == std::llround(p.ecef[0] * 100);
      });
      ASSERT_NE(row, signal.truth.end());
      // Seconds before 10 carry no offset; with 20 seconds simulated, exactly seconds 10 to 19 are
      // checked.
      if (row->second < 10) continue;
      ++checked;
      EXPECT_EQ(p.timeReplaced, c.replaced) << "second " << row->second;
      if (c.replaced) {
        // The stream's time, which is the true time here, to the second:
        // the estimate moves with the copy each packet is decoded at.
        EXPECT_LE(std::labs(t - std::lround(row->sondeTime)), 1) << "second " << row->second;
      } else {
        // Kept: the packet shows the time the sonde reported, that is, the true time plus the
        // offset.
        EXPECT_EQ(t, std::lround(row->reportedTime)) << "second " << row->second;
      }
    }
    EXPECT_EQ(checked, 10);
  }
}

// Without probe coefficients, temperature and humidity come out as 0, but the packets are still
// handed over.
TEST_P(K7Reference, WithoutProbeCoefficientsThePacketIsStillHandedOver) {
  TSondeSimParams sim;
  sim.sondeType = GetParam();
  sim.seconds = 4;
  const TK7ReferenceDecoder ref = Decode(sim, SimulateSonde(sim), false);
  ASSERT_FALSE(ref.Packets().empty());
  for (const TK7RefPacket& p : ref.Packets()) {
    EXPECT_EQ(p.temperature, 0);
    EXPECT_EQ(p.humidity, 0);
    EXPECT_TRUE(p.handedOver);
  }
}

INSTANTIATE_TEST_SUITE_P(BothSondeTypes, K7Reference,
                         ::testing::Values(ddtTZKK7_Neo, ddtTZKK7_NV08C), [](const auto& info) {
                           return info.param == ddtTZKK7_Neo ? std::string("Ublox")
                                                             : std::string("Navis");
                         });

TEST(K7ReferenceNavis, VelocityIsLimitedToZeroToNinety) {
  TSondeSimParams sim;
  sim.sondeType = ddtTZKK7_NV08C;
  sim.seconds = 4;
  sim.flight.wind = {{0, 20, 90}};  // toward the west: ECEF Y velocity below 0
  const TSondeSimResult signal = SimulateSonde(sim);
  const TK7ReferenceDecoder ref = Decode(sim, signal);
  ASSERT_FALSE(ref.Packets().empty());
  bool clipped = false;
  for (const TK7RefPacket& p : ref.Packets()) {
    const TSondeTruthRow& row = signal.truth[static_cast<std::size_t>(SecondAt(signal, p))];
    for (int i = 0; i < 3; ++i) {
      // The sent value is the truth's cm/s clamped to the int16 range, then converted to m/s; the
      // decoder's value must be that, clamped to 0..90. For example, -1500 cm/s gives -15 m/s and
      // is expected as 0.
      const double sent = std::clamp(row.velocityCms[i], -32768, 32767) / 100.0;
      EXPECT_DOUBLE_EQ(p.velocity[i], std::clamp(sent, 0.0, 90.0));
      clipped = clipped || sent < 0 || sent > 90;
    }
  }
  // Guards the test itself: at least one sent value must lie outside 0..90, or the clamp would go
  // unchecked.
  EXPECT_TRUE(clipped) << "the flight should have a velocity value outside 0..90";
}

}  // namespace
