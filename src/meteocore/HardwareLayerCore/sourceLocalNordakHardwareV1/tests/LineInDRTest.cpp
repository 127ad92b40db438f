// SPDX-License-Identifier: GPL-3.0-or-later
// The line input object: its settings from options and switches, delivery
// of whole blocks in the period the device grants, replay, a missing
// device, overruns, and the real ALSA path through a file-backed PCM.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/CommandLine.h"
#include "core/GlobalVars.h"
#include "core/Options.h"
#include "core/tests/TestSupport.h"
#include "sourceLocalNordakHardwareV1/LineInDR.h"
#include "sourceLocalNordakHardwareV1/tests/FakeAudioSystem.h"

namespace {

using namespace std::chrono_literals;

// Polls the predicate about once a millisecond. After the deadline it returns one final
// evaluation, so a condition that turns true at the last moment still passes. The default limit is
// 60 seconds.
template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return pred();
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Left and right differ, and every step is at least 10 in 8-bit terms, so
// that the dead band (on by default) passes the signal unchanged.
std::vector<std::int16_t> StereoFixture(std::size_t frames) {
  std::vector<std::int16_t> s;
  for (std::size_t i = 0; i < frames; ++i) {
    // Each frame gets left then right, interleaved. For i = 1 the left value is (37 - 100) * 256 =
    // -16128 and the right value is (100 - 53) * 256 + 17 = 12049.
    s.push_back(static_cast<std::int16_t>((static_cast<int>((i * 37) % 200) - 100) * 256));
    s.push_back(static_cast<std::int16_t>((100 - static_cast<int>((i * 53) % 200)) * 256 + 17));
  }
  return s;
}

// Takes every second value starting at the given index (0 left, 1 right) and converts it. This
// gives exactly what the line input should deliver for that channel.
std::vector<std::int8_t> Channel(const std::vector<std::int16_t>& stereo, int channel) {
  std::vector<std::int8_t> out;
  for (std::size_t i = channel; i < stereo.size(); i += 2)
    out.push_back(ConvertSample16(stereo[i]));
  return out;
}

// What the owner receives.
struct Received {
  std::mutex m;
  std::vector<std::int8_t> samples;
  std::vector<int> blocks;
  void operator()(const std::int8_t* b, std::int32_t n) {
    std::lock_guard l(m);
    samples.insert(samples.end(), b, b + n);
    blocks.push_back(n);
  }
  std::size_t size() {
    std::lock_guard l(m);
    return samples.size();
  }
};

// Each test gets fresh options, a temporary station root, replay forced off and a command line of
// just "prog". The script is shared with every FakeAudioSystem built by Make(), so fields the test
// changes after Make() are seen by the fake; the device test relies on this.
class LineInTest : public ::testing::Test {
 protected:
  void SetUp() override { initializeOptions(); }
  void TearDown() override { finalizeOptions(); }
  std::unique_ptr<TLineInDR> Make() {
    return std::make_unique<TLineInDR>(std::make_unique<FakeAudioSystem>(script));
  }

