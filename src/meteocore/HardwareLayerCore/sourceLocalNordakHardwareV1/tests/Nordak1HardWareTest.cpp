// SPDX-License-Identifier: GPL-3.0-or-later
// The local receiver source behind the hardware controller, with the
// simulated tuner and power supply on pseudo-terminals and a fake sound
// system: its parameters, its fixed answers, its events into the handlers
// and the recording.
#include <gtest/gtest.h>

#include <thread>

#include "HardwareLayerCore/HardwareController.h"
#include "HardwareLayerCore/tests/FakeHWSource.h"
#include "core/GlobalVars.h"
#include "core/Options.h"
#include "core/tests/TestSupport.h"
#include "devsim/PsuSimulator.h"
#include "devsim/TunerSimulator.h"
#include "sourceLocalNordakHardwareV1/Nordak1HardWare.h"
#include "sourceLocalNordakHardwareV1/tests/FakeAudioSystem.h"

namespace {

using namespace std::chrono_literals;

// Polls once a millisecond; after the deadline, one final evaluation of the predicate decides the
// result.
template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return pred();
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Returns DryRun so that no power-supply reading in these tests can switch off the machine.
struct NoPowerOff final : TShutdownActuator {
  TShutdownResult PowerOff(std::string&) override { return TShutdownResult::DryRun; }
};

class LocalSourceTest : public ::testing::Test {
 protected:
  // The port options point at the simulators before anything starts. The source registry is
  // cleared so only this class is registered, and its factory injects the fake audio and
  // NoPowerOff. It also keeps a raw pointer in built so tests can reach the tuner and power-supply
  // parts.
  void SetUp() override {
    initializeOptions();
    Options->setstr(kOptTunerPort, tunerSim.Link().string());
    Options->setstr(kOptPSUPort, psu1.Link().string());
    ClearDataSourceClasses();
    // 14400 stereo frames. The left channel alternates +40 and -40 in 8-bit terms per frame (i / 2
    // is the frame index), and the right channel stays 0.
    audio->stream.assign(2 * 4800 * 3, 0);
    for (std::size_t i = 0; i < audio->stream.size(); i += 2)
      audio->stream[i] = static_cast<std::int16_t>(((i / 2) % 2 ? 40 : -40) * 256);
    RegisterDataSourceClass(THardwareCtrlClass{
        THWCtrlNordak1HardWare::ClassHwCtrlName(), [this] {
          TNordakDeviceParts parts;
          parts.audio = [this] { return std::make_unique<FakeAudioSystem>(audio); };
          parts.actuator = [] { return std::make_unique<NoPowerOff>(); };
          auto s = std::make_unique<THWCtrlNordak1HardWare>(parts);
          built = s.get();
          return std::unique_ptr<THardwareCtrlBaseClass>(std::move(s));
        }});
  }
  // The controller is destroyed first because it owns the source that built points to, and that
  // source was made by the factory registered here.
  void TearDown() override {
    hw.reset();
    ClearDataSourceClasses();
    finalizeOptions();
  }
  // An empty source name is expected to select the default source, which the first test checks is
  // this one.
  void Start() { hw = std::make_unique<THardwareController>("", &recorder); }

  TempStationRoot root;
  ScopedGlobal replay{isSimulating, false};
  TTunerSimulator tunerSim{root.path() / "tuner"};
  TPsuSimulator psu1{root.path() / "psu1"};
  TPsuSimulator psu2{root.path() / "psu2"};
  std::shared_ptr<FakeAudioScript> audio = std::make_shared<FakeAudioScript>();
  FakeRecorder recorder;
  THWCtrlNordak1HardWare* built = nullptr;
  std::unique_ptr<THardwareController> hw;
};

TEST_F(LocalSourceTest, IsTheDefaultSourceWithItsTwoPortParameters) {
  Start();
  EXPECT_EQ(hw->HardwareSource(), "Локальный аппаратный комплекс БС СР \"Нордак\" версия 1");
  ASSERT_EQ(hw->ParamsCount(), 2);
  const struct {
    const char* caption;
    const char* category;
    const char* key;
    std::string value;
  } want[] = {
      {"Последовательный порт блока питания:", "Последовательный порт блока питания", "$psu.com",
       psu1.Link().string()},
      {"Последовательный порт приемника:", "Последовательный порт приемника", "$tcu.com",
       tunerSim.Link().string()},
  };
  // Index 0 is the power-supply port and index 1 the tuner port. Their values come from the
  // options set in SetUp.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const THWSRCCFGParamRecord* p = hw->GetpParamByIndex(i);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->ptype, hcpbtString);
    EXPECT_EQ(p->Caption, want[i].caption);
    EXPECT_EQ(p->CatName, want[i].category);
    EXPECT_EQ(p->OptionsKeyName, want[i].key);
    EXPECT_EQ(p->Value.strval, want[i].value);
  }
  EXPECT_EQ(built->PSU().Com().ComName, psu1.Link().string());
  EXPECT_EQ(built->Tuner().Com().ComName, tunerSim.Link().string());
}

