// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "HardwareLayerCore/HardwareController.h"
#include "HardwareLayerCore/tests/FakeHWSource.h"
#include "core/GlobalVars.h"
#include "core/tests/TestSupport.h"

namespace {

// Each test starts and ends with an empty source-class registry and runs with isSimulating off. It
// gets its own station root, and the tests read the working log and Error.log in its sysdata back
// as UTF-16 text.
class HardwareControllerTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearDataSourceClasses(); }
  void TearDown() override { ClearDataSourceClasses(); }
  // With isSimulating off, events from the live source are recorded and handed on instead of
  // dropped as during replay.
  ScopedGlobal noReplay{isSimulating, false};
  void RegisterTracked(const std::vector<std::string>& names) {
    // The fake classes are registered with &lastBuilt, through which the tests then reach and
    // drive the source the controller built.
    RegisterFakeSources(names, &lastBuilt);
  }
  std::string WorkLogText() { return ReadUtf16File(root.sysdata("zm_work.log")); }
  std::string ErrorLogText() { return ReadUtf16File(root.sysdata("Error.log")); }

  TempStationRoot root;
  FakeHWSource* lastBuilt = nullptr;
};

// Names match exactly and case matters: "remote", an unknown name and an empty name all fall back
// to the first registered class, "Local".
TEST_F(HardwareControllerTest, NameSelectsSourceAndUnknownOrEmptyTakesTheFirst) {
  RegisterTracked({"Local", "Remote", "Other"});
  struct Case {
    const char* requested;
    const char* expected;
  } cases[] = {{"", "Local"},
               {"Remote", "Remote"},
               {"Other", "Other"},
               {"remote", "Local"},
               {"Nowhere", "Local"}};
  THardwareController hw("Remote");
  EXPECT_EQ(hw.HardwareSource(), "Remote");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requested);
    EXPECT_TRUE(hw.SelectHardwareSourceClass(c.requested));
    EXPECT_EQ(hw.HardwareSource(), c.expected);
  }
  // One constructor selection and five more leave exactly one fake source alive.
  EXPECT_EQ(FakeHWSource::Alive(), 1);  // each exchange freed the old source
  EXPECT_NE(WorkLogText().find("HAL selectHardwareSource successfully"), std::string::npos);
}

// Nothing is registered, so the controller has no source; every query returns zero, empty or
// nullptr, and setters do nothing.
TEST_F(HardwareControllerTest, WithoutSourceEverythingAnswersEmpty) {
  THardwareController hw("");
  EXPECT_EQ(hw.HardwareSource(), "");
  EXPECT_EQ(hw.ParamsCount(), 0);
  EXPECT_EQ(hw.GetpParamByIndex(0), nullptr);
  EXPECT_EQ(hw.TunerFrequency(), 0);
  hw.SetTunerFrequency(403'000'000);  // no crash
  EXPECT_FALSE(hw.SetParamValue(0, int64_t{1}));
}

TEST_F(HardwareControllerTest, ParamsComeFromTheSource) {
  RegisterTracked({"Local"});
  THardwareController hw("");
  ASSERT_EQ(hw.ParamsCount(), 1);
  EXPECT_EQ(hw.GetpParamByIndex(-1), nullptr);
  // ParamsCount() itself is one past the last valid index.
  EXPECT_EQ(hw.GetpParamByIndex(hw.ParamsCount()), nullptr);
  ASSERT_NE(hw.GetpParamByIndex(0), nullptr);
  EXPECT_TRUE(hw.SetParamValue(0, int64_t{42}));
  EXPECT_EQ(hw.GetpParamByIndex(0)->Value.ordval, 42);
}

// The tuner frequency is clamped to 400 000 000..406 000 000 Hz with both ends included; 399 MHz
// and -5 both become 400 MHz, and 410 MHz becomes 406 MHz.
TEST_F(HardwareControllerTest, FrequencyIsClampedToTheBand) {
  RegisterTracked({"Local"});
  THardwareController hw("");
  struct Case {
    int64_t set, expected;
  } cases[] = {{399'000'000, 400'000'000}, {410'000'000, 406'000'000}, {403'500'000, 403'500'000},
               {400'000'000, 400'000'000}, {406'000'000, 406'000'000}, {-5, 400'000'000}};
  for (const auto& c : cases) {
    hw.SetTunerFrequency(c.set);
    EXPECT_EQ(lastBuilt->lastSetFreq, c.expected) << c.set;
  }
}

