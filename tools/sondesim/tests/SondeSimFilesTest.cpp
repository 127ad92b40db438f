// SPDX-License-Identifier: GPL-3.0-or-later
// Writers and readers of the simulator's files, and the program itself.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "SondeSimFiles.h"
#include "TestSupport.h"

namespace {

std::vector<std::int8_t> AllValues() {
  std::vector<std::int8_t> v;
  for (int i = -128; i <= 127; ++i) v.push_back(static_cast<std::int8_t>(i));
  return v;
}

TEST(SondeSimFiles, RawAndWavRoundTrip) {
  TempStationRoot root;
  const auto samples = AllValues();
  std::vector<std::int8_t> back;
  ASSERT_EQ(WriteRawSamples(root.path() / "s.raw", samples), "");
  ASSERT_EQ(ReadRawSamples(root.path() / "s.raw", back), "");
  EXPECT_EQ(back, samples);

  ASSERT_EQ(WriteWavSamples(root.path() / "s.wav", samples), "");
  const std::string wav = ReadFileBytes(root.path() / "s.wav");
  ASSERT_EQ(wav.size(), 44 + samples.size() * 4);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  std::uint32_t rate = 0;
  for (int channel : {0, 1}) {
    back.clear();
    ASSERT_EQ(ReadWavSamples(root.path() / "s.wav", channel, back, rate), "");
    EXPECT_EQ(rate, 48000u);
    EXPECT_EQ(back, samples);
  }
  EXPECT_FALSE(std::filesystem::exists(root.path() / "s.wav.tmp"));
}

TEST(SondeSimFiles, BadWavFilesAreRefusedWithAReason) {
  TempStationRoot root;
  ASSERT_EQ(WriteWavSamples(root.path() / "good.wav", AllValues()), "");
  const std::string good = ReadFileBytes(root.path() / "good.wav");
  struct TCase {
    const char* name;
    std::string bytes;
    int channel;
  };
  std::string notPcm = good;
  notPcm[20] = 3;
  std::string eightBit = good;
  eightBit[34] = 8;
  std::string longChunk = good;
  longChunk[40] = '\xFF';
  longChunk[41] = '\xFF';
  std::string noData = good.substr(0, 36);
  const TCase cases[] = {
      {"empty", "", 0},
      {"not RIFF", "RIFX" + good.substr(4), 0},
      {"not PCM", notPcm, 0},
      {"8-bit", eightBit, 0},
      {"data past the end", longChunk, 0},
      {"no data chunk", noData, 0},
      {"truncated header", good.substr(0, 30), 0},
      {"missing channel", good, 2},
      {"negative channel", good, -1},
  };
  for (const TCase& c : cases) {
    WriteFileBytes(root.path() / "bad.wav", c.bytes);
    std::vector<std::int8_t> out;
    std::uint32_t rate = 0;
    EXPECT_NE(ReadWavSamples(root.path() / "bad.wav", c.channel, out, rate), "") << c.name;
  }
  std::vector<std::int8_t> out;
  std::uint32_t rate = 0;
  EXPECT_NE(ReadWavSamples(root.path() / "missing.wav", 0, out, rate), "");
  EXPECT_NE(ReadRawSamples(root.path() / "missing.raw", out), "");
}

TEST(SondeSimFiles, TruthTableRoundTripAndBadTables) {
  TempStationRoot root;
  TSondeSimParams p;
  p.seconds = 3;
  const TSondeSimResult r = SimulateSonde(p);
  ASSERT_EQ(WriteTruthCsv(root.path() / "t.csv", p.sondeType, r.truth), "");
  TSondeType type{};
  std::vector<TSondeTruthRow> back;
  ASSERT_EQ(ReadTruthCsv(root.path() / "t.csv", type, back), "");
  EXPECT_EQ(type, p.sondeType);
  ASSERT_EQ(back.size(), r.truth.size());
  for (std::size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].second, r.truth[i].second);
    EXPECT_EQ(back[i].reportedTime, r.truth[i].reportedTime);
    EXPECT_EQ(back[i].firstSample, r.truth[i].firstSample);
    EXPECT_EQ(back[i].ecefCm[2], r.truth[i].ecefCm[2]);
    EXPECT_EQ(back[i].velocityCms[0], r.truth[i].velocityCms[0]);
    EXPECT_EQ(back[i].latitude, r.truth[i].latitude);  // shortest exact form
    EXPECT_EQ(back[i].temperature, r.truth[i].temperature);
    EXPECT_EQ(back[i].tempR, r.truth[i].tempR);
    EXPECT_EQ(back[i].uout, r.truth[i].uout);
  }
  const std::string text = ReadFileBytes(root.path() / "t.csv");
  EXPECT_EQ(text.find(';'), std::string::npos);
  const std::string header = std::string(kTruthCsvHeader) + "\n";
  const std::string row =
      text.substr(header.size(), text.find('\n', header.size()) - header.size());
  struct TCase {
    const char* name;
    std::string bytes;
  };
  const TCase cases[] = {
      {"empty", ""},
      {"other header", "a,b,c\n" + row + "\n"},
      {"header only", header},
      {"missing column", header + row.substr(0, row.rfind(',')) + "\n"},
      {"decimal comma",
       header + "1,0,41400,41400,24000,5,1,2,3,4,5,6,55,1,37,2,150,15,80,12,5,40000\n"},
      {"text in a number",
       header + "1,x,41400,41400,24000,5,1,2,3,4,5,6,55.1,37.2,150,15,80,12.5,40000\n"},
      {"uout too large",
       header + "1,0,41400,41400,24000,5,1,2,3,4,5,6,55.1,37.2,150,15,80,12.5,70000\n"},
      {"unknown type",
       header + "3,0,41400,41400,24000,5,1,2,3,4,5,6,55.1,37.2,150,15,80,12.5,40000\n"},
      {"type changes", header + row + "\n" +
                           "2,0,41400,41400,24000,5,1,2,3,4,5,6,55.1,37.2,150,15,80,12.5,40000\n"},
  };
  for (const TCase& c : cases) {
    WriteFileBytes(root.path() / "bad.csv", c.bytes);
    std::vector<TSondeTruthRow> rows;
    EXPECT_NE(ReadTruthCsv(root.path() / "bad.csv", type, rows), "") << c.name;
  }
}

