// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated telemetry recording: the same bytes on every run, the
// telemetry records of the first simulator, and a date that maps the record
// times onto the sonde's time in the local time zone.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>

#include "core/DateTimeValue.h"
#include "core/tests/TestSupport.h"
#include "recording/WorkLogIndex.h"
#include "sondesim/SondeSimFiles.h"
#include "sondesim/SondeSimRun.h"

namespace {

// Record times are in milliseconds while DateTime counts days, so times are divided by this to add
// them to DateTime.
constexpr double kMsPerDay = 86400000.0;
// One telemetry record carries this many samples.
constexpr std::size_t kBlock = TSondeRecordingWriter::kBlockSamples;

struct TRecord {
  TWorkerLogRecordHeader hdr;
  std::vector<std::uint8_t> payload;
};

// Indexes a recording, expecting no errors and no truncation, and reads every record's payload
// with a 1 MiB (1 << 20) limit per payload.
std::vector<TRecord> ReadRecording(const std::filesystem::path& file) {
  TCachedFileStream stream(file, 0);
  const TWorkLogIndexResult index = BuildWorkLogIndex(stream);
  EXPECT_EQ(index.Errors, 0);
  EXPECT_FALSE(index.Truncated);
  std::vector<TRecord> records;
  for (const TSimulRecord& entry : index.Records) {
    TRecord r{entry.hdr, {}};
    std::string error;
    EXPECT_TRUE(ReadWorkLogPayload(stream, entry, 1 << 20, r.payload, error)) << error;
    records.push_back(std::move(r));
  }
  return records;
}

// FNV-1a, 64 bits, as the digests of the stream tests.
std::uint64_t Digest(std::string_view bytes) {
  // The 64-bit FNV offset basis and prime. Each char is cast to uint8_t, so bytes above 127 are
  // not sign-extended before the XOR.
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (char c : bytes) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}

// Writes only the recording, plus the truth table when a path is given, for one date (the default
// unless stated).
TSondeSimOutcome Simulate(const TSondeSimParams& p, const std::filesystem::path& recording,
                          const std::filesystem::path& truth = {},
                          const TSimDate& date = kDefaultSimDate) {
  TSondeSimOutputs out;
  out.recording = recording;
  out.truth = truth;
  out.date = date;
  return WriteSondeSimFiles(p, out);
}

TEST(SondeSimRecording, SameParametersGiveTheSameBytes) {
  TempStationRoot root;
  TSondeSimParams p;
  p.sondeType = ddtTZKK7_NV08C;
  p.seconds = 4;
  p.channel.ebn0Db = 12;
  p.channel.sampleRateDrift = 0.001;
  ASSERT_EQ(Simulate(p, root.path() / "a.zmsl").error, "");
  ASSERT_EQ(Simulate(p, root.path() / "b.zmsl").error, "");
  const std::string a = ReadFileBytes(root.path() / "a.zmsl");
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, ReadFileBytes(root.path() / "b.zmsl"));
  EXPECT_EQ(TemporaryFilesIn(root.path()), std::vector<std::string>{});

  // Another date changes the first record only.
  ASSERT_EQ(Simulate(p, root.path() / "c.zmsl", {}, TSimDate{2025, 6, 30}).error, "");
  const std::vector<TRecord> first = ReadRecording(root.path() / "a.zmsl");
  const std::vector<TRecord> other = ReadRecording(root.path() / "c.zmsl");
  ASSERT_EQ(first.size(), other.size());
  EXPECT_NE(first[0].payload, other[0].payload);
  for (std::size_t i = 1; i < first.size(); ++i) {
    EXPECT_TRUE(first[i].hdr == other[i].hdr && first[i].payload == other[i].payload) << i;
  }

  // The system information uses fixed names and a zero CPU speed, so the bytes do not depend on
  // the machine.
  TWLRecordSysInfo info;
  ASSERT_TRUE(ReadSysInfo(first[0].payload, info));
  EXPECT_EQ(info.ComputerName, "sondesim");
  EXPECT_EQ(info.UserName, "sondesim");
  EXPECT_EQ(info.CPUSpeedMHZ, 0);
}

