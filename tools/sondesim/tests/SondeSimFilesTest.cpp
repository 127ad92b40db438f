// SPDX-License-Identifier: GPL-3.0-or-later
// Writers and readers of the simulator's files (the WAV files read back by
// the audio-file module's reader), and the program itself.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "audiofile/WavSampleReader.h"
#include "core/tests/TestSupport.h"
#include "sondesim/SondeSimFiles.h"
#include "sondesim/SondeSimRun.h"

namespace {

// All 256 values from -128 to 127, so a round trip also covers the two extremes and the sign bit
// of every byte.
std::vector<std::int8_t> AllValues() {
  std::vector<std::int8_t> v;
  for (int i = -128; i <= 127; ++i) v.push_back(static_cast<std::int8_t>(i));
  return v;
}

// A raw file must give back exactly what was written. The WAV file has a 44-byte header plus four
// bytes per sample: 44 + 256 × 4 = 1068 bytes here. Both channel 0 and channel 1 must read back
// the original samples at 48 000 Hz.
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
  // Successful writes leave no temporary files beside the results.
  EXPECT_EQ(TemporaryFilesIn(root.path()), std::vector<std::string>{});
  EXPECT_NE(ReadRawSamples(root.path() / "missing.raw", back), "");
}

// Open fails because the folder does not exist. Later Write and Commit calls on that writer must
// keep reporting an error instead of succeeding quietly.
TEST(SondeSimFiles, WritersLeaveNoFileBehindOnFailure) {
  TempStationRoot root;
  const std::vector<std::int8_t> samples = AllValues();
  // No such folder.
  TRawSampleWriter missing;
  EXPECT_NE(missing.Open(root.path() / "no" / "a.s8"), "");
  EXPECT_NE(missing.Write(samples), "");
  EXPECT_NE(missing.Commit(), "");

  // Given up before Commit: neither the file nor its temporary file stays.
  {
    TWavSampleWriter wav;
    ASSERT_EQ(wav.Open(root.path() / "gone.wav"), "");
    ASSERT_EQ(wav.Write(samples), "");
  }
  EXPECT_FALSE(std::filesystem::exists(root.path() / "gone.wav"));
  EXPECT_EQ(TemporaryFilesIn(root.path()), std::vector<std::string>{});

  // The name is taken by a folder once the file is begun: the rename fails
  // and is reported.
  TTruthCsvWriter truth;
  // A folder is created under the target name after Open. Commit's rename onto that name then
  // fails, and the temporary file must still be cleaned up.
  ASSERT_EQ(truth.Open(root.path() / "taken.csv", ddtTZKK7_Neo), "");
  std::filesystem::create_directories(root.path() / "taken.csv" / "x");
  EXPECT_NE(truth.Commit(), "");
  EXPECT_EQ(TemporaryFilesIn(root.path()), std::vector<std::string>{});

  // A pipe, a link to it or a folder is refused and left as it is.
  const auto pipe = root.path() / "pipe.s8";
  // A named pipe, a symbolic link to it, and the folder left by the previous step are each refused
  // at Open with "not a regular file". None of them is replaced, and no temporary file is left.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::filesystem::create_symlink(pipe, root.path() / "link.s8");
  for (const char* name : {"pipe.s8", "link.s8", "taken.csv"}) {
    TRawSampleWriter w;
    EXPECT_NE(w.Open(root.path() / name).find("not a regular file"), std::string::npos) << name;
    EXPECT_EQ(TemporaryFilesIn(root.path()), std::vector<std::string>{}) << name;
  }
  EXPECT_TRUE(std::filesystem::is_fifo(pipe));
  EXPECT_TRUE(std::filesystem::is_symlink(root.path() / "link.s8"));

  // Blocks add up to the same file as one write.
  TWavSampleWriter blocks;
  ASSERT_EQ(blocks.Open(root.path() / "blocks.wav"), "");
  // The 256 samples go in blocks of 100, 100 and 56; min trims the last block to the samples that
  // remain.
  for (std::size_t at = 0; at < samples.size(); at += 100) {
    const std::size_t n = std::min<std::size_t>(100, samples.size() - at);
    ASSERT_EQ(blocks.Write(std::span(samples).subspan(at, n)), "");
  }
  ASSERT_EQ(blocks.Commit(), "");
  ASSERT_EQ(WriteWavSamples(root.path() / "whole.wav", samples), "");
  // The block-written file must be byte-identical to the one-shot file, so the header's sizes
  // cannot depend on how the samples arrived.
  EXPECT_EQ(ReadFileBytes(root.path() / "blocks.wav"), ReadFileBytes(root.path() / "whole.wav"));
}