TEST(SondeSimProgram, WritesTheFilesAndRefusesBadArguments) {
  TempStationRoot root;
  const std::string prog = std::string(ZM_TEST_BIN_DIR) + "/sondesim";
  const std::string dir = root.path().string();
  const std::string ok = prog + " --type 2 --seconds 3 --ebn0 15 --drift 0.001 --dropout 1:0.2" +
                         " --raw " + dir + "/a.raw --wav " + dir + "/a.wav --truth " + dir +
                         "/a.csv > " + dir + "/out.txt 2>&1";
  ASSERT_EQ(std::system(ok.c_str()), 0) << ReadFileBytes(root.path() / "out.txt");
  std::vector<std::int8_t> raw;
  std::vector<std::int8_t> wav;
  std::uint32_t rate = 0;
  ASSERT_EQ(ReadRawSamples(root.path() / "a.raw", raw), "");
  ASSERT_EQ(ReadWavSamples(root.path() / "a.wav", 1, wav, rate), "");
  EXPECT_EQ(raw, wav);
  TSondeType type{};
  std::vector<TSondeTruthRow> truth;
  ASSERT_EQ(ReadTruthCsv(root.path() / "a.csv", type, truth), "");
  EXPECT_EQ(type, ddtTZKK7_NV08C);
  EXPECT_EQ(truth.size(), 3u);

  for (const char* bad :
       {"--type 3 --raw x", "--seconds abc --raw x", "--seconds 5", "--bogus 1 --raw x",
        "--clip -1 --raw x", "--start 25:00:00 --raw x", "--raw"}) {
    const std::string cmd = prog + " " + bad + " > " + dir + "/err.txt 2>&1";
    const int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 2) << bad;
  }
}

}  // namespace
