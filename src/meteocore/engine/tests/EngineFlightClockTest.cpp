// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's flight clock: the station's clock for live reception, the
// recording's clock at the packet's record while a recording is replayed,
// the sonde's time on a given day for raw samples.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HardwareLayerCore/HardwareController.h"
#include "core/CommandLine.h"
#include "core/GlobalVars.h"
#include "core/tests/TestSupport.h"
#include "engine/EngineFlightClock.h"
#include "flight/DataCollector.h"
#include "recording/WorkLogIndex.h"
#include "recording/WorkLogger.h"

namespace {

constexpr double kPinnedNow = 45000.25;
constexpr double kMay17 = 45429.0;  // 17.05.2024 00:00
constexpr double kSecondsPerDay = 86400.0;

double PinnedNow() {
  return kPinnedNow;
}
int PinnedGmt() {
  return 7;
}

TEST(EngineFlightClockHelpers, CivilDatesAndTheZonesOffsetAtADate) {
  EXPECT_EQ(DateValueOfCivil(1899, 12, 30), 0);
  EXPECT_EQ(DateValueOfCivil(1970, 1, 1), 25569);
  EXPECT_EQ(DateValueOfCivil(2024, 5, 17), kMay17);
  EXPECT_EQ(DateValueOfCivil(2024, 3, 1) - DateValueOfCivil(2024, 2, 28), 2);  // leap year
  const double today = UtcTodayDateValue();
  EXPECT_EQ(today, static_cast<double>(static_cast<long long>(today)));

  struct Case {
    const char* zone;
    double localDateTime;
    int expected;
  };
  // POSIX zone rules, so that no time-zone database is needed.
  const Case cases[] = {
      {"UTC0", kMay17 + 0.5, 0},
      {"MSK-3", kMay17 + 0.5, 3},
      {"CET-1CEST,M3.5.0,M10.5.0/3", kMay17 + 0.5, 2},                         // summer time
      {"CET-1CEST,M3.5.0,M10.5.0/3", DateValueOfCivil(2024, 1, 15) + 0.5, 1},  // winter
      {"IST-5:30", kMay17 + 0.5, 5},                                           // cut to hours
      {"NST3:30", kMay17 + 0.5, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " at " + std::to_string(c.localDateTime));
    ScopedTimeZone tz(c.zone);
    EXPECT_EQ(LocalUtcOffsetHoursAt(c.localDateTime), c.expected);
  }
}

class EngineFlightClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    collector = std::make_unique<TMeteoDataCollector>(TDataCollectorLinks{});
    log = std::make_unique<TWorkLogger>([this] { return tick; });
  }
  void TearDown() override {
    if (log) log->SelectSimulatorFile("");  // ends the replay
    log.reset();
    collector.reset();
  }
  ScopedGlobal commandLine{CommandLineParams, SetCommandLineParams, {"prog"}};
  ScopedGlobal noReplay{isSimulating, false};
  ScopedGlobal clock{GetStationClock, SetStationClock, TStationClock{PinnedNow, PinnedGmt}};
  // A packet enters the collection step.
  void Collect(double specTime, int64_t ticks) {
    zpUniPacket p{};
    p.SRC.SpecTime = specTime;
    p.SRC.Ticks = ticks;
    p.HeightWgs84 = p.HeightGeoid = 150;
    p.SRC.valTEMPgrad_src = p.SRC.valTEMPgrad_radc = 10;
    p.SRC.valHUMpers = 50;
    collector->CollectDataPuni(p, false);
  }
  // A recording: system information with the date given (none: no such
  // record), then telemetry records of 4800 samples at 100 ms steps from
  // 1000 ms on. Replayed at once into a controller; each record's samples
  // advance the decoder's stream position.
  void Replay(std::optional<double> date) {
    std::string bytes;
    auto add = [&bytes](uint8_t type, uint32_t time, const std::vector<uint8_t>& payload) {
      std::vector<uint8_t> zipped, out;
      CompressWorkLogPayload(payload.data(), payload.size(), zipped);
      TWorkerLogRecordHeader h;
      h.time = time;
      h.wlType = type;
      h.zipLen = static_cast<int32_t>(zipped.size());
      h.unzipLen = static_cast<int32_t>(payload.size());
      WriteRecordHeader(h, out);
      out.insert(out.end(), zipped.begin(), zipped.end());
      bytes.append(out.begin(), out.end());
    };
    if (date) {
      TWLRecordSysInfo info;
      info.DateTime = *date;
      std::vector<uint8_t> sys;
      WriteSysInfo(info, sys);
      add(wlSystemInfo, 500, sys);
    }
    for (uint32_t k = 0; k < 10; ++k)
      add(wl_HAL_TELEMETRY, 1000 + 100 * k, std::vector<uint8_t>(4800, 0));
    const auto file = root.path() / "r.zmsl";
    WriteFileBytes(file, bytes);
    hw = std::make_unique<THardwareController>("");
    hw->SetOnTelemetryReceived([this](const int8_t*, int32_t n) { position += n; });
    log->SetReplayTarget(hw.get());
    log->SetReplayStreamPosition([this] { return position; });
    log->SetSimSpeed(kSimSpeedUnlimited);
    log->SelectSimulatorFile(file.string());
    ASSERT_TRUE(isSimulating);
    for (int i = 0; i < 100 && log->SimulateStep(tick) >= 0; ++i) {
    }
  }

  TempStationRoot root;
  uint64_t tick = 0;
  int64_t position = 48000;  // input the decoder took before the replay
  std::unique_ptr<TMeteoDataCollector> collector;
  std::unique_ptr<TWorkLogger> log;
  std::unique_ptr<THardwareController> hw;
};