// A three-second run is written as a truth table and read back. The sonde type and the checked
// fields of every row must survive unchanged.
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
  // Columns are separated by commas, never semicolons.
  EXPECT_EQ(text.find(';'), std::string::npos);
  const std::string header = std::string(kTruthCsvHeader) + "\n";
  // The first data row is the text after the header line up to the next newline. The bad tables
  // below reuse it.
  const std::string row =
      text.substr(header.size(), text.find('\n', header.size()) - header.size());
  struct TCase {
    const char* name;
    std::string bytes;
  };
  // Each table breaks one rule. The decimal-comma row splits into 22 fields where the others have
  // 19; 70000 is above the uint16 limit of 65535 for uout; type 3 is not a known type; and a
  // type-2 row follows a row of the type the table began with.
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
  // type and rows are reused across cases; only the error text is checked, so each case must fail
  // on its own.
  for (const TCase& c : cases) {
    WriteFileBytes(root.path() / "bad.csv", c.bytes);
    std::vector<TSondeTruthRow> rows;
    EXPECT_NE(ReadTruthCsv(root.path() / "bad.csv", type, rows), "") << c.name;
  }
}

// Every failing run below must leave only directories in the root, with no output or temporary
// file.
TEST(SondeSimFiles, AFailedRunLeavesNoFile) {
  TempStationRoot root;
  TSondeSimOutputs out;
  out.raw = root.path() / "a.s8";
  out.wav = root.path() / "a.wav";
  out.truth = root.path() / "a.csv";
  out.recording = root.path() / "a.zmsl";
  // Six hours on a clock 9 % fast: more samples than a WAV header can count,
  // refused before any work.
  TSondeSimParams longest;
  // 21600 s × 48 000 samples/s × 1.09 is about 1.13 × 10⁹ samples, about 4.5 × 10⁹ bytes at four
  // bytes per sample. That is above what the 32-bit WAV size fields hold, although the parameters
  // themselves pass CheckSondeSimParams.
  longest.seconds = 6 * 3600;
  longest.channel.sampleRateDrift = 0.09;
  ASSERT_EQ(CheckSondeSimParams(longest), "");
  EXPECT_EQ(WriteSondeSimFiles(longest, out).error, "too many samples for WAV");
  // One name for two outputs.
  TSondeSimParams p;
  p.seconds = 1;
  // The WAV name reaches the raw file's name through "x/..", so two names that differ as text must
  // still be found to be one output.
  out.wav = root.path() / "x" / ".." / "a.s8";
  EXPECT_NE(WriteSondeSimFiles(p, out).error.find("is given for two outputs"), std::string::npos);
  // A file that cannot be created.
  out.wav.clear();
  out.recording = root.path() / "no-such-folder" / "a.zmsl";
  EXPECT_NE(WriteSondeSimFiles(p, out).error, "");
  for (const auto& entry : std::filesystem::directory_iterator(root.path())) {
    EXPECT_TRUE(entry.is_directory()) << entry.path();  // only zmetsysdata
  }
}

TEST(SondeSimProgram, WritesTheFilesAndRefusesBadArguments) {
  TempStationRoot root;
  // The installed sondesim binary is run through the shell. Its output goes to a file so a failure
  // can show it.
  const std::string prog = std::string(ZM_TEST_BIN_DIR) + "/sondesim";
  const std::string dir = root.path().string();
  const std::string ok = prog + " --type 2 --seconds 3 --ebn0 15 --drift 0.001 --dropout 1:0.2" +
                         " --raw " + dir + "/a.raw --wav " + dir + "/a.wav --truth " + dir +
                         "/a.csv > " + dir + "/out.txt 2>&1";
  // Type 2 is expected to give NV08C and three seconds three truth rows. The raw samples must
  // match channel 1 of the WAV file.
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

  // An unknown type, a non-number, no output, an unknown option, a negative clip, an impossible
  // time, and --raw without a value must each end with exit status 2.
  for (const char* bad :
       {"--type 3 --raw x", "--seconds abc --raw x", "--seconds 5", "--bogus 1 --raw x",
        "--clip -1 --raw x", "--start 25:00:00 --raw x", "--raw"}) {
    const std::string cmd = prog + " " + bad + " > " + dir + "/err.txt 2>&1";
    const int rc = std::system(cmd.c_str());
    // std::system returns a wait status, so it is decoded with WIFEXITED and WEXITSTATUS.
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 2) << bad;
  }
}

