// SPDX-License-Identifier: GPL-3.0-or-later
#include "SondeSimulator.h"

#include <cmath>

#include "K7Frames.h"

std::string CheckSondeSimParams(const TSondeSimParams& p) {
  if (p.sondeType != ddtTZKK7_Neo && p.sondeType != ddtTZKK7_NV08C) {
    return "sonde type must be 1 (u-blox) or 2 (Navis)";
  }
  if (!(p.seconds > 0) || p.seconds > 4 * 3600) return "seconds must be in (0, 14400]";
  if (!(p.leadSeconds >= 0) || !(p.tailSeconds >= 0) || p.leadSeconds > 60 || p.tailSeconds > 60) {
    return "lead and tail must be in [0, 60] seconds";
  }
  if (!(p.channel.clipLevel > 0)) return "clip level must be positive";
  if (!(p.channel.amplitude >= 0)) return "amplitude must not be negative";
  if (!(std::fabs(p.channel.sampleRateDrift) < 0.1)) return "drift must be within +-10 %";
  if (!(p.channel.gaussianBT >= 0)) return "pulse filter BT must not be negative";
  if (!(p.channel.noCarrierSigma >= 0)) return "no-carrier noise must not be negative";
  if (std::isnan(p.channel.ebn0Db)) return "Eb/N0 must be a number";
  if (!(p.probe.A > 0) || !(p.probe.B > 0)) return "probe coefficients A and B must be positive";
  if (!(p.flight.ascentRate > 0) || !(p.flight.descentRateAtGround > 0)) {
    return "ascent and descent rates must be positive";
  }
  return {};
}

namespace {

double ClockOffsetAt(const std::vector<TSondeClockOffset>& offsets, int second) {
  double offset = 0;
  for (const TSondeClockOffset& o : offsets) {
    if (second >= o.from) offset = o.offset;
  }
  return offset;
}

}  // namespace

TSondeSimResult SimulateSonde(const TSondeSimParams& p) {
  TSondeSimResult result;
  TSondeFlight flight(p.flight);
  const int frameLen = K7FrameLength(p.sondeType);
  const double frameSeconds = frameLen * 8 / kSimBitRate;
  const int frameCount = static_cast<int>(std::floor(p.seconds / frameSeconds));

  std::vector<std::uint8_t> bits;
  bits.reserve(static_cast<std::size_t>(frameCount) * frameLen * 8);
  std::vector<std::uint8_t> frame;
  int frameSecond = -1;
  for (int k = 0; k < frameCount; ++k) {
    const double start = k * frameSeconds;  // flight time of the frame start
    const int second = static_cast<int>(std::floor(start));
    if (second != frameSecond) {
      frameSecond = second;
      const TSondeState& s = flight.AtSecond(second);
      TSondeTruthRow row;
      row.second = second;
      row.sondeTime = p.startTimeOfDay + second;
      row.reportedTime = row.sondeTime + ClockOffsetAt(p.clockOffsets, second);
      row.firstSample = SampleAtTime(p.leadSeconds + start, p.channel.sampleRateDrift);
      const TSondeFrameContent c = MakeFrameContent(s, row.reportedTime, p.probe);
      for (int i = 0; i < 3; ++i) {
        row.ecefCm[i] = c.ecefCm[i];
        row.velocityCms[i] = c.velocityCms[i];
      }
      row.latitude = s.latitude;
      row.longitude = s.longitude;
      row.height = s.height;
      row.temperature = s.temperature;
      row.humidity = s.humidity;
      row.tempR = c.tempR;
      row.uout = c.uout;
      result.truth.push_back(row);
      frame = BuildK7Frame(p.sondeType, c);
    }
    ++result.truth.back().frames;
    std::vector<std::uint8_t> sent = frame;
    for (const TSondeBitFlip& f : p.bitFlips) {
      if (f.frame == k && f.bit >= 0 && f.bit < frameLen * 8) {
        sent[static_cast<std::size_t>(f.bit / 8)] ^= static_cast<std::uint8_t>(1u << (f.bit % 8));
      }
    }
    for (int b = 0; b < frameLen * 8; ++b) bits.push_back((sent[b / 8] >> (b % 8)) & 1);
  }
  result.frames = frameCount;
  result.samples =
      ModulateBits(bits, p.leadSeconds, p.leadSeconds + p.seconds + p.tailSeconds, p.channel);
  return result;
}
