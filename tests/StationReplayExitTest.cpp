// SPDX-License-Identifier: GPL-3.0-or-later
// The station program replaying a recording headless ends honestly: with
// "-exitonend" a replay that gives no saved flight ends with status 1 and
// its reason in one line (no launch, a flight that cannot be saved, a file
// size limit, a sonde type that cannot decode the recording), and a stop
// signal while the sonde is in the air keeps the flight: it is completed,
// filed in the archive and saved beside the recording, and zmeteo reads it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/tests/TestSupport.h"
#include "sondesim/SondeSimRecording.h"
#include "sondesim/SondeSimulator.h"
#include "tests/ProcessRunner.h"

namespace fs = std::filesystem;

namespace {
using namespace std::chrono_literals;
constexpr auto kRunTimeout = 120s;
constexpr int kFlightSeconds = 120;
constexpr int kShortSeconds = 5;  // fewer packets than a launch needs
// Packets the flight keeps from before the launch (the launch needs them).
constexpr int kPacketsBeforeLaunch = 6;
constexpr const char* kFileSizeLimiter = "/usr/bin/prlimit";
constexpr int kFileSizeLimitBytes = 20000;  // well below the flight file

void WriteRecording(const fs::path& file, int seconds) {
  TSondeSimParams p;
  p.seconds = seconds;
  p.channel.ebn0Db = 20;
  const TSondeSimResult sim = SimulateSonde(p);
  TSondeRecordingWriter w;
  ASSERT_EQ(w.Open(file, p, kDefaultSimDate), "");
  const std::size_t block = TSondeRecordingWriter::kBlockSamples;
  for (std::size_t at = 0; at < sim.samples.size(); at += block) {
    const std::size_t n = std::min(block, sim.samples.size() - at);
    ASSERT_EQ(w.Append({sim.samples.data() + at, n}), "");
  }
  ASSERT_EQ(w.Commit(), "");
}

// A station folder with a geoid grid of zeros (a sparse file), so that the
// station has a height and the launch can be detected.
fs::path MakeStation(const fs::path& dir) {
  fs::create_directories(dir / "zmetsysdata");
  const int fd =
      ::open((dir / "zmetsysdata" / "egm2008wgs84.dat").c_str(), O_CREAT | O_WRONLY, 0644);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::ftruncate(fd, off_t{4321} * 34568), 0);
  ::close(fd);
  return dir;
}

// The lines a run wrote (stdout and stderr together), without Qt's notes.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (line.rfind("QStandardPaths:", 0) != 0) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

std::vector<fs::path> FilesNamed(const fs::path& dir, const std::string& tail) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (name.size() >= tail.size() &&
        name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
      files.push_back(e.path());
  }
  return files;
}

// "dd.mm.yyyy hh:nn:ss" of zmeteo info, as seconds of the day (same day).
int SecondsOfDay(const std::string& info, const std::string& key) {
  const std::size_t at = info.find(key + ": ");
  if (at == std::string::npos) return -1;
  int d, mo, y, h, mi, s;
  if (std::sscanf(info.c_str() + at + key.size() + 2, "%d.%d.%d %d:%d:%d", &d, &mo, &y, &h, &mi,
                  &s) != 6)
    return -1;
  return h * 3600 + mi * 60 + s;
}

class StationReplayExit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new TempStationRoot;
    WriteRecording(Flight(), kFlightSeconds);
    WriteRecording(Short(), kShortSeconds);
  }
  static void TearDownTestSuite() { delete dir; }
  static fs::path Flight() { return dir->path() / "flight.zmsl"; }
  static fs::path Short() { return dir->path() / "short.zmsl"; }

  // A copy of a recording in this test's folder, so that what is saved
  // beside it belongs to this test.
  fs::path CopyOf(const fs::path& recording) {
    const fs::path copy = root.path() / recording.filename();
    fs::copy_file(recording, copy, fs::copy_options::overwrite_existing);
    return copy;
  }
  std::vector<std::string> StationArgs(const fs::path& station, const fs::path& recording,
                                       std::vector<std::string> extra) {
    std::vector<std::string> a{"-root",     station.string(), "-nogui",
                               "-nosplash", "-replay",        recording.string()};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
  fs::path Out() const { return root.path() / "out.txt"; }
  std::string Output() const { return ReadFileBytes(Out()); }

  static TempStationRoot* dir;
  TempStationRoot root;
};
TempStationRoot* StationReplayExit::dir = nullptr;

}  // namespace