// Nonsense values are refused with exit status 2 and one line that names
// the allowed range; nothing is written.
TEST(SondeSimProgram, NonsenseValuesNameTheirRange) {
  TempStationRoot root;
  const std::string prog = std::string(ZM_TEST_BIN_DIR) + "/sondesim";
  const std::string dir = root.path().string();
  const std::string out = " --raw " + dir + "/x.raw";
  // old.raw holds "old", and link.csv points to it. Naming both must be caught as one file and
  // leave old.raw untouched, as checked at the end.
  WriteFileBytes(root.path() / "old.raw", "old");
  std::filesystem::create_symlink(root.path() / "old.raw", root.path() / "link.csv");
  const struct {
    std::string args;
    const char* says;
  } cases[] = {
      {"--station 91,0,0" + out, "latitude must be from -90 to 90 degrees"},
      {"--station 0,-181,0" + out, "longitude must be from -180 to 180 degrees"},
      {"--station 0,0,20000" + out, "height must be from -500 to 9000 m"},
      {"--burst -1" + out, "burst height must be above the station height and at most 60000 m"},
      {"--burst 1e9" + out, "at most 60000 m"},
      {"--ascent 1e9" + out, "ascent rate must be above 0 and at most 50 m/s"},
      {"--seed -1" + out, "--seed must be a whole number from 0 to 18446744073709551615"},
      {"--raw " + dir + "/old.raw --truth " + dir + "/link.csv", "is given for both"},
      {"--raw " + dir + "/y.raw --truth " + dir + "/./y.raw", "is given for both"},
      {"--clock-offset 1e300:5" + out, "--clock-offset S:OFF: S must be from 0 to 21600"},
      {"--clock-offset -1:5" + out, "S must be from 0 to 21600, not -1"},
      {"--dropout 1:-0.5" + out, "--dropout START:LEN: LEN must be at least 0, not -0.5"},
      {"--dropout 1" + out, "--dropout needs 2 numbers separated by ':'"},
      {"--start 25:00:00" + out, "--start must be a time of day HH:MM:SS"},
      {"--seconds 0" + out, "seconds must be in (0, 21600]"},
      {"--raw " + dir, "is a folder, not a file that can be written"},
  };
  // Each case must exit with 2 and print a message containing the expected phrase, on exactly one
  // line.
  for (const auto& c : cases) {
    const std::string cmd = prog + " " + c.args + " > " + dir + "/err.txt 2>&1";
    const int rc = std::system(cmd.c_str());
    const std::string err = ReadFileBytes(root.path() / "err.txt");
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 2) << c.args;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.args << ": " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  // No case may have created an output file or changed the existing one.
  EXPECT_FALSE(std::filesystem::exists(root.path() / "x.raw"));
  EXPECT_FALSE(std::filesystem::exists(root.path() / "y.raw"));
  EXPECT_EQ(ReadFileBytes(root.path() / "old.raw"), "old");
}

// A file-size limit makes the write fail with a reason and exit status 1,
// instead of the signal ending the program; no unfinished file is left.
TEST(SondeSimProgram, FileSizeLimitIsAFailureNotASignal) {
  TempStationRoot root;
  const std::string prog = std::string(ZM_TEST_BIN_DIR) + "/sondesim";
  const std::string dir = root.path().string();
  // The shell's file-size limit is set below the size of ten seconds of raw samples. Writing past
  // it would raise SIGXFSZ, which by default ends the process; the program must instead fail with
  // exit status 1.
  const std::string cmd =
      "ulimit -f 64; " + prog + " --seconds 10 --raw " + dir + "/x.raw > " + dir + "/err.txt 2>&1";
  const int rc = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 1) << rc;
  EXPECT_NE(ReadFileBytes(root.path() / "err.txt").find("cannot write"), std::string::npos);
  // Only err.txt and directories may remain; the partly written raw file and its temporary file
  // must be gone.
  for (const auto& entry : std::filesystem::directory_iterator(root.path())) {
    EXPECT_TRUE(entry.is_directory() || entry.path().filename() == "err.txt") << entry.path();
  }
}

}  // namespace
