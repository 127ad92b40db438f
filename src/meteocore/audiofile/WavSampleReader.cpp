// SPDX-License-Identifier: GPL-3.0-or-later
#include "audiofile/WavSampleReader.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "sourceLocalNordakHardwareV1/LineInConvert.h"

namespace {

// Assembles a little-endian value from 1 to 4 bytes; each byte goes through uint8_t so a byte of
// 0x80 or above is not sign-extended. For example, bytes 0x80 0xBB give 0xBB80, which is 48000.
std::uint32_t GetLE(const char* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) {
    v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(p[i])) << (8 * i);
  }
  return v;
}

}  // namespace

// The counters are reset and any earlier stream is closed before anything can fail, so after a
// failed Open TotalSamples is 0 and Read hands out no samples.
std::string TWavSampleReader::Open(const std::filesystem::path& file, int channel) {
  file_ = file;
  total_ = 0;
  read_ = 0;
  in_.close();
  std::error_code ec;
  const std::uint64_t size = std::filesystem::file_size(file, ec);
  if (ec) return "cannot open " + file.string();
  in_.open(file, std::ios::binary);
  if (!in_) return "cannot open " + file.string();
  char head[16];
  if (!in_.read(head, 12) || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WAVE", 4) != 0) {
    return "not a WAV file";
  }
  std::uint64_t pos = 12;
  bool haveFormat = false;
  // Walks the chunk headers from offset 12. Each header is a 4-byte id and a 4-byte length, and
  // the file size from above bounds the walk.
  while (pos + 8 <= size) {
    in_.seekg(static_cast<std::streamoff>(pos));
    if (!in_.read(head, 8)) return "cannot read " + file.string();
    const std::string id(head, 4);
    const std::uint32_t chunk = GetLE(head + 4, 4);
    const std::uint64_t body = pos + 8;
    // Comparing against size - body cannot overflow, because the loop condition already keeps body
    // at or below size.
    if (chunk > size - body) return "chunk '" + id + "' runs past the end of the file";
    if (id == "fmt ") {
      if (chunk < 16) return "format chunk too short";
      // Only the first 16 bytes of the format chunk are read. Any extension bytes are passed over
      // when pos moves to the next chunk.
      if (!in_.read(head, 16)) return "cannot read " + file.string();
      if (GetLE(head, 2) != 1) return "not PCM";
      channels_ = GetLE(head + 2, 2);
      sampleRate_ = GetLE(head + 4, 4);
      if (GetLE(head + 14, 2) != 16) return "not 16-bit samples";
      if (channels_ == 0) return "no channels";
      haveFormat = true;
    } else if (id == "data") {
      if (!haveFormat) return "data before format";
      if (channel < 0 || static_cast<std::uint32_t>(channel) >= channels_) {
        return "no channel " + std::to_string(channel);
      }
      channel_ = static_cast<std::uint32_t>(channel);
      // Whole frames only: a data length of 602 with 3 channels gives 602 / 6 = 100, so the 2
      // trailing bytes are never read.
      total_ = chunk / (channels_ * 2);
      return {};  // the stream stands at the first sample
    }
    // Chunks are padded to an even length.
    pos = body + chunk + (chunk & 1);
  }
  return "no data chunk";
}

std::string TWavSampleReader::Read(std::span<std::int8_t> out, std::size_t& count) {
  count = 0;
  if (!in_.is_open()) return "no WAV file is open";
  // n is capped by the frames that remain, so a large buffer never reads past the data chunk.
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), total_ - read_));
  if (n == 0) return {};
  const std::size_t frameBytes = std::size_t{channels_} * 2;
  bytes_.resize(n * frameBytes);
  if (!in_.read(bytes_.data(), static_cast<std::streamsize>(bytes_.size()))) {
    return "cannot read " + file_.string();
  }
  frames_.resize(n * channels_);
  for (std::size_t i = 0; i < frames_.size(); ++i)
    frames_[i] = static_cast<std::int16_t>(GetLE(bytes_.data() + i * 2, 2));
  // The sound-card conversion, with the inversion when asked for.
  TLineInSettings settings;
  settings.channels = static_cast<int>(channels_);
  settings.channel = static_cast<int>(channel_);
  settings.invert = invert_;
  settings.deadBand = false;
  TLineInState state(sampleRate_);
  ProcessLineInBlock(frames_.data(), n, settings, state, out.data());
  // read_ moves on only after a whole block has been read and converted.
  read_ += n;
  count = n;
  return {};
}

std::string ReadWavSamples(const std::filesystem::path& file, int channel,
                           std::vector<std::int8_t>& samples, std::uint32_t& sampleRate,
                           bool invert) {
  TWavSampleReader r;
  if (std::string err = r.Open(file, channel); !err.empty()) return err;
  r.SetInvert(invert);
  sampleRate = r.SampleRate();
  // The buffer is sized to every remaining sample, so the single Read below takes the whole
  // channel.
  samples.resize(static_cast<std::size_t>(r.TotalSamples()));
  std::size_t count = 0;
  if (std::string err = r.Read(samples, count); !err.empty()) return err;
  return {};
}
