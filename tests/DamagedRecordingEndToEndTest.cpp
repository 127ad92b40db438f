// SPDX-License-Identifier: GPL-3.0-or-later
// A damaged stretch of a recording loses only that stretch. A simulated
// 2-minute sounding is damaged one way at a time, as disks and copies damage
// files: one flipped bit in one record header (every record in turn), a
// zeroed 4 KiB sector at 20 places, a huge length at 5 records, a time 24.8
// days ahead at 5 records.
//  - The replay (the real logger into the real hardware controller, on the
//    replay's injected clock) hands on every intact record's telemetry, in
//    order, and nothing that was not recorded; at speed 50 it ends within
//    twice the time the sound recording takes.
//  - zmeteo decode and the station program's replay decode every second of
//    the flight whose samples were not damaged, and say what was skipped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "HardwareLayerCore/HardwareController.h"
#include "core/GlobalVars.h"
#include "core/ReadOnlyFileStream.h"
#include "core/tests/TestSupport.h"
#include "files/FlightFile.h"
#include "flight/MeteoDataRecords.h"
#include "recording/WorkLogIndex.h"
#include "recording/WorkLogger.h"
#include "sondesim/SondeSimFiles.h"
#include "sondesim/SondeSimRun.h"
#include "tests/ProcessRunner.h"

namespace fs = std::filesystem;

namespace {
using namespace std::chrono_literals;
constexpr auto kRunTimeout = 120s;
constexpr double kFlightSeconds = 120;
constexpr double kReplaySpeed = 50;
constexpr uint32_t kFarAhead = 0x80000000u;  // one flipped high bit of a time: 24.8 days
constexpr std::size_t kSector = 4096;
constexpr int kZeroedSectors = 20;
constexpr int kHugeLengths = 5;
constexpr int kFarTimes = 5;
// A frame of the second before or after a damaged stretch may reach into it.
constexpr int64_t kFrameMargin = 24000;  // samples, half a second
// The collector keeps the 6 packets before the launch; a damaged second
// before it may move the launch by a second and that window with it.
constexpr std::size_t kLaunchWindow = 8;
// Records damaged by header flips whose flight is decoded as well.
constexpr std::size_t kDecodedFlipEvery = 50;

uint64_t Digest(const int8_t* p, std::size_t n) {
  return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(p), n));
}

// One telemetry record as the replay hands it on.
struct Block {
  std::size_t size = 0;
  uint64_t hash = 0;
  bool operator==(const Block&) const = default;
};

// The sound recording, written once for all tests.
struct Sound {
  fs::path dir;
  std::string bytes;
  std::vector<TSimulRecord> records;  // every record, in file order
  std::vector<int> telemetryOrdinal;  // per record: its place among the telemetry ones, or -1
  std::vector<Block> telemetry;       // in order
  std::vector<int64_t> firstSample;   // per telemetry record
  std::vector<TSondeTruthRow> truth;
};
Sound* sound = nullptr;

// A damaged copy of the sound recording and which records it left intact.
struct Damaged {
  std::string name;
  std::string bytes;
  std::vector<bool> intact;  // per record of the sound recording
  bool timeOnly = false;     // only a time field was damaged
  bool skipped = false;      // the index must skip a stretch of it
};

Damaged Copy(const std::string& name) {
  return {name, sound->bytes, std::vector<bool>(sound->records.size(), true)};
}

// Marks the records whose bytes meet [from, to) as damaged.
void Spoil(Damaged& d, int64_t from, int64_t to) {
  for (std::size_t k = 0; k < sound->records.size(); ++k) {
    const TSimulRecord& r = sound->records[k];
    const int64_t end = r.offset + static_cast<int64_t>(kWorkLogHeaderSize) + r.hdr.zipLen;
    if (r.offset < to && from < end) d.intact[k] = false;
  }
}

Damaged FlipHeaderBit(std::size_t k) {
  const int bit = static_cast<int>(k % (kWorkLogHeaderSize * 8));
  Damaged d = Copy("bit " + std::to_string(bit) + " of header " + std::to_string(k));
  const int64_t at = sound->records[k].offset + bit / 8;
  d.bytes[static_cast<std::size_t>(at)] ^= static_cast<char>(1 << (bit % 8));
  Spoil(d, at, at + 1);
  return d;
}

Damaged ZeroSector(int i) {
  const std::size_t sectors = sound->bytes.size() / kSector;
  const std::size_t at =
      (sectors * static_cast<std::size_t>(2 * i + 1) / (2 * kZeroedSectors)) * kSector;
  Damaged d = Copy("sector at " + std::to_string(at));
  std::fill_n(d.bytes.begin() + static_cast<std::ptrdiff_t>(at), kSector, '\0');
  Spoil(d, static_cast<int64_t>(at), static_cast<int64_t>(at + kSector));
  d.skipped = true;
  return d;
}

