// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The radio path from the sonde's bit stream to the sound card's signed
// 8-bit samples: NRZ at 2 400 bit/s sampled at 48 000 samples/s (20 samples
// per bit), Gaussian pulse shaping, white Gaussian noise at a chosen Eb/N0,
// a sample clock off by a relative drift, DC offset, clipping, dropouts (the
// carrier is gone and the discriminator gives noise only) and inversion.
// Deterministic for a given seed.

#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <vector>

struct TSondeDropout {
  double start;   // stream seconds
  double length;  // seconds
};

struct TSondeChannelParams {
  double amplitude = 90;  // signal level, sample units
  // Energy per bit over noise density, dB; infinity = no noise.
  double ebn0Db = std::numeric_limits<double>::infinity();
  // Relative error of the receiver's sample clock: +0.003 takes 0.3 % more
  // samples per second (20.06 samples per bit).
  double sampleRateDrift = 0;
  double dcOffset = 0;
  // Bandwidth-time product of the Gaussian pulse filter; 0 = square pulses.
  double gaussianBT = 0.5;
  double clipLevel = 127;  // |sample| limit
  std::vector<TSondeDropout> dropouts;
  // Noise level (standard deviation) while no carrier is received: before
  // the first frame, after the last and inside dropouts.
  double noCarrierSigma = 40;
  bool invert = false;
  std::uint64_t seed = 1;
};

// Normal deviates from a 64-bit Mersenne Twister by the Box-Muller method,
// so that a seed gives the same samples with every standard library.
class TGaussianSource {
 public:
  explicit TGaussianSource(std::uint64_t seed) : rng_(seed) {}
  double Next();

 private:
  std::mt19937_64 rng_;
  bool haveSpare_ = false;
  double spare_ = 0;
};

// Samples per bit at the nominal 48 000 samples/s and 2 400 bit/s.
inline constexpr double kSimSamplesPerBit = 20.0;
inline constexpr double kSimSampleRate = 48000.0;
inline constexpr double kSimBitRate = 2400.0;

// Where the modulator takes its bits from: whole frames, in the order sent.
class TSondeBitSource {
 public:
  virtual ~TSondeBitSource() = default;
  // Appends the next bits (0/1 values) to bits; false when none are left.
  virtual bool MoreBits(std::vector<std::uint8_t>& bits) = 0;
};

// Turns bits into samples, block by block. The bits are sent back to back
// starting at stream time leadSeconds; the stream lasts totalSeconds (true
// time). The pulse filter reaches across block edges and the noise source
// runs on, so the samples do not depend on how the stream is cut into
// blocks. Memory stays bounded by the block size and the filter length.
// Not thread-safe.
class TSondeModulator {
 public:
  TSondeModulator(double leadSeconds, double totalSeconds, const TSondeChannelParams& channel,
                  TSondeBitSource& bits);
  std::int64_t TotalSamples() const { return total_; }
  std::int64_t Position() const { return position_; }
  // Writes the next samples into out, as many as fit and remain; returns
  // how many were written (0 once the stream has ended).
  std::size_t Produce(std::span<std::int8_t> out);

 private:
  struct TSpan {
    std::int64_t from, to;  // samples, to excluded
  };
  void ExtendLevels(std::int64_t upTo);
  bool BitAt(std::uint64_t index, std::uint8_t& bit);

  TSondeChannelParams ch_;
  TSondeBitSource& source_;
  double samplesPerBit_;
  double firstSample_;  // stream sample of the first bit's start
  std::int64_t total_;
  std::vector<TSpan> dropouts_;
  std::vector<double> taps_;
  int half_;
  double sigma_;
  TGaussianSource noise_;
  std::int64_t position_ = 0;
  // NRZ level and carrier presence of the samples from windowStart_ on:
  // what the filter of the next output samples reaches back and forward to.
  std::int64_t windowStart_ = 0;
  std::vector<double> level_;
  std::vector<std::uint8_t> carrier_;
  // Bits fetched from the source, from bitsStart_ on.
  std::uint64_t bitsStart_ = 0;
  std::vector<std::uint8_t> bits_;
  bool bitsEnded_ = false;
};

// Noise standard deviation per sample for a signal amplitude at Eb/N0 (dB)
// with the given samples per bit.
double NoiseSigmaFor(double amplitude, double ebn0Db, double samplesPerBit);

// Stream sample at which true time t (seconds) falls with the drift.
std::int64_t SampleAtTime(double seconds, double sampleRateDrift);