  TempStationRoot root;
  ScopedGlobal replay{isSimulating, false};
  ScopedGlobal commandLine{CommandLineParams, SetCommandLineParams, {"prog"}};
  std::shared_ptr<FakeAudioScript> script = std::make_shared<FakeAudioScript>();
};

// The args are appended after "prog". The two option values are written before construction, and
// channel and inverted are the expected results.
struct SettingsCase {
  const char* label;
  std::vector<std::string> args;
  int optionChannel;
  int optionInverse;
  int channel;
  bool inverted;
};

class LineInSettingsTest : public LineInTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(LineInSettingsTest, FromOptionsAndSwitches) {
  std::vector<std::string> params = {"prog"};
  params.insert(params.end(), GetParam().args.begin(), GetParam().args.end());
  SetCommandLineParams(params);
  Options->setint("linein channel", GetParam().optionChannel);
  Options->setint("inverse_input", GetParam().optionInverse);
  // With no device the object is built but never captures, so only the settings it derived are
  // examined.
  script->missing = true;
  const auto in = Make();
  EXPECT_EQ(in->Channel(), GetParam().channel);
  EXPECT_EQ(in->InverseInputSignal(), GetParam().inverted);
}

// "-channel 5" on stereo expects 1, and an option of -3 expects 0, so both ends are clamped. A
// missing or non-numeric value after "-channel" leaves the option in force. "-p" together with
// "-np", in either order, ends up not inverted.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineInSettingsTest,
    ::testing::Values(SettingsCase{"nothing given", {}, 0, 0, 0, false},
                      SettingsCase{"-channel 5 on stereo", {"-channel", "5"}, 0, 0, 1, false},
                      SettingsCase{"-channel 0 over the option", {"-channel", "0"}, 1, 0, 0, false},
                      SettingsCase{"-channel last keeps the option", {"-channel"}, 1, 0, 1, false},
                      SettingsCase{
                          "-channel x keeps the option", {"-channel", "x"}, 1, 0, 1, false},
                      SettingsCase{"option channel clamped", {}, -3, 0, 0, false},
                      SettingsCase{"option inverts", {}, 0, 1, 0, true},
                      SettingsCase{"-p inverts", {"-p"}, 0, 0, 0, true},
                      SettingsCase{"-np over the option", {"-np"}, 0, 1, 0, false},
                      SettingsCase{"-p -np is not inverted", {"-p", "-np"}, 0, 0, 0, false},
                      SettingsCase{"-np -p is not inverted", {"-np", "-p"}, 0, 0, 0, false}),
    [](const auto& info) { return ParamName(info.param.label); });

TEST_F(LineInTest, DefaultsKeepOnlyTheDeadBand) {
  script->missing = true;
  const auto in = Make();
  EXPECT_TRUE(in->CorrectDC());
  EXPECT_FALSE(in->CorrectDCOffset());
  EXPECT_FALSE(in->isAGCUse());
  EXPECT_FALSE(in->isFilterUse());
  EXPECT_EQ(in->FilterLevel(), 7);
  EXPECT_EQ(in->AGCLevel(), 1.0);
  EXPECT_EQ(in->SampleSpeed(), 48000u);
  EXPECT_EQ(in->PCMName(), "default");
}

// All three periods leave a partial last block. For 48123 frames, 4800 gives 10 whole blocks plus
// 123 frames, 1024 gives 46 plus 1019, and 6000 gives 8 plus 123. That is why the block-size loop
// skips the last entry.
TEST_F(LineInTest, ChosenChannelArrivesWholeInBlocksOfTheGrantedPeriod) {
  struct Case {
    std::uint32_t grant;
    int channel;
  };
  for (const Case c : {Case{0, 1}, Case{1024, 0}, Case{6000, 1}}) {
    SCOPED_TRACE(testing::Message() << "granted " << c.grant << ", channel " << c.channel);
    // A new script per round keeps the previous stream and grant from leaking into the next
    // instance.
    script = std::make_shared<FakeAudioScript>();
    script->stream = StereoFixture(48000 + 123);
    script->grantPeriod = c.grant;
    Options->setint("linein channel", c.channel);
    Received got;
    const auto in = Make();
    in->SetOnDataRcv(std::ref(got));
    script->Play();
    ASSERT_TRUE(in->LineinActive());
    ASSERT_TRUE(WaitFor([&] { return got.size() >= 48000 + 123; }));
    EXPECT_EQ(got.samples, Channel(script->stream, c.channel));
    // A grant of 0 is expected to fall back to 4800 frames per period, a tenth of a second at
    // 48000 Hz.
    const int period = c.grant ? static_cast<int>(c.grant) : 4800;
    EXPECT_EQ(in->Counters().grantedPeriod, static_cast<std::uint32_t>(period));
    for (std::size_t i = 0; i + 1 < got.blocks.size(); ++i) EXPECT_EQ(got.blocks[i], period);
  }
}

TEST_F(LineInTest, NothingIsDeliveredDuringAReplay) {
  script->stream = StereoFixture(24000);
  isSimulating = true;
  Received got;
  const auto in = Make();
  in->SetOnDataRcv(std::ref(got));
  script->Play();
  // All 24000 frames are counted as dropped while replaying, and none reach the receiver or the
  // block counter.
  ASSERT_TRUE(WaitFor([&] { return in->Counters().droppedInReplay == 24000; }));
  EXPECT_EQ(got.size(), 0u);
  EXPECT_EQ(in->Counters().blocks, 0u);
}