// The records damaged by lengths and times: spread over the telemetry.
std::size_t SpreadRecord(int i, int count) {
  return 2 + (sound->records.size() - 3) * static_cast<std::size_t>(2 * i + 1) /
                 static_cast<std::size_t>(2 * count);
}

Damaged HugeZipLen(int i) {
  const std::size_t k = SpreadRecord(i, kHugeLengths);
  // Within the index's limit, past the end of the file, and far beyond both.
  const int32_t lengths[] = {0x000FFFF0, 0x00080000, 0x7FFFFFF0, 0x00040001, 0x000F0000};
  Damaged d = Copy("zipLen " + std::to_string(lengths[i]) + " at record " + std::to_string(k));
  TWorkerLogRecordHeader h = sound->records[k].hdr;
  h.zipLen = lengths[i];
  std::vector<uint8_t> raw;
  WriteRecordHeader(h, raw);
  const auto at = static_cast<std::size_t>(sound->records[k].offset);
  std::copy(raw.begin(), raw.end(), d.bytes.begin() + static_cast<std::ptrdiff_t>(at));
  Spoil(d, static_cast<int64_t>(at), static_cast<int64_t>(at + raw.size()));
  d.skipped = true;
  return d;
}

Damaged FarTime(int i) {
  const std::size_t k = SpreadRecord(i, kFarTimes);
  Damaged d = Copy("time 24.8 days ahead at record " + std::to_string(k));
  TWorkerLogRecordHeader h = sound->records[k].hdr;
  h.time += kFarAhead;
  std::vector<uint8_t> raw;
  WriteRecordHeader(h, raw);
  const auto at = static_cast<std::size_t>(sound->records[k].offset);
  std::copy(raw.begin(), raw.end(), d.bytes.begin() + static_cast<std::ptrdiff_t>(at));
  d.timeOnly = true;  // its samples are intact
  return d;
}

class DamagedRecording : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto s = std::make_unique<Sound>();
    s->dir = fs::temp_directory_path() / ("zmdamage-" + std::to_string(::getpid()));
    fs::create_directories(s->dir);
    TSondeSimParams p;
    p.seconds = kFlightSeconds;
    TSondeSimOutputs out;
    out.recording = s->dir / "sound.zmsl";
    out.truth = s->dir / "truth.csv";
    const TSondeSimOutcome o = WriteSondeSimFiles(p, out);
    ASSERT_EQ(o.error, "");
    TSondeType type;
    ASSERT_EQ(ReadTruthCsv(out.truth, type, s->truth), "");
    s->bytes = ReadFileBytes(out.recording);
    TCachedFileStream stream(out.recording, 0);
    TWorkLogIndexResult index = BuildWorkLogIndex(stream);
    ASSERT_TRUE(index.Damage.empty());
    s->records = index.Records;
    int64_t samples = 0;
    for (const TSimulRecord& r : s->records) {
      const bool telemetry = r.hdr.wlType == wl_HAL_TELEMETRY;
      s->telemetryOrdinal.push_back(telemetry ? static_cast<int>(s->telemetry.size()) : -1);
      if (!telemetry) continue;
      std::vector<uint8_t> payload;
      std::string error;
      ASSERT_TRUE(ReadWorkLogPayload(stream, r, kSimDataBufSize, payload, error)) << error;
      s->telemetry.push_back(
          {payload.size(),
           Digest(reinterpret_cast<const int8_t*>(payload.data()), payload.size())});
      s->firstSample.push_back(samples);
      samples += static_cast<int64_t>(payload.size());
    }
    sound = s.release();
  }
  static void TearDownTestSuite() {
    if (!sound) return;
    std::error_code ec;
    fs::remove_all(sound->dir, ec);
    delete sound;
    sound = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(sound, nullptr);
    isSimulating = false;
  }
  void TearDown() override { isSimulating = false; }

  struct Replayed {
    std::vector<Block> telemetry;
    uint64_t endMs = 0;  // on the replay's clock
    bool finished = false;
  };
  // The file replayed at speed on the replay's injected clock, which jumps
  // ahead by every wait the simulator asks for.
  Replayed Replay(const fs::path& file, double speed) {
    Replayed out;
    uint64_t now = 0;
    TWorkLogger log([&now] { return now; });
    THardwareController hw("");
    log.SetReplayTarget(&hw);
    hw.SetOnTelemetryReceived([&out](const int8_t* b, int32_t n) {
      out.telemetry.push_back(
          {static_cast<std::size_t>(n), Digest(b, static_cast<std::size_t>(n))});
    });
    log.SetSimSpeed(speed);
    log.SelectSimulatorFile(file.string());
    for (std::size_t round = 0; round < 4 * sound->records.size() + 100; ++round) {
      const int64_t wait = log.SimulateStep(now);
      if (wait < 0) {
        out.finished = true;
        break;
      }
      now += static_cast<uint64_t>(wait);
    }
    out.endMs = now;
    log.SelectSimulatorFile("");
    return out;
  }

  // Every intact record's telemetry handed on, in order, and nothing else
  // than what was recorded.
  void CheckReplay(const Damaged& d, uint64_t soundEndMs) {
    SCOPED_TRACE(d.name);
    WriteFileBytes(root.path() / "d.zmsl", d.bytes);
    const Replayed r = Replay(root.path() / "d.zmsl", kReplaySpeed);
    ASSERT_TRUE(r.finished);
    EXPECT_LE(r.endMs, 2 * soundEndMs);
    std::size_t k = 0;  // the record of the sound file the next block may be
    for (const Block& b : r.telemetry) {
      while (k < sound->records.size() &&
             (sound->telemetryOrdinal[k] < 0 ||
              !(sound->telemetry[static_cast<std::size_t>(sound->telemetryOrdinal[k])] == b))) {
        if (sound->telemetryOrdinal[k] >= 0) {
          EXPECT_FALSE(d.intact[k]) << "intact record " << k << " was not handed on";
        }
        ++k;
      }
      ASSERT_LT(k, sound->records.size()) << "a block that was never recorded was handed on";
      ++k;
    }
    for (; k < sound->records.size(); ++k) {
      if (sound->telemetryOrdinal[k] >= 0) {
        EXPECT_FALSE(d.intact[k]) << "record " << k;
      }
    }
  }

  TempStationRoot root;
};