TEST_F(StationReplayExit, ReplayWithoutASavedFlightEndsWithStatus1AndItsReason) {
  const struct {
    const char* label;
    bool shortRecording;
    std::vector<std::string> extra;
    std::function<void(const fs::path& flightFile)> prepare;
    bool limitFileSize;
    int code;
    std::vector<std::string> reasons;  // one line each, in order
    bool flightSaved;
  } cases[] = {
      {"a flight", false, {"-decoderK7-Neo"}, {}, false, 0, {}, true},
      {"no launch", true, {"-decoderK7-Neo"}, {}, false, 1, {"no launch detected"}, true},
      {"the network sonde of a new station",
       false,
       {},
       {},
       false,
       1,
       {"the sonde type is the network sonde"},
       false},
      {"flight file cannot be written",
       false,
       {"-decoderK7-Neo"},
       [](const fs::path& f) { fs::create_directories(f); },
       false,
       1,
       {"flight not saved: "},
       false},
      {"file size limit",
       false,
       {"-decoderK7-Neo"},
       {},
       true,
       1,
       {"flight not saved: ", "the flight could not be filed in the archive"},
       false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.limitFileSize && ::access(kFileSizeLimiter, X_OK) != 0) {
      ADD_FAILURE() << "no " << kFileSizeLimiter << " to limit the file size";
      continue;
    }
    const fs::path station = MakeStation(root.path() / ("station" + std::to_string(++n)));
    const fs::path recording = CopyOf(c.shortRecording ? Short() : Flight());
    const fs::path flightFile = fs::path(recording).replace_extension(".zmdf");
    fs::remove_all(flightFile);
    if (c.prepare) c.prepare(flightFile);
    std::vector<std::string> args =
        StationArgs(station, recording, {"-replayspeed", "0", "-exitonend"});
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    fs::path program = BuiltProgram("ZaldekMeteo");
    if (c.limitFileSize) {
      args.insert(args.begin(),
                  {"--fsize=" + std::to_string(kFileSizeLimitBytes), "--", program.string()});
      program = kFileSizeLimiter;
    }
    ChildProcess p(program, args, Out());
    auto r = p.Wait(kRunTimeout);
    ASSERT_TRUE(r.has_value());
    ASSERT_TRUE(r->exited) << "ended by signal " << r->code;
    EXPECT_EQ(r->code, c.code);
    const std::vector<std::string> lines = Lines(Output());
    ASSERT_EQ(lines.size(), c.reasons.size()) << Output();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].rfind("ZaldekMeteo: ", 0), 0u) << lines[i];
      EXPECT_NE(lines[i].find(c.reasons[i]), std::string::npos) << lines[i];
    }
    EXPECT_EQ(fs::is_regular_file(flightFile), c.flightSaved);
    // A write cut short leaves no temporary file behind.
    EXPECT_TRUE(FilesNamed(root.path(), ".tmp").empty());
    if (std::string(c.label) == "the network sonde of a new station") {
      EXPECT_NE(lines[0].find("-decoderK7-Neo"), std::string::npos) << lines[0];
      EXPECT_NE(lines[0].find("option \"decoder\""), std::string::npos) << lines[0];
    }
  }
}

TEST_F(StationReplayExit, StopSignalDuringTheFlightFilesTheFlightCollectedSoFar) {
  const fs::path station = MakeStation(root.path() / "station");
  const fs::path recording = CopyOf(Flight());
  const fs::path flightFile = fs::path(recording).replace_extension(".zmdf");
  ChildProcess p(BuiltProgram("ZaldekMeteo"),
                 StationArgs(station, recording, {"-decoderK7-Neo", "-replayspeed", "20"}), Out());
  auto log = [&] { return ReadUtf16File(station / "zmetsysdata" / "zm_work.log"); };
  ASSERT_TRUE(WaitFor(
      [&] { return log().find("State changed: Prepare->fly") != std::string::npos; }, kRunTimeout))
      << log();
  p.Signal(SIGTERM);
  auto r = p.Wait(kRunTimeout);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->exited);
  EXPECT_EQ(r->code, 0) << Output();
  EXPECT_NE(log().find("Stopped during the flight: the flight is completed and filed"),
            std::string::npos);
  EXPECT_NE(log().find("Flight saved: " + flightFile.string()), std::string::npos);

  // Filed in the archive and saved beside the recording: the same flight,
  // with the seconds received up to the stop.
  const std::vector<fs::path> archived = FilesNamed(station / "archivefly", ".zmdf");
  ASSERT_EQ(archived.size(), 1u);
  for (const fs::path& f : {flightFile, archived[0]}) {
    SCOPED_TRACE(f.string());
    ChildProcess info(BuiltProgram("zmeteo"), {"info", f.string()}, root.path() / "info.txt");
    auto ri = info.Wait(kRunTimeout);
    ASSERT_TRUE(ri && ri->exited);
    EXPECT_EQ(ri->code, 0);
    const std::string text = ReadFileBytes(root.path() / "info.txt");
    int packets = -1;
    const std::size_t at = text.find("packets: ");
    ASSERT_NE(at, std::string::npos) << text;
    packets = std::stoi(text.substr(at + 9));
    EXPECT_GE(packets, kPacketsBeforeLaunch);
    EXPECT_LT(packets, kFlightSeconds - 10);  // stopped well before the end
    const int start = SecondsOfDay(text, "start"), stop = SecondsOfDay(text, "stop");
    ASSERT_GE(start, 0) << text;
    ASSERT_GE(stop, start) << text;
    // One packet a second from the launch to the stop (a few may be lost).
    EXPECT_NEAR(stop - start, packets - kPacketsBeforeLaunch, 3) << text;
  }
}