TEST_F(LocalSourceTest, LevelAndAttenuatorAreFixedWhateverTheTunerSays) {
  // The simulator reports maximum level and all attenuators on, yet the source must report -120
  // dBm and no attenuator. The AFC value 0x800 passes through unchanged.
  tunerSim.Model().SetMeasured(0xFFF, 0xFFF, 0x800, true, true);
  TTunerModelState s = tunerSim.Model().State();
  s.attenuators = 0xF;
  tunerSim.Model().SetState(s);
  Start();
  // Synchronisation comes with the flags, taken once the stored flags are out.
  ASSERT_TRUE(WaitFor([&] {
    return hw->TunerConnected() && hw->TunerRSSILevel() == 0xFFF && hw->TunerSyncState();
  }));
  EXPECT_EQ(hw->TunerDBMLevel(), -120.0);
  EXPECT_FALSE(hw->TunerAttenuatorEn());
  EXPECT_EQ(hw->TunerAFCLevel(), 0x800);
}

TEST_F(LocalSourceTest, PowerSupplyPortParameterReopensOnlyThePowerSupply) {
  Start();
  ASSERT_TRUE(WaitFor([&] { return hw->TunerConnected(); }));
  const std::uint64_t answers = built->Tuner().Counters().answers;
  // Only parameter 0 is changed. The power supply must reopen on psu2 and save "$psu.com", while
  // the tuner keeps its port and answers more than 20 further polls without a loss.
  ASSERT_TRUE(hw->SetParamValue(0, psu2.Link().string()));
  EXPECT_EQ(built->PSU().Com().ComName, psu2.Link().string());
  EXPECT_EQ(Options->getstr("$psu.com"), psu2.Link().string());
  ASSERT_TRUE(psu2.Send("B123"));
  ASSERT_TRUE(WaitFor([&] { return built->PSU().Counters().lineMessages == 1; }));
  ASSERT_TRUE(WaitFor([&] { return built->Tuner().Counters().answers > answers + 20; }));
  EXPECT_EQ(built->Tuner().PortStats().losses, 0);
  EXPECT_TRUE(hw->TunerConnected()) << "tuner traffic went on";
  EXPECT_EQ(built->Tuner().Com().ComName, tunerSim.Link().string());
}

TEST_F(LocalSourceTest, PortOptionsSurviveARestart) {
  Start();
  ASSERT_TRUE(hw->SetParamValue(0, psu2.Link().string()));
  // The tuner port need not exist; the test only checks that the name is stored and used after
  // restarting the options.
  ASSERT_TRUE(hw->SetParamValue(1, std::string("ttyUSB9")));
  hw.reset();
  ASSERT_TRUE(Options->Resaveoptions());
  finalizeOptions();
  initializeOptions();
  Start();
  EXPECT_EQ(hw->GetpParamByIndex(0)->Value.strval, psu2.Link().string());
  EXPECT_EQ(hw->GetpParamByIndex(1)->Value.strval, "ttyUSB9");
  EXPECT_EQ(built->PSU().Com().ComName, psu2.Link().string());
  EXPECT_EQ(built->Tuner().Com().ComName, "ttyUSB9");
  // The tuner's port is persisted under its own key rather than "$tcu.com".
  EXPECT_EQ(Options->getstr("TTunerControl.com"), "ttyUSB9") << "the device keeps its own key";
}

TEST_F(LocalSourceTest, TelemetryAndLineReportsReachTheHandlersAndTheRecording) {
  std::mutex m;
  std::size_t samples = 0;
  std::vector<THWVOLT_CTRL_LINE_RECORD> lines;
  Start();
  // Both handlers are installed before audio plays and before the power supply sends, so no event
  // is missed. The lock is needed because WaitFor reads the same counters.
  hw->SetOnTelemetryReceived([&](const int8_t*, int32_t n) {
    std::lock_guard l(m);
    samples += static_cast<std::size_t>(n);
  });
  hw->SetPSULineCllBack([&](THWVOLT_CTRL_LINE_RECORD* r) {
    std::lock_guard l(m);
    lines.push_back(*r);
  });
  audio->Play();
  ASSERT_TRUE(psu1.Send("D123"));
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard l(m);
    return samples == 4800 * 3 && lines.size() == 1;
  }));
  {
    std::lock_guard l(m);
    EXPECT_EQ(lines[0].Name, "+24В");
    EXPECT_EQ(lines[0].index, 3);
    EXPECT_FLOAT_EQ(lines[0].Value, 24.6f);
    EXPECT_EQ(lines[0].Lastvalue, 0);
  }
  // The recorder's mutex is held while its records are scanned.
  std::lock_guard l(recorder.m);
  std::size_t telemetry = 0;
  int psuRecords = 0, tunerRecords = 0;
  for (const auto& r : recorder.recs) {
    if (r.type == wl_HAL_TELEMETRY) telemetry += r.bytes.size();
    if (r.type == wl_HAL_TUNER_STATE) ++tunerRecords;
    if (r.type != wl_HAL_PSULINES) continue;
    ++psuRecords;
    // Each power-supply line record is 33 bytes. Bytes 28 to 31 are expected to be zero and byte
    // 32 carries the line index 3.
    ASSERT_EQ(r.bytes.size(), 33u);
    EXPECT_EQ(std::vector<std::uint8_t>(r.bytes.begin() + 28, r.bytes.begin() + 32),
              std::vector<std::uint8_t>(4, 0))
        << "zeros where the name stood";
    EXPECT_EQ(r.bytes[32], 3);
  }
  // One telemetry byte per frame of the chosen channel: 4800 * 3 in total.
  EXPECT_EQ(telemetry, 4800u * 3);
  EXPECT_EQ(psuRecords, 1);
  EXPECT_EQ(tunerRecords, 0) << "this source raises no tuner-state event";
}

}  // namespace