// For each of the four event kinds the recorder gets the record before the handler runs. The
// recorder pushes "log" into the same order vector the handlers push into.
TEST_F(HardwareControllerTest, EventsAreRecordedFirstThenHandedOn) {
  RegisterTracked({"Local"});
  std::vector<std::string> order;
  FakeRecorder rec;
  rec.order = &order;
  THardwareController hw("", &rec);
  auto& src = *lastBuilt;
  src.tuner = {403'100'000, -60, -95.5, -3, true, true, false, true, false};

  std::vector<int8_t> got;
  void* sender = nullptr;
  THWVOLT_CTRL_LINE_RECORD* psuSeen = nullptr;
  int fftSeen = 0;
  hw.SetOnTelemetryReceived([&](const int8_t* b, int32_t n) {
    order.push_back("telemetry");
    got.assign(b, b + n);
  });
  hw.SetOnTunerChangeState([&](void* s) {
    order.push_back("tuner");
    sender = s;
  });
  hw.SetFFTCallBack([&](THWFFTDataRecord* r) {
    order.push_back("fft");
    fftSeen = r->FFTHDR.FFTCount;
  });
  hw.SetPSULineCllBack([&](THWVOLT_CTRL_LINE_RECORD* r) {
    order.push_back("psu");
    psuSeen = r;
  });

  src.EmitTelemetry({1, -2, 3});
  src.EmitTunerChange();
  auto fft = std::make_unique<THWFFTDataRecord>();
  fft->FFTHDR.FFTCount = 1000;
  src.EmitFFT(fft.get());
  THWVOLT_CTRL_LINE_RECORD line;
  line.Nominal = 24;
  line.index = 1;
  src.EmitPSU(&line);

  EXPECT_EQ(order, (std::vector<std::string>{"log", "telemetry", "log", "tuner", "log", "fft",
                                             "log", "psu"}));
  ASSERT_EQ(rec.recs.size(), 4u);
  EXPECT_EQ(rec.recs[0].type, wl_HAL_TELEMETRY);
  // The telemetry bytes are logged as raw bytes: -2 as int8 is 256 - 2 = 254 = 0xFE.
  EXPECT_EQ(rec.recs[0].bytes, (std::vector<uint8_t>{1, 0xFE, 3}));
  EXPECT_EQ(rec.recs[1].type, wl_HAL_TUNER_STATE);
  THardwareSSTunerState logged;
  ASSERT_TRUE(ReadTunerState(rec.recs[1].bytes, logged));
  EXPECT_EQ(rec.recs[1].bytes.size(), 29u);
  EXPECT_EQ(logged, src.tuner);
  EXPECT_EQ(rec.recs[2].type, wl_HAL_FFT);
  EXPECT_EQ(rec.recs[2].bytes.size(), 1044u);
  EXPECT_EQ(rec.recs[3].type, wl_HAL_PSULINES);
  EXPECT_EQ(rec.recs[3].bytes.size(), 33u);
  EXPECT_EQ(got, (std::vector<int8_t>{1, -2, 3}));
  // The tuner handler gets the source itself as its sender.
  EXPECT_EQ(sender, &src);
  EXPECT_EQ(fftSeen, 1000);
  EXPECT_EQ(psuSeen, &line);
}

// The first handler call throws. The exception goes to Error.log with the event's name, and the
// second event is still recorded and delivered.
TEST_F(HardwareControllerTest, HandlerExceptionIsReportedAndDeliveryGoesOn) {
  RegisterTracked({"Local"});
  FakeRecorder rec;
  THardwareController hw("", &rec);
  auto& src = *lastBuilt;
  int calls = 0;
  hw.SetOnTelemetryReceived([&](const int8_t*, int32_t) {
    if (++calls == 1) throw std::runtime_error("queue gone");
  });
  src.EmitTelemetry({1});
  src.EmitTelemetry({2});
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(rec.recs.size(), 2u);
  EXPECT_NE(ErrorLogText().find("Exception in THardwareController on event OnTelemetryReceived: "
                                "queue gone"),
            std::string::npos);
}