// The sound recording's own replay: every block, in its own time.
TEST_F(DamagedRecording, TheSoundRecordingReplaysWhole) {
  const Replayed clean = Replay(sound->dir / "sound.zmsl", kReplaySpeed);
  ASSERT_TRUE(clean.finished);
  EXPECT_EQ(clean.telemetry, sound->telemetry);
  EXPECT_NEAR(static_cast<double>(clean.endMs),
              static_cast<double>(sound->records.back().hdr.time) / kReplaySpeed, 2.0);
}

TEST_F(DamagedRecording, SectorsLengthsAndTimes) {
  const uint64_t normal = Replay(sound->dir / "sound.zmsl", kReplaySpeed).endMs;
  for (int i = 0; i < kZeroedSectors; ++i) CheckReplay(ZeroSector(i), normal);
  for (int i = 0; i < kHugeLengths; ++i) CheckReplay(HugeZipLen(i), normal);
  for (int i = 0; i < kFarTimes; ++i) CheckReplay(FarTime(i), normal);
}

// Every record's header with one bit flipped, in shards that run side by
// side: record k gets bit k mod 136, so every bit of a header is flipped
// at about nine records.
class DamagedRecordingHeaders : public DamagedRecording,
                                public ::testing::WithParamInterface<int> {};
constexpr int kHeaderShards = 4;

