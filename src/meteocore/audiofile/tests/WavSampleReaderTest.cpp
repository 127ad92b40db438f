// SPDX-License-Identifier: GPL-3.0-or-later
// The WAV reader: one channel of a 16-bit PCM file as the sound card's
// signed 8-bit samples, block by block, and damaged files refused with a
// reason.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audiofile/WavSampleReader.h"
#include "core/tests/TestSupport.h"

namespace {

void PutLE(std::string& s, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A WAV file as the sound card records it: 48 kHz, 16-bit, stereo, the
// canonical 44-byte header, each sample s as s x 256 on both channels.
std::string SoundCardWav(const std::vector<std::int8_t>& samples) {
  std::string s = "RIFF";
  PutLE(s, static_cast<std::uint32_t>(36 + samples.size() * 4), 4);
  s += "WAVEfmt ";
  PutLE(s, 16, 4);
  PutLE(s, 1, 2);  // PCM
  PutLE(s, 2, 2);  // channels
  PutLE(s, 48000, 4);
  PutLE(s, 48000 * 4, 4);
  PutLE(s, 4, 2);   // bytes per frame
  PutLE(s, 16, 2);  // bits per sample
  s += "data";
  PutLE(s, static_cast<std::uint32_t>(samples.size() * 4), 4);
  for (std::int8_t v : samples) {
    const auto pcm = static_cast<std::uint16_t>(static_cast<std::int16_t>(v * 256));
    PutLE(s, pcm, 2);
    PutLE(s, pcm, 2);
  }
  return s;
}

std::vector<std::int8_t> AllValues() {
  std::vector<std::int8_t> v;
  for (int i = -128; i <= 127; ++i) v.push_back(static_cast<std::int8_t>(i));
  return v;
}

TEST(WavSampleReader, ReadsEitherChannelOfASoundCardFile) {
  TempStationRoot root;
  const auto samples = AllValues();
  WriteFileBytes(root.path() / "s.wav", SoundCardWav(samples));
  for (int channel : {0, 1}) {
    std::vector<std::int8_t> back;
    std::uint32_t rate = 0;
    ASSERT_EQ(ReadWavSamples(root.path() / "s.wav", channel, back, rate), "");
    EXPECT_EQ(rate, 48000u);
    EXPECT_EQ(back, samples);
  }
}

TEST(WavSampleReader, InvertedSamplesAreNegatedAndTheLowestSaturates) {
  TempStationRoot root;
  const auto samples = AllValues();
  WriteFileBytes(root.path() / "s.wav", SoundCardWav(samples));
  std::vector<std::int8_t> back;
  std::uint32_t rate = 0;
  ASSERT_EQ(ReadWavSamples(root.path() / "s.wav", 1, back, rate, true), "");
  ASSERT_EQ(back.size(), samples.size());
  EXPECT_EQ(back.front(), 127) << "-128 inverted";
  for (std::size_t i = 1; i < samples.size(); ++i) EXPECT_EQ(back[i], -samples[i]);
}

TEST(WavSampleReader, BadWavFilesAreRefusedWithAReason) {
  TempStationRoot root;
  const std::string good = SoundCardWav(AllValues());
  struct TCase {
    const char* name;
    std::string bytes;
    int channel;
    const char* says;
  };
  std::string notPcm = good;
  notPcm[20] = 3;
  std::string eightBit = good;
  eightBit[34] = 8;
  std::string longChunk = good;
  longChunk[40] = '\xFF';
  longChunk[41] = '\xFF';
  std::string noData = good.substr(0, 36);
  std::string noChannels = good;
  noChannels[22] = 0;
  std::string shortFormat = good;
  shortFormat[16] = 14;
  // The data chunk moved before the format chunk.
  std::string dataFirst = good.substr(0, 12) + good.substr(36) + good.substr(12, 24);
  const TCase cases[] = {
      {"empty", "", 0, "not a WAV file"},
      {"not RIFF", "RIFX" + good.substr(4), 0, "not a WAV file"},
      {"not PCM", notPcm, 0, "not PCM"},
      {"8-bit", eightBit, 0, "not 16-bit samples"},
      {"data past the end", longChunk, 0, "chunk 'data' runs past the end of the file"},
      {"no data chunk", noData, 0, "no data chunk"},
      {"no channels", noChannels, 0, "no channels"},
      {"format chunk too short", shortFormat, 0, "format chunk too short"},
      {"data before format", dataFirst, 0, "data before format"},
      {"truncated header", good.substr(0, 30), 0, "chunk 'fmt ' runs past the end of the file"},
      {"missing channel", good, 2, "no channel 2"},
      {"negative channel", good, -1, "no channel -1"},
  };
  for (const TCase& c : cases) {
    WriteFileBytes(root.path() / "bad.wav", c.bytes);
    std::vector<std::int8_t> out;
    std::uint32_t rate = 0;
    EXPECT_EQ(ReadWavSamples(root.path() / "bad.wav", c.channel, out, rate), c.says) << c.name;
    TWavSampleReader reader;
    EXPECT_EQ(reader.Open(root.path() / "bad.wav", c.channel), c.says) << c.name;
  }
  std::vector<std::int8_t> out;
  std::uint32_t rate = 0;
  EXPECT_NE(ReadWavSamples(root.path() / "missing.wav", 0, out, rate), "");
  TWavSampleReader unopened;
  std::size_t n = 1;
  EXPECT_EQ(unopened.Read(out, n), "no WAV file is open");
  EXPECT_EQ(n, 0u);
}

// A WAV file as other recorders write it: an odd-sized chunk (with its pad
// byte) before the format, three channels that differ, a data chunk that
// ends in part of a frame and a chunk after the data.
std::string ThreeChannelWav(int frames) {
  std::string body = "WAVE";
  body += "LIST";
  PutLE(body, 3, 4);
  body += "abc";
  body.push_back('\0');  // pad byte
  body += "fmt ";
  PutLE(body, 18, 4);  // with the extension-size field
  PutLE(body, 1, 2);
  PutLE(body, 3, 2);
  PutLE(body, 44100, 4);
  PutLE(body, 44100 * 6, 4);
  PutLE(body, 6, 2);
  PutLE(body, 16, 2);
  PutLE(body, 0, 2);
  body += "data";
  PutLE(body, static_cast<std::uint32_t>(frames * 6 + 2), 4);
  for (int f = 0; f < frames; ++f) {
    PutLE(body, static_cast<std::uint16_t>(f * 256), 2);                       // 0, 1, 2 ...
    PutLE(body, static_cast<std::uint16_t>(-f * 256 - 1), 2);                  // toward zero
    PutLE(body, static_cast<std::uint16_t>(static_cast<std::int16_t>(f)), 2);  // below 1/256
  }
  PutLE(body, 0x7FFF, 2);  // part of a frame: not a sample
  body += "cue ";
  PutLE(body, 4, 4);
  PutLE(body, 0, 4);
  std::string file = "RIFF";
  PutLE(file, static_cast<std::uint32_t>(body.size()), 4);
  return file + body;
}

TEST(WavSampleReader, GivesOneChannelInBlocks) {
  TempStationRoot root;
  const int frames = 100;
  WriteFileBytes(root.path() / "three.wav", ThreeChannelWav(frames));
  struct TCase {
    int channel;
    int (*expected)(int frame);
  };
  const TCase cases[] = {
      {0, [](int f) { return f; }},
      {1, [](int f) { return -f; }},
      {2, [](int) { return 0; }},
  };
  for (const TCase& c : cases) {
    for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{1000}}) {
      TWavSampleReader reader;
      ASSERT_EQ(reader.Open(root.path() / "three.wav", c.channel), "");
      EXPECT_EQ(reader.SampleRate(), 44100u);
      EXPECT_EQ(reader.TotalSamples(), static_cast<std::uint64_t>(frames));
      std::vector<std::int8_t> got;
      std::vector<std::int8_t> buffer(block);
      std::size_t n = 0;
      do {
        ASSERT_EQ(reader.Read(buffer, n), "");
        got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
      } while (n > 0);
      ASSERT_EQ(got.size(), static_cast<std::size_t>(frames));
      for (int f = 0; f < frames; ++f) {
        ASSERT_EQ(got[static_cast<std::size_t>(f)], static_cast<std::int8_t>(c.expected(f)))
            << "channel " << c.channel << " frame " << f;
      }
      EXPECT_EQ(reader.SamplesRead(), static_cast<std::uint64_t>(frames));
    }
  }
}

}  // namespace
