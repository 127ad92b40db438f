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
constexpr auto kRunTimeout = 300s;

class ZmeteoDecodeWav : public ::testing::Test {
 protected:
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
    while (std::getline(in, line)) {
      if (line.rfind("zmeteo:", 0) != 0 && line.rfind("decoding:", 0) != 0) report += line + "\n";
    }
    return report;
  }
  std::string File(const char* name) { return (root.path() / name).string(); }
  TempStationRoot root;
};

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

TEST_F(ZmeteoDecodeWav, ADamagedWavFileIsRefusedWithItsReason) {
  ASSERT_EQ(Run({"simulate", "--seconds", "2", "--wav", File("good.wav")}), 0) << Output();
  const std::string good = ReadFileBytes(root.path() / "good.wav");
  ASSERT_GT(good.size(), 44u);
  std::string notPcm = good;
  notPcm[20] = 3;
  struct TCase {
    const char* name;
    std::string bytes;
    const char* says;
  };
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