TEST(SondeSimRecording, TelemetryRecordsOfTheFirstSimulator) {
  // Digests of everything after the system-information record, as the first
  // simulator wrote it (zmeteo simulate with these options).
  struct TCase {
    const char* options;
    TSondeType type;
    double seconds, ebn0;
    std::uint64_t seed;
    bool invert;
    std::uint64_t digest;
  };
  const TCase cases[] = {
      {"--type 1 --seconds 3 --ebn0 12 --seed 5", ddtTZKK7_Neo, 3, 12, 5, false,
       0x9192fe7829216a9eull},
      {"--type 2 --seconds 2.5 --ebn0 9 --seed 11 --invert", ddtTZKK7_NV08C, 2.5, 9, 11, true,
       0x8c1ab9d952894fe5ull},
  };
  TempStationRoot root;
  for (const TCase& c : cases) {
    TSondeSimParams p;
    p.sondeType = c.type;
    p.seconds = c.seconds;
    p.channel.ebn0Db = c.ebn0;
    p.channel.seed = c.seed;
    p.channel.invert = c.invert;
    ASSERT_EQ(Simulate(p, root.path() / "r.zmsl").error, "");
    const std::string bytes = ReadFileBytes(root.path() / "r.zmsl");
    TWorkerLogRecordHeader first;
    ASSERT_TRUE(ReadRecordHeader(
        {reinterpret_cast<const std::uint8_t*>(bytes.data()), kWorkLogHeaderSize}, first));
    // The digest skips the first record, its header plus zipLen bytes of payload. It therefore
    // covers only the telemetry, and the date does not affect it.
    const std::size_t rest = kWorkLogHeaderSize + static_cast<std::size_t>(first.zipLen);
    EXPECT_EQ(Digest(std::string_view(bytes).substr(rest)), c.digest) << c.options;
  }
}

