// SPDX-License-Identifier: GPL-3.0-or-later
#include "sondesim/tests/SondeSimReference.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "decoder/K7Frames.h"

namespace {

// Builds a normalised Gaussian pulse filter whose width in samples is sqrt(ln 2) / (2 pi BT) times
// the samples per bit. With BT 0.5 and 20 samples per bit, sigma is about 5.3, so half is
// ceil(15.9) = 16 and there are 33 taps. With BT 0.05, sigma is about 53, which gives the "some
// 320 taps" the stream tests mention. A BT of zero or less returns the single tap 1.0, which gives
// square pulses.
std::vector<double> ReferenceTaps(double bt, double samplesPerBit) {
  if (bt <= 0) return {1.0};
  const double sigma = std::sqrt(std::log(2.0)) / (2 * std::numbers::pi * bt) * samplesPerBit;
  // At least one tap on each side, so even a very narrow filter has three taps.
  const int half = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
  std::vector<double> taps(static_cast<std::size_t>(2 * half + 1));
  double sum = 0;
  for (int i = -half; i <= half; ++i) {
    const double v = std::exp(-0.5 * (i / sigma) * (i / sigma));
    taps[static_cast<std::size_t>(i + half)] = v;
    sum += v;
  }
  // Dividing by the sum gives a DC gain of exactly 1, so a long run of equal bits settles at
  // exactly plus or minus the amplitude.
  for (double& t : taps) t /= sum;
  return taps;
}

// Builds the whole signal in one pass, in this order: a per-sample level and carrier flag,
// dropouts, convolution with the pulse filter, amplitude, noise, inversion, DC offset, clipping,
// and rounding to signed 8-bit samples.
std::vector<std::int8_t> ReferenceModulate(const std::vector<std::uint8_t>& bits,
                                           double leadSeconds, double totalSeconds,
                                           const TSondeChannelParams& ch) {
  // Drift changes the sample rate used for both bit timing and total length. A drift of 0.003 on
  // the 48000 Hz the tests use gives 48144 samples a second.
  const double rate = kSimSampleRate * (1.0 + ch.sampleRateDrift);
  const double samplesPerBit = rate / kSimBitRate;
  const std::int64_t total = std::max<std::int64_t>(0, std::llround(totalSeconds * rate));
  const double firstSample = leadSeconds * rate;

  std::vector<double> level(static_cast<std::size_t>(total), 0.0);
  std::vector<std::uint8_t> carrier(static_cast<std::size_t>(total), 0);
  for (std::int64_t n = 0; n < total; ++n) {
    // Sample n carries bit floor((n - firstSample) / samplesPerBit). Samples before the lead ends
    // keep level 0 and no carrier.
    const double bitPos = (static_cast<double>(n) - firstSample) / samplesPerBit;
    if (bitPos < 0) continue;
    const auto b = static_cast<std::size_t>(bitPos);
    // Every sample after the last bit stays at level 0 with no carrier, and this forms the tail.
    if (b >= bits.size()) break;
    level[static_cast<std::size_t>(n)] = bits[b] ? 1.0 : -1.0;
    carrier[static_cast<std::size_t>(n)] = 1;
  }
  // Dropout times are seconds from the very start of the signal, lead included, and are clamped to
  // [0, total]. A negative start or a dropout past the end is therefore cut off, and overlapping
  // dropouts simply zero the same samples again.
  for (const TSondeDropout& d : ch.dropouts) {
    const std::int64_t from = std::clamp<std::int64_t>(std::llround(d.start * rate), 0, total);
    const std::int64_t to =
        std::clamp<std::int64_t>(std::llround((d.start + d.length) * rate), 0, total);
    for (std::int64_t n = from; n < to; ++n) {
      level[static_cast<std::size_t>(n)] = 0;
      carrier[static_cast<std::size_t>(n)] = 0;
    }
  }

  const std::vector<double> taps = ReferenceTaps(ch.gaussianBT, samplesPerBit);
  // For the 2h+1 taps this gives h. For the single square-pulse tap it gives 0.
  const int half = static_cast<int>(taps.size() / 2);
  const double sigma = NoiseSigmaFor(ch.amplitude, ch.ebn0Db, samplesPerBit);
  TGaussianSource noise(ch.seed);
  std::vector<std::int8_t> out(static_cast<std::size_t>(total));
  // Convolution treats samples outside the signal as level 0, so the filter spreads the first and
  // last bits slightly into the lead and tail.
  for (std::int64_t n = 0; n < total; ++n) {
    double v = 0;
    for (int k = -half; k <= half; ++k) {
      const std::int64_t m = n + k;
      if (m < 0 || m >= total) continue;
      v += taps[static_cast<std::size_t>(k + half)] * level[static_cast<std::size_t>(m)];
    }
    v *= ch.amplitude;
    // One draw is taken per sample whether or not a carrier is present, so sample n always uses
    // the n-th draw from the seeded source.
    const double g = noise.Next();
    v += carrier[static_cast<std::size_t>(n)] ? sigma * g : ch.noCarrierSigma * g;
    // Inversion comes before the DC offset, so the offset keeps its sign on inverted signals.
    if (ch.invert) v = -v;
    v += ch.dcOffset;
    v = std::clamp(v, -ch.clipLevel, ch.clipLevel);
    // Clipping happens at clipLevel first, then rounding, then a final clamp to the int8 range.
    out[static_cast<std::size_t>(n)] =
        static_cast<std::int8_t>(std::clamp(std::lround(v), -128L, 127L));
  }
  return out;
}

// The offsets are scanned in list order, and the last entry whose start second is at or before the
// given second wins. Before any entry the offset is 0. For {{1, 10}, {2, -43200.5}}, second 0
// gives 0, second 1 gives 10, and seconds 2 and later give -43200.5.
double ReferenceClockOffset(const std::vector<TSondeClockOffset>& offsets, int second) {
  double offset = 0;
  for (const TSondeClockOffset& o : offsets) {
    if (second >= o.from) offset = o.offset;
  }
  return offset;
}

}  // namespace

