// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads one channel of a 16-bit PCM WAV file as signed 8-bit samples the
// way the sound-card input converts them (s >> 8, negative values rounded
// toward zero), through the line input's own block function; of its
// conditioning steps only the inversion is offered (the others shape a
// live signal and are off here). The header is checked on opening; the samples then come
// block by block, so a long file is never held in memory. Functions that
// return a text return an empty one on success, else the reason. Not
// thread-safe.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

class TWavSampleReader {
 public:
  // Opens the file and checks its chunks up to the sample data. Chunks
  // other than the format and the data (lists, cue points, pads) are
  // skipped.
  std::string Open(const std::filesystem::path& file, int channel);
  // Inverts the samples read from now on (−128 becomes 127).
  void SetInvert(bool invert) { invert_ = invert; }
  std::uint32_t SampleRate() const { return sampleRate_; }
  // Samples of the channel in the data chunk, and how many were read.
  std::uint64_t TotalSamples() const { return total_; }
  std::uint64_t SamplesRead() const { return read_; }
  // Reads the next samples into out, as many as fit and remain; count
  // receives how many (0 at the end of the data).
  std::string Read(std::span<std::int8_t> out, std::size_t& count);

 private:
  std::filesystem::path file_;
  std::ifstream in_;
  std::uint32_t sampleRate_ = 0;
  std::uint32_t channels_ = 0;
  std::uint32_t channel_ = 0;
  std::uint64_t total_ = 0;
  std::uint64_t read_ = 0;
  bool invert_ = false;
  std::vector<char> bytes_;
  std::vector<std::int16_t> frames_;
};

// The whole channel at once, for short files; sampleRate receives the
// file's rate.
std::string ReadWavSamples(const std::filesystem::path& file, int channel,
                           std::vector<std::int8_t>& samples, std::uint32_t& sampleRate,
                           bool invert = false);
