// SPDX-License-Identifier: GPL-3.0-or-later
#include "SondeChannel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

double TGaussianSource::Next() {
  if (haveSpare_) {
    haveSpare_ = false;
    return spare_;
  }
  // 53-bit uniform numbers in (0, 1].
  auto uniform = [this] { return (static_cast<double>(rng_() >> 11) + 1.0) * 0x1.0p-53; };
  const double u1 = uniform();
  const double u2 = uniform();
  const double r = std::sqrt(-2.0 * std::log(u1));
  spare_ = r * std::sin(2 * std::numbers::pi * u2);
  haveSpare_ = true;
  return r * std::cos(2 * std::numbers::pi * u2);
}

double NoiseSigmaFor(double amplitude, double ebn0Db, double samplesPerBit) {
  if (!std::isfinite(ebn0Db)) return 0;
  // Eb = A^2 x samples per bit; per-sample noise variance N0 / 2.
  const double ebn0 = std::pow(10.0, ebn0Db / 10.0);
  return amplitude * std::sqrt(samplesPerBit / (2.0 * ebn0));
}

std::int64_t SampleAtTime(double seconds, double sampleRateDrift) {
  return std::llround(seconds * kSimSampleRate * (1.0 + sampleRateDrift));
}

namespace {

// Unit-gain Gaussian taps for the bandwidth-time product at the samples per bit.
std::vector<double> GaussianTaps(double bt, double samplesPerBit) {
  if (bt <= 0) return {1.0};
  const double sigma = std::sqrt(std::log(2.0)) / (2 * std::numbers::pi * bt) * samplesPerBit;
  const int half = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
  std::vector<double> taps(static_cast<std::size_t>(2 * half + 1));
  double sum = 0;
  for (int i = -half; i <= half; ++i) {
    const double v = std::exp(-0.5 * (i / sigma) * (i / sigma));
    taps[static_cast<std::size_t>(i + half)] = v;
    sum += v;
  }
  for (double& t : taps) t /= sum;
  return taps;
}

}  // namespace

std::vector<std::int8_t> ModulateBits(const std::vector<std::uint8_t>& bits, double leadSeconds,
                                      double totalSeconds, const TSondeChannelParams& ch) {
  const double rate = kSimSampleRate * (1.0 + ch.sampleRateDrift);
  const double samplesPerBit = rate / kSimBitRate;
  const std::int64_t total = std::max<std::int64_t>(0, std::llround(totalSeconds * rate));
  const double firstSample = leadSeconds * rate;

  // Carrier presence and the NRZ level of each sample.
  std::vector<double> level(static_cast<std::size_t>(total), 0.0);
  std::vector<std::uint8_t> carrier(static_cast<std::size_t>(total), 0);
  for (std::int64_t n = 0; n < total; ++n) {
    const double bitPos = (static_cast<double>(n) - firstSample) / samplesPerBit;
    if (bitPos < 0) continue;
    const auto b = static_cast<std::size_t>(bitPos);
    if (b >= bits.size()) break;
    level[static_cast<std::size_t>(n)] = bits[b] ? 1.0 : -1.0;
    carrier[static_cast<std::size_t>(n)] = 1;
  }
  for (const TSondeDropout& d : ch.dropouts) {
    const std::int64_t from = std::clamp<std::int64_t>(std::llround(d.start * rate), 0, total);
    const std::int64_t to =
        std::clamp<std::int64_t>(std::llround((d.start + d.length) * rate), 0, total);
    for (std::int64_t n = from; n < to; ++n) {
      level[static_cast<std::size_t>(n)] = 0;
      carrier[static_cast<std::size_t>(n)] = 0;
    }
  }

  const std::vector<double> taps = GaussianTaps(ch.gaussianBT, samplesPerBit);
  const int half = static_cast<int>(taps.size() / 2);
  const double sigma = NoiseSigmaFor(ch.amplitude, ch.ebn0Db, samplesPerBit);
  TGaussianSource noise(ch.seed);
  std::vector<std::int8_t> out(static_cast<std::size_t>(total));
  for (std::int64_t n = 0; n < total; ++n) {
    double v = 0;
    for (int k = -half; k <= half; ++k) {
      const std::int64_t m = n + k;
      if (m < 0 || m >= total) continue;
      v += taps[static_cast<std::size_t>(k + half)] * level[static_cast<std::size_t>(m)];
    }
    v *= ch.amplitude;
    const double g = noise.Next();
    v += carrier[static_cast<std::size_t>(n)] ? sigma * g : ch.noCarrierSigma * g;
    if (ch.invert) v = -v;
    v += ch.dcOffset;
    v = std::clamp(v, -ch.clipLevel, ch.clipLevel);
    out[static_cast<std::size_t>(n)] =
        static_cast<std::int8_t>(std::clamp(std::lround(v), -128L, 127L));
  }
  return out;
}