TEST_F(LineInTest, NoCaptureDeviceNeverRecords) {
  script->missing = true;
  Received got;
  const auto in = Make();
  in->SetOnDataRcv(std::ref(got));
  // With no device, switching the input on has no effect.
  EXPECT_FALSE(in->LineinActive());
  in->SetLineinActive(true);
  EXPECT_FALSE(in->LineinActive());
  EXPECT_EQ(got.size(), 0u);
  const std::string log = ReadUtf16File(root.sysdata("zm_work.log"));
  EXPECT_NE(log.find("no capture device \"default\""), std::string::npos);
  // Searching again from just past the first match must find nothing, so the missing device is
  // logged exactly once.
  EXPECT_EQ(log.find("no capture device", log.find("no capture device") + 1), std::string::npos)
      << "said once";
  // A missing device is logged as such and is not counted as an interface failure; compare the
  // refused-format case below.
  EXPECT_EQ(ReadUtf16File(root.sysdata("Error.log")).find("audio interface fail"),
            std::string::npos);
}

TEST_F(LineInTest, ADeviceThatRefusesTheFormatIsAnAudioInterfaceFailure) {
  script->refuse = true;
  const auto in = Make();
  EXPECT_FALSE(in->LineinActive());
  EXPECT_NE(ReadUtf16File(root.sysdata("Error.log")).find("audio interface fail"),
            std::string::npos);
}

// The fake reports an overrun on its reads 1 and 2. All 4 * 4800 = 19200 frames must still arrive,
// with both overruns counted and logged.
TEST_F(LineInTest, OverrunsAreCountedAndRecordingGoesOn) {
  script->stream = StereoFixture(4800 * 4);
  script->overrunAtRead = {1, 2};
  Received got;
  const auto in = Make();
  in->SetOnDataRcv(std::ref(got));
  script->Play();
  ASSERT_TRUE(WaitFor([&] { return got.size() == 4800 * 4; }));
  EXPECT_EQ(in->Counters().overruns, 2u);
  EXPECT_NE(ReadUtf16File(root.sysdata("zm_work.log")).find("input overrun"), std::string::npos);
}

TEST_F(LineInTest, DeviceListIsCutAndDeviceNumbersSwitchThePCM) {
  // The descriptions are joined with commas. The expected string shows the second one cut at its "
  // (" (keeping the space), while "ab(c)" is kept whole.
  script->devices = {{"default", "Default Audio Device"},
                     {"hw:CARD=PCH,DEV=0", "HDA Intel PCH, ALC892 Analog (line)\nDirect device"},
                     {"x", "ab(c)"}};
  script->missing = true;
  const auto in = Make();
  EXPECT_EQ(in->GetDevicesInComma(), "Default Audio Device,HDA Intel PCH, ALC892 Analog ,ab(c)");
  EXPECT_EQ(in->DeviceInId(), -1);
  // Only three devices are listed, indices 0 to 2, so 3 is ignored and the PCM stays "default".
  in->SetDeviceInId(3);
  EXPECT_EQ(in->DeviceInId(), -1) << "out of range: ignored";
  EXPECT_EQ(in->PCMName(), "default");
  // The fake shares the script, so making the device present now affects the instance already
  // built.
  script->missing = false;
  script->stream = StereoFixture(4800);
  in->SetLineinActive(true);
  ASSERT_TRUE(in->LineinActive());
  // Switching to device 1 while active is expected to reopen capture on that device's PCM name,
  // which is the last name the fake recorded as opened.
  in->SetDeviceInId(1);
  EXPECT_EQ(in->DeviceInId(), 1);
  EXPECT_EQ(in->PCMName(), "hw:CARD=PCH,DEV=0");
  EXPECT_TRUE(in->LineinActive()) << "restarted on the new device";
  EXPECT_EQ(script->opened.back(), "hw:CARD=PCH,DEV=0");
}

TEST_F(LineInTest, PCMFormatChangeClampsTheChannel) {
  SetCommandLineParams({"prog", "-channel", "1"});
  script->missing = true;
  const auto in = Make();
  EXPECT_EQ(in->Channel(), 1);
  // A mono format leaves channel 0 as the only valid one, so the earlier channel 1 is clamped
  // down. The rate is taken from the format too.
  in->SetPCMFormat({44100, 1}, false);
  EXPECT_EQ(in->Channel(), 0);
  EXPECT_EQ(in->SampleSpeed(), 44100u);
}

