// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated flight, the frames and the channel model.

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "decoder/K7FrameDecoder.h"
#include "decoder/K7Frames.h"
#include "sondesim/SondeSimulator.h"

namespace {

// With the default 5 m/s ascent, 10 seconds lifts the sonde from 150 m to 200 m.
TEST(SondeFlight, RisesBurstsFallsAndLands) {
  TSondeFlightParams p;
  p.burstHeight = 2000;
  p.stationHeight = 150;
  TSondeFlight f(p);
  EXPECT_DOUBLE_EQ(f.AtSecond(0).height, 150);
  EXPECT_DOUBLE_EQ(f.AtSecond(10).height, 200);
  const TSondeState& s10 = f.AtSecond(10);
  // Wind from the west at the ground pushes the sonde east.
  EXPECT_GT(s10.longitude, p.stationLongitude);
  EXPECT_NEAR(s10.latitude, p.stationLatitude, 1e-3);
  int burst = 0;
  while (!f.AtSecond(burst).falling) ++burst;
  EXPECT_EQ(burst, 370);  // (2000 - 150) / 5
  // Falling faster than 5 m/s up high, then on the ground for good.
  EXPECT_LT(f.AtSecond(burst + 1).height - f.AtSecond(burst).height, -5.0);
  int landed = burst;
  while (!f.AtSecond(landed).landed) ++landed;
  // The sonde lands at station height and then stops moving.
  EXPECT_DOUBLE_EQ(f.AtSecond(landed).height, 150);
  EXPECT_DOUBLE_EQ(f.AtSecond(landed + 100).longitude, f.AtSecond(landed).longitude);
  // The ECEF velocity matches the motion of the position.
  const TSondeState& a = f.AtSecond(100);
  const TSondeState& b = f.AtSecond(101);
  // The one-second change in position must equal the ECEF velocity to within 0.2 m.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(b.ecef[i] - a.ecef[i], b.velocity[i], 0.2) << i;
}

TEST(SondeFlight, AirProfile) {
  TSondeFlightParams p;
  p.stationHeight = 0;
  TSondeFlight f(p);
  struct TCase {
    double h, t, rh;
  };
  // The temperature falls 6.5 degrees a kilometre to -56.5 at 11 km, stays there to 20 km, then
  // rises 1 degree a kilometre. The humidity falls linearly from 80 and is 2 at 20 km and above.
  for (const TCase c : {TCase{0, 15, 80}, TCase{1000, 8.5, 80 * (1 - 1000 / 12000.0)},
                        TCase{11000, -56.5, 80 * (1 - 11000 / 12000.0)}, TCase{20000, -56.5, 2},
                        TCase{25000, -51.5, 2}}) {
    EXPECT_NEAR(f.TemperatureAt(c.h), c.t, 1e-9) << c.h;
    EXPECT_NEAR(f.HumidityAt(c.h), c.rh, 1e-9) << c.h;
  }
}

// Encodes each temperature and humidity with the simulator's sensor formulas and decodes them with
// the decoder's. They must round-trip within 0.001 degrees and 0.01 percent.
TEST(SondeFrames, SensorEncodingInvertsTheDecoderFormulas) {
  const TSimProbe probe;
  const TProbeCoefficients coeff{probe.A, probe.B, probe.C};
  for (double t : {-80.0, -56.5, 0.0, 15.0, 40.0}) {
    for (double rh : {2.0, 50.0, 100.0}) {
      const TK7SensorValues v =
          K7SensorValues(SensorResistance(t, probe), HumidityOutput(rh, t), coeff);
      EXPECT_NEAR(v.tempSrc, t, 1e-3) << t;
      EXPECT_NEAR(v.hum, rh, 0.01) << t << " " << rh;
    }
  }
}

// Frames of both layouts must pass the check and decode to the same content. Centimetres become
// metres (284986713 cm is 2849867.13 m) and 13:07:42.5 becomes 47262.5 seconds of the day.
TEST(SondeFrames, BothLayoutsCarryTheContent) {
  TSondeFrameContent c;
  c.hour = 13;
  c.minute = 7;
  c.second = 42;
  c.fraction = 0.5;
  c.ecefCm[0] = 284986713;
  c.ecefCm[1] = -219578844;
  c.ecefCm[2] = 525000001;
  c.velocityCms[0] = -40000;  // beyond 16 bits for the Navis layout
  c.velocityCms[1] = 250;
  c.velocityCms[2] = 500;
  c.tempR = 12.5f;
  c.uout = 40000;
  for (TSondeType type : {ddtTZKK7_Neo, ddtTZKK7_NV08C}) {
    const auto f = BuildK7Frame(type, c);
    ASSERT_EQ(f.size(), static_cast<std::size_t>(K7FrameLength(type)));
    EXPECT_TRUE(K7FrameCheckOk(type, f));
    zpUniPacket p{};  // packed fields: compared through copies (+p.field)
    std::copy(f.begin(), f.end(), p.zNordak);
    K7DecodeFrame(type, p, TProbeCoefficients{});
    EXPECT_DOUBLE_EQ(+p.SRC.srcECEF_X_m, 2849867.13);
    EXPECT_DOUBLE_EQ(+p.SRC.srcECEF_Y_m, -2195788.44);
    EXPECT_DOUBLE_EQ(+p.SRC.srcECEF_Z_m, 5250000.01);
    EXPECT_DOUBLE_EQ(+p.SRC.SpecTime, 13 * 3600 + 7 * 60 + 42.5);
    EXPECT_TRUE(p.isTimeValid);
    EXPECT_EQ(+p.gpsFix, 3);
    if (type == ddtTZKK7_Neo) {
      // On the Neo layout -40000 cm/s is carried in full as -400 m/s.
      EXPECT_DOUBLE_EQ(+p.SRC.srcspdECEF_X_m, -400.0);
      EXPECT_EQ(+p.SatCount, 9);
    } else {
      EXPECT_DOUBLE_EQ(+p.SRC.srcspdECEF_X_m, 0.0);  // saturated to -327.68, then limited
      EXPECT_DOUBLE_EQ(+p.SRC.srcspdECEF_Y_m, 2.5);
      EXPECT_EQ(+p.SatCount, 9);
      EXPECT_EQ(+p.SatCountGL, 6);
    }
  }
}

// The same seed must give identical samples and another seed must give different ones. The length
// must follow the drifted rate.
TEST(SondeChannel, SeedsDriftInversionClippingAndDcOffset) {
  TSondeSimParams p;
  p.seconds = 3;
  p.channel.ebn0Db = 12;
  const auto a = SimulateSonde(p).samples;
  EXPECT_EQ(a, SimulateSonde(p).samples);  // same seed, same samples
  p.channel.seed = 2;
  EXPECT_NE(a, SimulateSonde(p).samples);

  // Length follows the drifted sample clock.
  p.channel.sampleRateDrift = 0.003;
  const double total = p.leadSeconds + p.seconds + p.tailSeconds;
  EXPECT_EQ(SimulateSonde(p).samples.size(),
            static_cast<std::size_t>(std::llround(total * 48000 * 1.003)));

  // Without noise: inversion negates, clipping limits, the DC offset shifts.
  TSondeSimParams clean;
  clean.seconds = 2;
  clean.leadSeconds = 0;
  clean.tailSeconds = 0;
  const auto base = SimulateSonde(clean).samples;
  clean.channel.invert = true;
  const auto inv = SimulateSonde(clean).samples;
  ASSERT_EQ(base.size(), inv.size());
  for (std::size_t i = 0; i < base.size(); ++i) ASSERT_EQ(inv[i], -base[i]) << i;
  clean.channel.invert = false;
  clean.channel.clipLevel = 30;
  for (std::int8_t s : SimulateSonde(clean).samples) ASSERT_LE(std::abs(s), 30);
  clean.channel.clipLevel = 127;
  clean.channel.dcOffset = 10;
  const auto dc = SimulateSonde(clean).samples;
  double diff = 0;
  for (std::size_t i = 0; i < base.size(); ++i) diff += dc[i] - base[i];
  // The mean shift must be 10 to within 0.01, which allows a few samples to be cut at the 127
  // limit.
  EXPECT_NEAR(diff / static_cast<double>(base.size()), 10, 0.01);
}

TEST(SondeChannel, NoiseLevelFollowsEbN0) {
  // Eb/N0 = A^2 x 20 / (2 sigma^2): at 10 dB sigma = A.
  EXPECT_NEAR(NoiseSigmaFor(90, 10, 20), 90, 1e-9);
  // 20 dB is ten times the 10 dB ratio, so sigma shrinks by the square root of 10.
  EXPECT_NEAR(NoiseSigmaFor(90, 20, 20), 90 / std::sqrt(10.0), 1e-9);
  EXPECT_EQ(NoiseSigmaFor(90, INFINITY, 20), 0);
  TGaussianSource g(5);
  double sum = 0;
  double sq = 0;
  // With 200000 draws the standard error of the mean is about 0.0022 and of the variance about
  // 0.003, and the tolerance of 0.01 covers both.
  const int n = 200000;
  for (int i = 0; i < n; ++i) {
    const double v = g.Next();
    sum += v;
    sq += v * v;
  }
  EXPECT_NEAR(sum / n, 0, 0.01);
  EXPECT_NEAR(sq / n, 1, 0.01);
}

// Ten seconds give ten rows. The copies in the rows add up to the frame count, and each row holds
// within one of the 2400-bit/s frame rate.
TEST(SondeSimulator, TruthListsEverySecondWithItsCopies) {
  for (TSondeType type : {ddtTZKK7_Neo, ddtTZKK7_NV08C}) {
    TSondeSimParams p;
    p.sondeType = type;
    p.seconds = 10;
    p.clockOffsets.push_back({6, 10});
    const TSondeSimResult r = SimulateSonde(p);
    ASSERT_EQ(r.truth.size(), 10u);
    const int copies = std::accumulate(r.truth.begin(), r.truth.end(), 0,
                                       [](int s, const TSondeTruthRow& t) { return s + t.frames; });
    EXPECT_EQ(copies, r.frames);
    const double perSecond = 2400.0 / (K7FrameLength(type) * 8);
    for (const TSondeTruthRow& t : r.truth) {
      EXPECT_GE(t.frames, static_cast<int>(perSecond) - 1);
      EXPECT_LE(t.frames, static_cast<int>(perSecond) + 1);
      // The offset {6, 10} applies from second 6 on.
      EXPECT_EQ(t.reportedTime - t.sondeTime, t.second >= 6 ? 10 : 0);
      EXPECT_EQ(
          t.firstSample,
          std::llround((p.leadSeconds + std::ceil(t.second * perSecond) / perSecond) * 48000));
    }
  }
}

// The defaults must pass and each case changes one field to just outside its range. Six hours and
// the range ends themselves are accepted.
TEST(SondeSimulator, BadParametersAreNamed) {
  struct TCase {
    const char* name;
    void (*change)(TSondeSimParams&);
  };
  const TCase cases[] = {
      {"type 0", [](TSondeSimParams& p) { p.sondeType = ddtNetworkTCPIP; }},
      {"no time", [](TSondeSimParams& p) { p.seconds = 0; }},
      {"NaN time", [](TSondeSimParams& p) { p.seconds = NAN; }},
      {"over six hours", [](TSondeSimParams& p) { p.seconds = 6 * 3600 + 1; }},
      {"negative lead", [](TSondeSimParams& p) { p.leadSeconds = -1; }},
      {"zero clip", [](TSondeSimParams& p) { p.channel.clipLevel = 0; }},
      {"huge drift", [](TSondeSimParams& p) { p.channel.sampleRateDrift = 0.5; }},
      {"negative BT", [](TSondeSimParams& p) { p.channel.gaussianBT = -1; }},
      {"probe A", [](TSondeSimParams& p) { p.probe.A = 0; }},
      {"no ascent", [](TSondeSimParams& p) { p.flight.ascentRate = 0; }},
      {"latitude 91", [](TSondeSimParams& p) { p.flight.stationLatitude = 91; }},
      {"latitude NaN", [](TSondeSimParams& p) { p.flight.stationLatitude = NAN; }},
      {"longitude -181", [](TSondeSimParams& p) { p.flight.stationLongitude = -181; }},
      {"station below -500 m", [](TSondeSimParams& p) { p.flight.stationHeight = -501; }},
      {"station above 9000 m", [](TSondeSimParams& p) { p.flight.stationHeight = 9001; }},
      {"ascent above 50 m/s", [](TSondeSimParams& p) { p.flight.ascentRate = 50.5; }},
      {"burst below zero", [](TSondeSimParams& p) { p.flight.burstHeight = -1; }},
      {"burst at the station",
       [](TSondeSimParams& p) { p.flight.burstHeight = p.flight.stationHeight; }},
      {"burst above 60 km", [](TSondeSimParams& p) { p.flight.burstHeight = 60001; }},
  };
  EXPECT_EQ(CheckSondeSimParams(TSondeSimParams{}), "");
  TSondeSimParams sixHours;
  sixHours.seconds = 6 * 3600;
  EXPECT_EQ(CheckSondeSimParams(sixHours), "");
  TSondeSimParams edges;  // the ends of the ranges are allowed
  edges.flight.stationLatitude = -90;
  edges.flight.stationLongitude = 180;
  edges.flight.stationHeight = 9000;
  edges.flight.ascentRate = 50;
  edges.flight.burstHeight = 60000;
  EXPECT_EQ(CheckSondeSimParams(edges), "");
  for (const TCase& c : cases) {
    TSondeSimParams p;
    c.change(p);
    EXPECT_NE(CheckSondeSimParams(p), "") << c.name;
  }
}

}  // namespace