TEST(SondeSimRecording, RecordTimesMapOntoTheSondeTimeInLocalTime) {
  struct TCase {
    const char* name;
    const char* zone;  // POSIX rule, no time zone files needed
    TSimDate date;
    double startTimeOfDay;
    double drift;
    double seconds;
    TDateTimeParts start;  // local date-time of the stream start, as the reader shows it
  };
  // Central European rule: UTC+1 in winter and UTC+2 in summer, from the last Sunday of March to
  // the last Sunday of October.
  const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
  // The stream starts at startTimeOfDay minus the 0.5 s lead, shifted by the zone's offset. For
  // 11:30:00, the start is 11:29:59.5, which is 12:29:59.5 in CET winter and 13:29:59.5 in summer.
  // Start 0 in UTC gives 23:59:59.5 on 29 February 2024. 02:00 under EST (UTC−5) gives 20:59:59.5
  // on the day before.
  const TCase cases[] = {
      {"winter in Central Europe",
       kCentralEurope,
       {2026, 1, 15},
       11.5 * 3600,
       0,
       3,
       {2026, 1, 15, 12, 29, 59, 500}},
      {"summer time in Central Europe",
       kCentralEurope,
       {2026, 7, 1},
       11.5 * 3600,
       0,
       3,
       {2026, 7, 1, 13, 29, 59, 500}},
      {"UTC, the lead begins the day before",
       "UTC0",
       {2024, 3, 1},
       0,
       0,
       3,
       {2024, 2, 29, 23, 59, 59, 500}},
      {"west of Greenwich, the local date before",
       "EST5EDT,M3.2.0,M11.1.0",
       {2026, 1, 15},
       2 * 3600,
       0,
       3,
       {2026, 1, 14, 20, 59, 59, 500}},
      {"fast sample clock, two minutes on",
       "UTC0",
       {2026, 1, 15},
       11.5 * 3600,
       0.003,
       120,
       {2026, 1, 15, 11, 29, 59, 500}},
  };
  TempStationRoot root;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTimeZone zone(c.zone);
    TSondeSimParams p;
    p.seconds = c.seconds;
    p.startTimeOfDay = c.startTimeOfDay;
    p.channel.sampleRateDrift = c.drift;
    ASSERT_EQ(Simulate(p, root.path() / "d.zmsl", root.path() / "d.csv", c.date).error, "");
    const std::vector<TRecord> records = ReadRecording(root.path() / "d.zmsl");
    ASSERT_GT(records.size(), 3u);
    TWLRecordSysInfo info;
    ASSERT_TRUE(ReadSysInfo(records[0].payload, info));
    TDateTimeParts start;
    ASSERT_TRUE(DecodeDateTimeValue(info.DateTime, start));
    EXPECT_EQ(std::tie(start.Year, start.Month, start.Day, start.Hour, start.Minute, start.Second,
                       start.Millisecond),
              std::tie(c.start.Year, c.start.Month, c.start.Day, c.start.Hour, c.start.Minute,
                       c.start.Second, c.start.Millisecond));

    TSondeType type;
    std::vector<TSondeTruthRow> truth;
    ASSERT_EQ(ReadTruthCsv(root.path() / "d.csv", type, truth), "");
    // The first frame, and the first frame of the last second.
    for (const TSondeTruthRow* row : {&truth.front(), &truth.back()}) {
      // Telemetry records follow the system-information and pre-flight ones.
      const std::size_t carrying = 2 + static_cast<std::size_t>(row->firstSample) / kBlock;
      ASSERT_LT(carrying, records.size());
      ASSERT_EQ(records[carrying].hdr.wlType, wl_HAL_TELEMETRY);
      // The record's millisecond time is converted to days and added to the stream start, giving
      // local date-time as the reader shows it.
      const double mapped = info.DateTime + records[carrying].hdr.time / kMsPerDay;
      // Local time of the stream start plus the sonde time since the start.
      const double sondeLocal =
          info.DateTime + (row->sondeTime - (c.startTimeOfDay - p.leadSeconds)) * 1000 / kMsPerDay;
      // The record is stamped when its block is complete: at most one block
      // after the frame starts, which is within its second.
      const double lateMs = (mapped - sondeLocal) * kMsPerDay;
      EXPECT_GE(lateMs, 0) << "second " << row->second;
      EXPECT_LE(lateMs, 250 + 100 + 1) << "second " << row->second;
    }
  }
}

// Dates must be exactly YYYY-MM-DD with real days, from 1900 to 9999. 2000 is a leap year, so
// 2000-02-29 is day 11016 and 2000-03-01 is day 11017; 1900 is not a leap year, so its 29 February
// is refused.
TEST(SondeSimRecording, DatesAreReadStrictly) {
  struct TCase {
    const char* text;
    bool ok;
    std::int64_t days;  // since 1970-01-01
  };
  const TCase cases[] = {
      {"1970-01-01", true, 0},
      {"2000-02-29", true, 11016},
      {"2000-03-01", true, 11017},
      {"2026-01-15", true, 20468},
      {"1900-01-01", true, -25567},
      {"9999-12-31", true, 2932896},
      {"2026-02-29", false, 0},
      {"1900-02-29", false, 0},
      {"2026-13-01", false, 0},
      {"2026-00-10", false, 0},
      {"2026-04-31", false, 0},
      {"2026-1-15", false, 0},
      {"2026-01-15x", false, 0},
      {"+026-01-15", false, 0},
      {"1899-12-31", false, 0},
      {"2026/01/15", false, 0},
      {"", false, 0},
  };
  for (const TCase& c : cases) {
    // d starts as {1, 1, 1}, so a refused text can be shown to leave it unchanged.
    TSimDate d{1, 1, 1};
    EXPECT_EQ(ParseSimDate(c.text, d), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(DaysSinceUnixEpoch(d), c.days) << c.text;
    } else {
      EXPECT_EQ(d.year, 1) << c.text;  // left alone
    }
  }
  // The default simulation date is 2026-01-15, day 20468.
  EXPECT_EQ(DaysSinceUnixEpoch(kDefaultSimDate), 20468);
}

}  // namespace