// Sends whole frames back to back from time 0 after the lead. One truth row is made for each
// second in which a frame starts, and the frame bytes are rebuilt only when that second changes.
// Later frames in the same second are copies of those bytes, with per-frame bit flips applied to
// each copy.
TSondeSimResult ReferenceSimulateSonde(const TSondeSimParams& p) {
  TSondeSimResult result;
  TSondeFlight flight(p.flight);
  const int frameLen = K7FrameLength(p.sondeType);
  const double frameSeconds = frameLen * 8 / kSimBitRate;
  // Only whole frames are sent, so a run of 1.3 seconds drops the part of a frame that would not
  // fit.
  const int frameCount = static_cast<int>(std::floor(p.seconds / frameSeconds));

  std::vector<std::uint8_t> bits;
  std::vector<std::uint8_t> frame;
  // The starting value of -1 makes the first frame, in second 0, always open a row.
  int frameSecond = -1;
  for (int k = 0; k < frameCount; ++k) {
    const double start = k * frameSeconds;
    const int second = static_cast<int>(std::floor(start));
    if (second != frameSecond) {
      frameSecond = second;
      const TSondeState& s = flight.AtSecond(second);
      TSondeTruthRow row;
      row.second = second;
      row.sondeTime = p.startTimeOfDay + second;
      row.reportedTime = row.sondeTime + ReferenceClockOffset(p.clockOffsets, second);
      // This is the index of the sample where this second's first frame begins, using the drifted
      // rate.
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
    // Counts this frame as one more copy in the current second's row.
    ++result.truth.back().frames;
    // The copy keeps flips confined to frame k, so the shared frame stays clean for later copies.
    std::vector<std::uint8_t> sent = frame;
    for (const TSondeBitFlip& f : p.bitFlips) {
      // Flips with a negative bit, a bit past the frame, or a frame number never reached do
      // nothing. A flip listed twice cancels itself.
      if (f.frame == k && f.bit >= 0 && f.bit < frameLen * 8) {
        sent[static_cast<std::size_t>(f.bit / 8)] ^= static_cast<std::uint8_t>(1u << (f.bit % 8));
      }
    }
    // Bits are sent least significant first within each byte.
    for (int b = 0; b < frameLen * 8; ++b) bits.push_back((sent[b / 8] >> (b % 8)) & 1);
  }
  result.frames = frameCount;
  result.samples =
      ReferenceModulate(bits, p.leadSeconds, p.leadSeconds + p.seconds + p.tailSeconds, p.channel);
  return result;
}