TEST_F(EngineFlightClockTest, LiveReceptionRunsOnTheStationsClock) {
  {
    TEngineFlightClock clock(*collector, log.get());
    Collect(41400, 0);
    EXPECT_TRUE(clock.InputIsLive());
    EXPECT_EQ(StationNow(), kPinnedNow);
    EXPECT_EQ(StationUtcOffsetHours(), 7);
  }
  // Freed: the clock from before is back.
  EXPECT_EQ(StationNow(), kPinnedNow);
  EXPECT_EQ(GetStationClock().Now(), kPinnedNow);
}

TEST_F(EngineFlightClockTest, RawSamplesRunOnTheSondesTimeOnTheDayGiven) {
  TEngineFlightClock clock(*collector, log.get());
  clock.SetRawSamplesDay(kMay17);
  EXPECT_FALSE(clock.InputIsLive());
  EXPECT_EQ(StationNow(), kMay17);  // no packet yet: the day's start
  Collect(86399, 0);
  Collect(86401 - 86400, 4800);  // after midnight: carried on past 86 400 s
  EXPECT_DOUBLE_EQ(StationNow(), kMay17 + 86401 / kSecondsPerDay);
  EXPECT_EQ(StationUtcOffsetHours(), 0);
  clock.SetRawSamplesDay(std::nullopt);
  EXPECT_TRUE(clock.InputIsLive());
  EXPECT_EQ(StationNow(), kPinnedNow);
}

TEST_F(EngineFlightClockTest, ReplayRunsOnTheRecordingsClockAtThePacketsRecord) {
  ScopedTimeZone tz("MSK-3");
  const double date = kMay17 + 11.5 / 24;  // 11:30:00 at the 500 ms record
  TEngineFlightClock clock(*collector, log.get());
  Replay(date);
  EXPECT_FALSE(clock.InputIsLive());
  // Before any packet of the replay: the newest record handed on (1900 ms).
  EXPECT_DOUBLE_EQ(StationNow(), date + 1400 / 86400000.0);
  struct Case {
    const char* name;
    int64_t ticks;
    double recordTimeMs;
  };
  const Case cases[] = {
      {"first sample of the first record", 48000, 1000},
      {"last sample of the first record", 48000 + 4799, 1000},
      {"inside the fourth record", 48000 + 3 * 4800 + 10, 1300},
      {"a packet from before the replay", 100, 1000},
  };
  double t = 41400;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Collect(t++, c.ticks);
    EXPECT_DOUBLE_EQ(StationNow(), date + (c.recordTimeMs - 500) / 86400000.0);
  }
  EXPECT_EQ(StationUtcOffsetHours(), 3);  // the zone's offset at the recording's date
  // The replay stopped: the station's clock again.
  log->SelectSimulatorFile("");
  EXPECT_EQ(StationNow(), kPinnedNow);
  EXPECT_EQ(StationUtcOffsetHours(), 7);
}

TEST_F(EngineFlightClockTest, RecordingWithoutADateRunsOnTheSondesTimeOnTheDayOfReplay) {
  TEngineFlightClock clock(*collector, log.get());
  const double before = UtcTodayDateValue();
  Replay(std::nullopt);
  Collect(41400.5, 48000);
  const double now = StationNow();
  const double after = UtcTodayDateValue();
  // The day the replay began (a midnight may fall between the two looks).
  EXPECT_TRUE(now == before + 41400.5 / kSecondsPerDay || now == after + 41400.5 / kSecondsPerDay);
  EXPECT_EQ(StationUtcOffsetHours(), 0);
}

}  // namespace