// While isSimulating is on, live events are neither recorded nor delivered, and the sim_ entry
// points feed replayed data instead. Tuner queries answer from the last replayed state until the
// scope ends; after that they answer from the live source again.
TEST_F(HardwareControllerTest, DuringReplayLiveEventsAreDroppedAndTunerReadsTheReplayedState) {
  RegisterTracked({"Local"});
  FakeRecorder rec;
  THardwareController hw("", &rec);
  auto& src = *lastBuilt;
  src.tuner.TunerFrequency = 401'000'000;
  src.attenuator = false;
  int telemetry = 0, tuner = 0;
  hw.SetOnTelemetryReceived([&](const int8_t*, int32_t) { ++telemetry; });
  hw.SetOnTunerChangeState([&](void*) { ++tuner; });

  {
    ScopedGlobal replaying(isSimulating, true);
    src.EmitTelemetry({1, 2});
    src.EmitTunerChange();
    THWVOLT_CTRL_LINE_RECORD line;
    src.EmitPSU(&line);
    EXPECT_TRUE(rec.recs.empty());
    EXPECT_EQ(telemetry, 0);

    THardwareSSTunerState replayed;
    replayed.TunerFrequency = 404'250'000;
    replayed.TunerAFCEnabled = true;
    hw.sim_TunerChangeState(&replayed);
    EXPECT_EQ(tuner, 0);
    EXPECT_EQ(hw.TunerFrequency(), 404'250'000);
    // The live attenuator is off, yet this answers true because the replayed TunerAFCEnabled is
    // true.
    EXPECT_TRUE(hw.TunerAttenuatorEn());  // answered by the AFC flag
    EXPECT_TRUE(hw.PSUisBackupPower());   // still the live source
    const int8_t bytes[] = {5, 6};
    hw.sim_TelemetryReceived(bytes, 2);
    EXPECT_EQ(telemetry, 1);
  }
  EXPECT_EQ(hw.TunerFrequency(), 401'000'000);
}

// The displayed name comes from Nominal followed by " В" and is set only while the handler runs,
// then cleared; 12.5f shows "12.5 В" and 5 shows "5 В" with no decimals.
TEST_F(HardwareControllerTest, ReplayedPowerLineGetsItsNameOnlyForTheCall) {
  RegisterTracked({"Local"});
  THardwareController hw("");
  THWVOLT_CTRL_LINE_RECORD line;
  line.Nominal = 12.5f;
  hw.sim_PSULineCllBack(&line);  // no handler: nothing happens
  EXPECT_TRUE(line.Name.empty());
  std::string seen;
  hw.SetPSULineCllBack([&](THWVOLT_CTRL_LINE_RECORD* r) { seen = r->Name; });
  hw.sim_PSULineCllBack(&line);
  EXPECT_EQ(seen, "12.5 В");
  EXPECT_TRUE(line.Name.empty());
  line.Nominal = 5;
  hw.sim_PSULineCllBack(&line);
  EXPECT_EQ(seen, "5 В");
}

// A TunerFrequency call is held inside the source on another thread while the exchange is tried.
// With the wait set to 5 and 1 ms the exchange is refused, the source stays "Local" and no success
// line is logged. Once the call is released, the same exchange succeeds.
TEST_F(HardwareControllerTest, ExchangeGivesUpWhileACallIsStuckInTheSource) {
  RegisterTracked({"Local", "Remote"});
  THardwareController hw("Local");
  hw.SetExchangeWait(5, std::chrono::milliseconds(1));
  auto& src = *lastBuilt;
  src.HoldInsideTunerGetFreq();
  std::thread caller([&] { hw.TunerFrequency(); });
  src.WaitUntilEntered();
  const std::string before = WorkLogText();
  const std::size_t successLines = [&] {
    std::size_t n = 0;
    for (auto p = before.find("successfully"); p != std::string::npos;
         p = before.find("successfully", p + 1))
      ++n;
    return n;
  }();
  EXPECT_FALSE(hw.SelectHardwareSourceClass("Remote"));
  src.Release();
  caller.join();
  EXPECT_EQ(hw.HardwareSource(), "Local");
  const std::string after = WorkLogText();
  std::size_t n = 0;
  for (auto p = after.find("successfully"); p != std::string::npos;
       p = after.find("successfully", p + 1))
    ++n;
  EXPECT_EQ(n, successLines);
  EXPECT_TRUE(hw.SelectHardwareSourceClass("Remote"));
  EXPECT_EQ(hw.HardwareSource(), "Remote");
}

}  // namespace
