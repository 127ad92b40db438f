// SPDX-License-Identifier: GPL-3.0-or-later
#include "sondesim/SondeChannel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// Box-Muller turns each pair of uniform numbers into two independent normal deviates. The sine one
// is kept in spare_ and returned by the next call, so the engine draws twice on every other call.
// The sequence then depends only on the seed and how many deviates have been taken.
double TGaussianSource::Next() {
  if (haveSpare_) {
    haveSpare_ = false;
    return spare_;
  }
  // 53-bit uniform numbers in (0, 1].
  auto uniform = [this] { return (static_cast<double>(rng_() >> 11) + 1.0) * 0x1.0p-53; };
  const double u1 = uniform();
  const double u2 = uniform();
  // The +1 in uniform keeps u1 above zero, so the log is finite and r is at most sqrt(106 ln 2),
  // about 8.57.
  const double r = std::sqrt(-2.0 * std::log(u1));
  spare_ = r * std::sin(2 * std::numbers::pi * u2);
  haveSpare_ = true;
  return r * std::cos(2 * std::numbers::pi * u2);
}

// Any non-finite Eb/N0, the default infinity included, gives sigma 0. Example: amplitude 90 at 10
// dB (ebn0 = 10) with 20 samples per bit gives 90 x sqrt(20 / 20) = 90.
double NoiseSigmaFor(double amplitude, double ebn0Db, double samplesPerBit) {
  if (!std::isfinite(ebn0Db)) return 0;
  // Eb = A^2 x samples per bit; per-sample noise variance N0 / 2.
  const double ebn0 = std::pow(10.0, ebn0Db / 10.0);
  return amplitude * std::sqrt(samplesPerBit / (2.0 * ebn0));
}

std::int64_t SampleAtTime(double seconds, double sampleRateDrift) {
  // Example: at drift 0.003, 10 s falls on llround(10 x 48000 x 1.003) = 481440.
  return std::llround(seconds * kSimSampleRate * (1.0 + sampleRateDrift));
}

namespace {

// Unit-gain Gaussian taps for the bandwidth-time product at the samples per bit.
std::vector<double> GaussianTaps(double bt, double samplesPerBit) {
  // A single tap of 1 passes the NRZ levels unchanged, which gives square pulses.
  if (bt <= 0) return {1.0};
  // Sigma is in samples. At BT 0.5 and 20 samples per bit it is about 0.8326 / 3.1416 x 20 = 5.30,
  // so half is ceil(15.9) = 16 and there are 33 taps.
  const double sigma = std::sqrt(std::log(2.0)) / (2 * std::numbers::pi * bt) * samplesPerBit;
  const int half = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
  std::vector<double> taps(static_cast<std::size_t>(2 * half + 1));
  double sum = 0;
  for (int i = -half; i <= half; ++i) {
    const double v = std::exp(-0.5 * (i / sigma) * (i / sigma));
    taps[static_cast<std::size_t>(i + half)] = v;
    sum += v;
  }
  // Scaling the taps to sum to one lets a long run of equal bits come out at exactly its level.
  for (double& t : taps) t /= sum;
  return taps;
}

}  // namespace

TSondeModulator::TSondeModulator(double leadSeconds, double totalSeconds,
                                 const TSondeChannelParams& channel, TSondeBitSource& bits)
    : ch_(channel), source_(bits), noise_(channel.seed) {
  // All sample counts use the drifted rate, so a +0.003 drift gives 20.06 samples per bit and 0.3
  // % more samples for the same seconds.
  const double rate = kSimSampleRate * (1.0 + ch_.sampleRateDrift);
  samplesPerBit_ = rate / kSimBitRate;
  total_ = std::max<std::int64_t>(0, std::llround(totalSeconds * rate));
  firstSample_ = leadSeconds * rate;
  for (const TSondeDropout& d : ch_.dropouts) {
    // Dropouts are clamped to the stream. One that ends up empty or lies wholly outside it is
    // dropped, so ExtendLevels never tests it.
    const std::int64_t from = std::clamp<std::int64_t>(std::llround(d.start * rate), 0, total_);
    const std::int64_t to =
        std::clamp<std::int64_t>(std::llround((d.start + d.length) * rate), 0, total_);
    if (from < to) dropouts_.push_back({from, to});
  }
  taps_ = GaussianTaps(ch_.gaussianBT, samplesPerBit_);
  half_ = static_cast<int>(taps_.size() / 2);
  sigma_ = NoiseSigmaFor(ch_.amplitude, ch_.ebn0Db, samplesPerBit_);
}

