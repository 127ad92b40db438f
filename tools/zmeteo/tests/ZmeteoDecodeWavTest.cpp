// SPDX-License-Identifier: GPL-3.0-or-later
// zmeteo decode of a WAV input, read block by block: the same decoding as
// the raw samples of the same signal, and a damaged WAV file refused with
// its reason and status 1.
#include <gtest/gtest.h>

#include <sstream>

#include "core/tests/TestSupport.h"
#include "tests/ProcessRunner.h"

namespace {
using namespace std::chrono_literals;
// A generous limit for each run; a run that has not exited by then makes Run return -1.
constexpr auto kRunTimeout = 300s;

class ZmeteoDecodeWav : public ::testing::Test {
 protected:
  // Returns -1 for a timeout or for a run that did not end by exiting. No test expects that
  // status, so such a run always fails its assertion.
  int Run(const std::vector<std::string>& args) {
    ChildProcess p(BuiltProgram("zmeteo"), args, root.path() / "zmeteo.out");
    auto r = p.Wait(kRunTimeout);
    if (!r || !r->exited) return -1;
    return r->code;
  }
  std::string Output() { return ReadFileBytes(root.path() / "zmeteo.out"); }
  // The lines of the decoder's report (not the progress or warnings).
  std::string Report() {
    std::istringstream in(Output());
    std::string line;
    std::string report;
    // Filters out the lines starting with "zmeteo:" or "decoding:", so two decodes compare equal
    // even when their messages differ.
    while (std::getline(in, line)) {
      if (line.rfind("zmeteo:", 0) != 0 && line.rfind("decoding:", 0) != 0) report += line + "\n";
    }
    return report;
  }
  std::string File(const char* name) { return (root.path() / name).string(); }
  TempStationRoot root;
};

// A 30-second simulation must yield 30 decoded packets from the raw samples. Decoding the WAV file
// of the same signal must then give the very same report.
TEST_F(ZmeteoDecodeWav, DecodesAsTheRawSamplesOfTheSameSignal) {
  ASSERT_EQ(Run({"simulate", "--seconds", "30", "--ebn0", "20", "--raw", File("a.s8"), "--wav",
                 File("a.wav")}),
            0)
      << Output();
  ASSERT_EQ(Run({"decode", File("a.s8"), "--root", root.path().string()}), 0) << Output();
  const std::string fromRaw = Report();
  ASSERT_NE(fromRaw.find("packets decoded:   30"), std::string::npos) << fromRaw;
  ASSERT_EQ(Run({"decode", File("a.wav"), "--root", root.path().string()}), 0) << Output();
  EXPECT_EQ(Report(), fromRaw);
}

TEST_F(ZmeteoDecodeWav, InvertedSignalOnTheRightChannelDecodesWithChannelAndInvert) {
  ASSERT_EQ(Run({"simulate", "--seconds", "30", "--ebn0", "20", "--raw", File("a.s8"), "--wav",
                 File("a.wav")}),
            0)
      << Output();
  ASSERT_EQ(Run({"decode", File("a.s8"), "--root", root.path().string()}), 0) << Output();
  const std::string fromRaw = Report();
  // Left silent, right inverted: -s - 1 reads back as -s for every s but
  // the lowest, which inverts to the highest.
  std::string wav = ReadFileBytes(root.path() / "a.wav");
  ASSERT_GT(wav.size(), 44u);
  // Skips the 44-byte header and reads each 4-byte frame as a left and a right 16-bit
  // little-endian sample. For example, v = 100 becomes -101, stored on the right as 0x9B, 0xFF.
  for (std::size_t at = 44; at + 4 <= wav.size(); at += 4) {
    const auto v = static_cast<std::int16_t>(static_cast<std::uint8_t>(wav[at]) |
                                             static_cast<std::uint8_t>(wav[at + 1]) << 8);
    const auto inv = static_cast<std::uint16_t>(static_cast<std::int16_t>(-v - 1));
    wav[at] = wav[at + 1] = 0;
    wav[at + 2] = static_cast<char>(inv & 0xFF);
    wav[at + 3] = static_cast<char>(inv >> 8);
  }
  WriteFileBytes(root.path() / "inv.wav", wav);
  ASSERT_EQ(Run({"decode", File("inv.wav"), "--root", root.path().string(), "--channel", "1",
                 "--invert"}),
            0)
      << Output();
  EXPECT_EQ(Report(), fromRaw);
  // Without --channel 1 the silent left channel is decoded, which finds no sonde.
  EXPECT_EQ(Run({"decode", File("inv.wav"), "--root", root.path().string()}), 1)
      << "the silent left channel holds no sonde";
  // A file with two channels has no channel 2, so decode fails with status 1 and names the missing
  // channel.
  EXPECT_EQ(Run({"decode", File("inv.wav"), "--channel", "2"}), 1);
  EXPECT_NE(Output().find("no channel 2"), std::string::npos) << Output();
  // --invert on a raw-sample input is a usage error, status 2.
  EXPECT_EQ(Run({"decode", File("a.s8"), "--invert"}), 2);
  EXPECT_NE(Output().find("take a .wav input"), std::string::npos) << Output();
}

TEST_F(ZmeteoDecodeWav, ADamagedWavFileIsRefusedWithItsReason) {
  ASSERT_EQ(Run({"simulate", "--seconds", "2", "--wav", File("good.wav")}), 0) << Output();
  const std::string good = ReadFileBytes(root.path() / "good.wav");
  ASSERT_GT(good.size(), 44u);
  std::string notPcm = good;
  // Byte 20 of a WAV header is the audio format field. Setting it to 3 (floating point) makes the
  // file no longer PCM.
  notPcm[20] = 3;
  struct TCase {
    const char* name;
    std::string bytes;
    const char* says;
  };
  // Each damaged file is paired with the words its error must contain. The cut file keeps only its
  // first 1000 bytes, so its data runs past the end.
  const TCase cases[] = {
      {"text.wav", "not a sound file at all", "not a WAV file"},
      {"float.wav", notPcm, "not PCM"},
      {"cut.wav", good.substr(0, 1000), "runs past the end of the file"},
  };
  for (const TCase& c : cases) {
    WriteFileBytes(root.path() / c.name, c.bytes);
    EXPECT_EQ(Run({"decode", File(c.name), "--root", root.path().string()}), 1) << c.name;
    EXPECT_NE(Output().find(c.says), std::string::npos) << c.name << ": " << Output();
  }
}

}  // namespace