// ALSA itself, with a configuration of the test's own: a capture PCM that
// reads a raw file (the file plugin over the null device).
class AlsaLineInTest : public LineInTest {
 protected:
  // The current ALSA_CONFIG_PATH is saved because UseFilePCM overrides it for the whole process;
  // TearDown puts it back or removes it.
  void SetUp() override {
    LineInTest::SetUp();
    const char* old = std::getenv("ALSA_CONFIG_PATH");
    hadConfig = old != nullptr;
    if (old) oldConfig = old;
  }
  void TearDown() override {
    if (hadConfig) {
      ::setenv("ALSA_CONFIG_PATH", oldConfig.c_str(), 1);
    } else {
      ::unsetenv("ALSA_CONFIG_PATH");
    }
    LineInTest::TearDown();
  }
  // The fixture is written as raw interleaved 16-bit samples in host byte order, two bytes per
  // value. The generated configuration defines a capture PCM named zmlinein that reads this file
  // through the file plugin over a null slave. Pointing ALSA_CONFIG_PATH at it must happen before
  // a TLineInDR is constructed, because construction opens the device named in the options.
  void UseFilePCM(const std::vector<std::int16_t>& stereo) {
    const auto raw = root.path() / "linein.raw";
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(stereo.data()),
               static_cast<std::streamsize>(stereo.size() * 2));
    const auto conf = root.path() / "asound.conf";
    std::ofstream(conf) << "pcm.zmlinein {\n  type file\n  slave.pcm { type null }\n"
                        << "  file \"/dev/null\"\n  infile \"" << raw.string() << "\"\n"
                        << "  format \"raw\"\n"
                        << "  hint { show on description \"Station line in (file)\" }\n}\n";
    ::setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
  }
  bool hadConfig = false;
  std::string oldConfig;
};

TEST_F(AlsaLineInTest, RawFileArrivesBitExactAsTheChosenChannelInPeriodBlocks) {
  // 4800 * 5 + 700 = 24700 frames, so the file ends partway through a sixth period.
  const std::vector<std::int16_t> fixture = StereoFixture(4800 * 5 + 700);
  UseFilePCM(fixture);
  Options->setstr("linein.device", "zmlinein");
  for (int channel : {1, 0}) {
    SCOPED_TRACE(channel);
    Options->setint("linein channel", channel);
    Received got;
    TLineInDR in;
    // Started again from the file's beginning once the receiver is in place.
    in.SetLineinActive(false);
    in.SetOnDataRcv(std::ref(got));
    in.SetLineinActive(true);
    ASSERT_TRUE(in.LineinActive());
    // The PCM may keep delivering after the file's end. So the test waits for at least one sample
    // per fixture frame and compares only that prefix.
    ASSERT_TRUE(WaitFor([&] { return got.size() >= fixture.size() / 2; }));
    // Capture is stopped before got.samples is read without its lock, so nothing is appended
    // during the comparison.
    in.SetLineinActive(false);
    const std::vector<std::int8_t> want = Channel(fixture, channel);
    ASSERT_GE(got.samples.size(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), got.samples.begin()));
    // Every delivered block is a full period, including those past the 700-frame tail.
    for (int n : got.blocks) EXPECT_EQ(n, 4800);
    EXPECT_EQ(in.Counters().grantedPeriod, 4800u);
    // The hint's description "Station line in (file)" appears cut at its parenthesis.
    EXPECT_EQ(in.GetDevicesInComma(), "Station line in ");
  }
}

TEST_F(AlsaLineInTest, NoCapturePCMMeansNoDeliveryAndStartUpGoesOn) {
  UseFilePCM(StereoFixture(10));
  // An unknown PCM name must let construction finish with the input inactive and nothing
  // delivered.
  Options->setstr("linein.device", "zm_no_such_pcm");
  Received got;
  TLineInDR in;
  in.SetOnDataRcv(std::ref(got));
  EXPECT_FALSE(in.LineinActive());
  EXPECT_EQ(got.size(), 0u);
}

}  // namespace