bool TSondeModulator::BitAt(std::uint64_t index, std::uint8_t& bit) {
  // Samples ask for bits in rising order: what lies before index is done with.
  while (index >= bitsStart_ + bits_.size()) {
    if (bitsEnded_) return false;
    bitsStart_ += bits_.size();
    bits_.clear();
    if (!source_.MoreBits(bits_)) {
      bitsEnded_ = true;
      return false;
    }
  }
  bit = bits_[static_cast<std::size_t>(index - bitsStart_)];
  return true;
}

void TSondeModulator::ExtendLevels(std::int64_t upTo) {
  // New levels start where the window ends, so each stream sample is computed once. Example with
  // no drift and a 1 s lead: firstSample_ is 48000, sample 48019 lies in bit 0 and sample 48020 in
  // bit 1.
  for (std::int64_t m = windowStart_ + static_cast<std::int64_t>(level_.size()); m < upTo; ++m) {
    double level = 0;
    std::uint8_t carrier = 0;
    const double bitPos = (static_cast<double>(m) - firstSample_) / samplesPerBit_;
    std::uint8_t bit = 0;
    // The sign test comes first because a negative bitPos must not be cast to unsigned. Samples
    // before the first bit or after the source is exhausted get level 0 and no carrier.
    if (bitPos >= 0 && BitAt(static_cast<std::uint64_t>(bitPos), bit)) {
      level = bit ? 1.0 : -1.0;
      carrier = 1;
    }
    // A dropout overrides a bit, so the filter sees silence there and the noise switches to
    // noCarrierSigma.
    for (const TSpan& d : dropouts_) {
      if (m >= d.from && m < d.to) {
        level = 0;
        carrier = 0;
        break;
      }
    }
    level_.push_back(level);
    carrier_.push_back(carrier);
  }
}

std::size_t TSondeModulator::Produce(std::span<std::int8_t> out) {
  const std::int64_t n =
      std::min<std::int64_t>(static_cast<std::int64_t>(out.size()), total_ - position_);
  if (n <= 0) return 0;
  const std::int64_t end = position_ + n;
  // Levels are filled half_ samples past the block, because the filter of the last sample in the
  // block reaches that far forward.
  ExtendLevels(std::min<std::int64_t>(total_, end + half_));
  const std::size_t width = taps_.size();
  for (std::int64_t s = position_; s < end; ++s) {
    // The taps in the same order at every sample, so that the sums come out
    // the same to the last bit wherever a block starts.
    double v = 0;
    // The fast path is only taken when the whole filter span lies inside the stream. Near either
    // end, the slow path skips taps that fall outside it, which treats those samples as zero.
    if (s - half_ >= 0 && s + half_ < total_) {
      const double* level = level_.data() + (s - half_ - windowStart_);
      for (std::size_t j = 0; j < width; ++j) v += taps_[j] * level[j];
    } else {
      for (int k = -half_; k <= half_; ++k) {
        const std::int64_t m = s + k;
        if (m < 0 || m >= total_) continue;
        v += taps_[static_cast<std::size_t>(k + half_)] *
             level_[static_cast<std::size_t>(m - windowStart_)];
      }
    }
    v *= ch_.amplitude;
    // One deviate is drawn for every sample, carrier or not, so the noise sequence does not depend
    // on dropouts or block size.
    const double g = noise_.Next();
    v += carrier_[static_cast<std::size_t>(s - windowStart_)] ? sigma_ * g : ch_.noCarrierSigma * g;
    if (ch_.invert) v = -v;
    v += ch_.dcOffset;
    // The order of steps is: amplitude, noise, inversion, DC offset, clipping, then rounding. The
    // offset is added after inversion, so it is never inverted. The final clamp keeps a clip level
    // above 127 inside the int8 range.
    v = std::clamp(v, -ch_.clipLevel, ch_.clipLevel);
    out[static_cast<std::size_t>(s - position_)] =
        static_cast<std::int8_t>(std::clamp(std::lround(v), -128L, 127L));
  }
  position_ = end;
  // Keep what the filter of the next sample reaches back to.
  const std::int64_t keepFrom = std::max<std::int64_t>(0, position_ - half_);
  if (keepFrom > windowStart_) {
    const auto drop = static_cast<std::ptrdiff_t>(keepFrom - windowStart_);
    level_.erase(level_.begin(), level_.begin() + drop);
    carrier_.erase(carrier_.begin(), carrier_.begin() + drop);
    windowStart_ = keepFrom;
  }
  return static_cast<std::size_t>(n);
}