TEST_P(DamagedRecordingHeaders, EveryHeaderWithABitFlipped) {
  const uint64_t normal = Replay(sound->dir / "sound.zmsl", kReplaySpeed).endMs;
  const std::size_t n = sound->records.size();
  const auto shard = static_cast<std::size_t>(GetParam());
  for (std::size_t k = n * shard / kHeaderShards; k < n * (shard + 1) / kHeaderShards; ++k) {
    CheckReplay(FlipHeaderBit(k), normal);
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, DamagedRecordingHeaders, ::testing::Range(0, kHeaderShards));

// ---- the decoded flight --------------------------------------------------------

class DamagedRecordingDecode : public DamagedRecording {
 protected:
  int Run(const std::string& program, const std::vector<std::string>& args) {
    ChildProcess p(BuiltProgram(program), args, root.path() / (program + ".out"));
    auto r = p.Wait(kRunTimeout);
    if (!r || !r->exited) return -1;
    return r->code;
  }
  std::string Output(const std::string& program) {
    return ReadFileBytes(root.path() / (program + ".out"));
  }
  // The flight's packets by the second the sonde reported.
  std::map<long, zpUniPacket> Seconds(const fs::path& flightFile) {
    TMeteoDataRecords flight;
    std::string error;
    std::map<long, zpUniPacket> out;
    EXPECT_TRUE(FileImportMDRfromZMDF(flight, flightFile.string(), false, &error)) << error;
    for (int i = 0; i < flight.Count(); ++i) {
      const zpUniPacket p = flight.Data[static_cast<std::size_t>(i)];
      out[std::lround(p.SRC.SpecTime)] = p;
    }
    return out;
  }
  // The seconds some of whose samples were in a damaged record.
  std::vector<long> TouchedSeconds(const Damaged& d) {
    std::vector<long> out;
    const auto& truth = sound->truth;
    for (std::size_t s = 0; s < truth.size(); ++s) {
      const int64_t from = truth[s].firstSample - kFrameMargin;
      const int64_t to =
          (s + 1 < truth.size() ? truth[s + 1].firstSample : INT64_MAX / 2) + kFrameMargin;
      for (std::size_t k = 0; k < sound->records.size(); ++k) {
        const int t = sound->telemetryOrdinal[k];
        if (d.intact[k] || t < 0) continue;
        const int64_t a = sound->firstSample[static_cast<std::size_t>(t)];
        const int64_t b =
            a + static_cast<int64_t>(sound->telemetry[static_cast<std::size_t>(t)].size);
        if (a < to && from < b) {
          out.push_back(std::lround(truth[s].reportedTime));
          break;
        }
      }
    }
    return out;
  }
  // Every second of the sound flight whose samples were intact is in the
  // damaged one, with the same readings.
  void CheckFlight(const Damaged& d, const std::map<long, zpUniPacket>& clean,
                   const fs::path& flightFile) {
    const std::map<long, zpUniPacket> got = Seconds(flightFile);
    const std::vector<long> touched = TouchedSeconds(d);
    int lost = 0;
    const long launched = std::next(clean.begin(), kLaunchWindow)->first;
    for (const auto& [second, packet] : clean) {
      if (second < launched) continue;
      if (std::find(touched.begin(), touched.end(), second) != touched.end()) continue;
      auto it = got.find(second);
      if (it == got.end()) {
        ++lost;
        ADD_FAILURE() << "second " << second << " lost";
        continue;
      }
      EXPECT_EQ(it->second.SRC.valTEMPgrad_src, packet.SRC.valTEMPgrad_src) << second;
      EXPECT_EQ(it->second.SRC.valHUMpers, packet.SRC.valHUMpers) << second;
    }
    EXPECT_EQ(lost, 0);
  }
  // "packets decoded: N" of zmeteo decode's summary: the decoder's packets,
  // before the collector keeps those of the flight.
  static std::size_t PacketsDecoded(const std::string& said) {
    const std::string key = "packets decoded:";
    const std::size_t at = said.find(key);
    return at == std::string::npos ? 0 : std::stoul(said.substr(at + key.size()));
  }
  std::map<long, zpUniPacket> DecodeSound() {
    const fs::path flight = root.path() / "sound.zmdf";
    EXPECT_EQ(
        Run("zmeteo", {"decode", (sound->dir / "sound.zmsl").string(), "-o", flight.string()}), 0)
        << Output("zmeteo");
    std::map<long, zpUniPacket> clean = Seconds(flight);
    EXPECT_GE(clean.size(), static_cast<std::size_t>(kFlightSeconds) - 10);
    return clean;
  }
};

TEST_F(DamagedRecordingDecode, ZmeteoDecodeLosesOnlyTheSecondsOfTheDamagedSamples) {
  const std::map<long, zpUniPacket> clean = DecodeSound();
  const std::size_t cleanPackets = PacketsDecoded(Output("zmeteo"));
  ASSERT_GE(cleanPackets, static_cast<std::size_t>(kFlightSeconds) - 2);
  std::vector<Damaged> cases;
  for (std::size_t k = 2; k < sound->records.size(); k += kDecodedFlipEvery)
    cases.push_back(FlipHeaderBit(k));
  for (int i = 0; i < kZeroedSectors; ++i) cases.push_back(ZeroSector(i));
  for (int i = 0; i < kHugeLengths; ++i) cases.push_back(HugeZipLen(i));
  for (int i = 0; i < kFarTimes; ++i) cases.push_back(FarTime(i));
  for (const Damaged& d : cases) {
    SCOPED_TRACE(d.name);
    const fs::path rec = root.path() / "d.zmsl";
    const fs::path flight = root.path() / "d.zmdf";
    WriteFileBytes(rec, d.bytes);
    ASSERT_EQ(Run("zmeteo", {"decode", rec.string(), "-o", flight.string()}), 0)
        << Output("zmeteo");
    CheckFlight(d, clean, flight);
    const std::string said = Output("zmeteo");
    EXPECT_GE(PacketsDecoded(said) + TouchedSeconds(d).size(), cleanPackets) << said;
    if (d.timeOnly) {
      EXPECT_NE(said.find("1 record time out of line"), std::string::npos) << said;
    }
    if (d.skipped) {
      EXPECT_NE(said.find("bytes of damage skipped at offsets"), std::string::npos) << said;
    }
    EXPECT_EQ(said.find("not a telemetry recording"), std::string::npos);
  }
}

TEST_F(DamagedRecordingDecode, ADamagedPreFlightRecordIsReportedWithWhatIsUsedInstead) {
  std::size_t k = 0;  // the pre-flight record
  while (sound->records[k].hdr.wlType != wlStartData) ++k;
  const auto at = static_cast<std::size_t>(sound->records[k].offset);
  const std::string named = "the pre-flight record (record " + std::to_string(k + 1) +
                            " at offset " + std::to_string(at) + ") is damaged: ";
  struct Case {
    const char* name;
    std::size_t spoil;                 // byte flipped
    std::vector<std::string> options;  // more options of the decode
    std::vector<std::string> says;     // on stderr
  } cases[] = {
      {"its payload",
       at + kWorkLogHeaderSize + 5,
       {},
       {"zmeteo: warning: " + named + "zlib",
        "; the station folder's station, probe and ground data are used instead\n"}},
      {"its payload, with the ground pressure given",
       at + kWorkLogHeaderSize + 5,
       {"--ground-pressure", "1011.5"},
       {"zmeteo: warning: " + named, "are used instead (--ground-pressure as given)\n"}},
      {"its header",
       at + 1,
       {},
       {"bytes of damage skipped at offsets " + std::to_string(at),
        "zmeteo: warning: no pre-flight record among the undamaged records; the station "
        "folder's station, probe and ground data are used instead\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = sound->bytes;
    bytes[c.spoil] ^= 0x21;
    const fs::path rec = root.path() / "pre.zmsl";
    WriteFileBytes(rec, bytes);
    std::vector<std::string> args = {"decode", rec.string(), "-o",
                                     (root.path() / "pre.zmdf").string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(Run("zmeteo", args), 0) << Output("zmeteo");
    const std::string said = Output("zmeteo");
    for (const std::string& line : c.says) {
      EXPECT_NE(said.find(line), std::string::npos) << line << "\n---\n" << said;
    }
    const std::string warning = "zmeteo: warning: ";
    EXPECT_EQ(said.find(warning), said.rfind(warning)) << "one warning line: " << said;
  }
  // The sound recording warns of nothing.
  ASSERT_EQ(Run("zmeteo", {"decode", (sound->dir / "sound.zmsl").string()}), 0);
  EXPECT_EQ(Output("zmeteo").find("warning: the pre-flight"), std::string::npos);
  EXPECT_EQ(Output("zmeteo").find("damage"), std::string::npos);
}

TEST_F(DamagedRecordingDecode, TheStationsReplayLosesOnlyTheDamagedSecondsAndLogsTheDamage) {
  const std::map<long, zpUniPacket> clean = DecodeSound();
  // Three kinds of damage at once.
  Damaged d = ZeroSector(7);
  const Damaged far = FarTime(3);
  const Damaged flip = FlipHeaderBit(sound->records.size() / 3);
  for (std::size_t i = 0; i < d.bytes.size(); ++i) {
    if (far.bytes[i] != sound->bytes[i]) d.bytes[i] = far.bytes[i];
    if (flip.bytes[i] != sound->bytes[i]) d.bytes[i] = flip.bytes[i];
  }
  for (std::size_t k = 0; k < d.intact.size(); ++k) d.intact[k] = d.intact[k] && flip.intact[k];
  const fs::path rec = root.path() / "replayed.zmsl";
  WriteFileBytes(rec, d.bytes);
  ASSERT_EQ(
      Run("ZaldekMeteo", {"-root", root.path().string(), "-nogui", "-nosplash", "-decoderK7-Neo",
                          "-replay", rec.string(), "-replayspeed", "0", "-exitonend"}),
      0)
      << Output("ZaldekMeteo");
  CheckFlight(d, clean, root.path() / "replayed.zmdf");
  const std::string log = ReadUtf16File(root.sysdata("zm_work.log"));
  const std::string line = "bytes of damage skipped at offsets";
  ASSERT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find(line), log.rfind(line));  // once
  EXPECT_NE(log.find("1 record time out of line replayed at the previous record's time"),
            std::string::npos);
}

}  // namespace
