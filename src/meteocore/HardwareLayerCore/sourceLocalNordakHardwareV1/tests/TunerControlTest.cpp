// SPDX-License-Identifier: GPL-3.0-or-later
// The tuner control around the protocol: the automatic amplifier rule on a
// real flight record, its options, and its port (another port, a lost and
// replugged adapter).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/GlobalVars.h"
#include "core/Options.h"
#include "core/tests/TestSupport.h"
#include "devsim/TunerSimulator.h"
#include "flight/DataCollector.h"
#include "sourceLocalNordakHardwareV1/TunerControl.h"

namespace {

using namespace std::chrono_literals;

// Waits for a condition of the worker's making; the bound is a safety net.
template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 60s) {
  // The loop polls every 1 ms. At the deadline it checks pred once more, so a condition that
  // turned true during the last sleep still passes.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return pred();
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

struct Point {
  double downRangeKm;
  double elevationDeg;
  // ECEF X gets a nonzero value only when position is true. The "one without position" row relies
  // on a record whose X stays zero.
  bool position = true;
};

zpUniPacket Packet(const Point& p) {
  zpUniPacket pk{};
  if (p.position) pk.SRC.srcECEF_X_m = 2'800'000;
  // Kilometres become metres here, matching SetAutoLnaDownrange(20000) below, which the "at the
  // distance exactly" row treats as 20 km.
  pk.pdDownRange = p.downRangeKm * 1000;
  pk.pdElevationAngle = p.elevationDeg;
  return pk;
}

class TunerControlTest : public ::testing::Test {
 protected:
  void SetUp() override { initializeOptions(); }
  void TearDown() override { finalizeOptions(); }
  void Fill(const std::vector<Point>& points) {
    // The records are replaced under the record lock, because the tuner's worker reads the same
    // records.
    TSafeLock lock(collector->Data.RecordLock());
    collector->Data.Data.clear();
    for (const Point& p : points) collector->Data.Data.push_back(Packet(p));
  }

  TempStationRoot root;
  std::unique_ptr<TMeteoDataCollector> collector =
      std::make_unique<TMeteoDataCollector>(TDataCollectorLinks{});
  ScopedGlobal collectorGlobal{DataCollector, collector.get()};
};

struct AutoLnaCase {
  const char* label;
  std::vector<Point> records;
  bool lnaOn;
};

class AutoLna : public TunerControlTest, public ::testing::WithParamInterface<AutoLnaCase> {};

TEST_P(AutoLna, FollowsTheLastTwoRecords) {
  TTunerControl tuner;
  tuner.SetAutoLnaAngle(5);
  tuner.SetAutoLnaDownrange(20000);
  // Start from the opposite request, so that the rule is seen to decide.
  tuner.SetFlags(false, !GetParam().lnaOn);
  Fill(GetParam().records);
  // The state is checked right after this call with no wait, so turning auto on must apply the
  // rule at once.
  tuner.SetisLnaAuto(true);
  EXPECT_EQ(tuner.TunerState().isLNAset, GetParam().lnaOn);
}

INSTANTIATE_TEST_SUITE_P(
    Rule, AutoLna,
    ::testing::Values(AutoLnaCase{"far and low", {{1, 40}, {30, 3}, {31, 2.9}}, true},
                      AutoLnaCase{"one at 4 km", {{1, 40}, {30, 3}, {4, 2.9}}, false},
                      AutoLnaCase{"one too high", {{1, 40}, {30, 3}, {31, 5}}, false},
                      AutoLnaCase{
                          "one without position", {{1, 40}, {30, 3}, {31, 2.9, false}}, false},
                      AutoLnaCase{"at the distance exactly", {{1, 40}, {20, 3}, {31, 2.9}}, false},
                      AutoLnaCase{"under three records", {{30, 3}, {31, 2.9}}, false}),
    [](const auto& info) { return ParamName(info.param.label); });

TEST_F(TunerControlTest, WorkerAppliesTheRuleWhenRecordsArrive) {
  TTunerControl tuner;
  tuner.SetAutoLnaAngle(5);
  tuner.SetAutoLnaDownrange(20000);
  tuner.SetisLnaAuto(true);
  // There are no records yet, so the rule leaves the LNA off.
  EXPECT_FALSE(tuner.TunerState().isLNAset);
  Fill({{1, 40}, {30, 3}, {31, 2.9}});
  EXPECT_TRUE(WaitFor([&] { return tuner.TunerState().isLNAset; }));
  // Appending 4 km / 2° makes the last two records 31 km and 4 km, so the worker turns the LNA off
  // again.
  Fill({{1, 40}, {30, 3}, {31, 2.9}, {4, 2}});
  EXPECT_TRUE(WaitFor([&] { return !tuner.TunerState().isLNAset; }));
}

TEST_F(TunerControlTest, SettingsPersistInTheirOptions) {
  {
    // The inner scope destroys this control, so the checks after it read only what it left in
    // Options.
    TTunerControl tuner;
    tuner.SetFlags(true, true);
    tuner.SetAutoLnaAngle(4.5);
    tuner.SetAutoLnaDownrange(15000);
    TComPortParams p = tuner.Com();
    EXPECT_EQ(p.baud, 115200u);
    EXPECT_EQ(p.data, 8);
    p.ComName = "ttyUSB7";
    tuner.SetCom(p);
    // SetCom stores ttyUSB7 even though no port by that name is open.
    EXPECT_FALSE(tuner.isComOpened());
  }
  EXPECT_TRUE(Options->getBoolean("Tuner.AFC"));
  EXPECT_TRUE(Options->getBoolean("Tuner.LNA"));
  EXPECT_EQ(Options->getstr("TTunerControl.com"), "ttyUSB7");
  // A second control built from the same Options reads back every setting stored above.
  TTunerControl again;
  EXPECT_EQ(again.Com().ComName, "ttyUSB7");
  EXPECT_EQ(again.AutoLnaAngle(), 4.5);
  EXPECT_EQ(again.AutoLnaDownrange(), 15000);
  EXPECT_TRUE(again.TunerState().isAFCset);
  EXPECT_TRUE(again.TunerState().isLNAset);
  EXPECT_TRUE(again.isAFC()) << "as requested while the tuner does not answer";
}

TEST_F(TunerControlTest, AnotherPortIsTakenAtOnce) {
  TTunerSimulator first(root.path() / "tuner1");
  TTunerSimulator second(root.path() / "tuner2");
  // The port is named in Options before construction, because the control opens the port it finds
  // there.
  Options->setstr("TTunerControl.com", first.Link().string());
  TTunerControl tuner;
  ASSERT_TRUE(WaitFor([&] { return tuner.isTunerAnswer(); }));
  TComPortParams p = tuner.Com();
  p.ComName = second.Link().string();
  tuner.SetCom(p);
  // Waiting for the second simulator's answers ensures that the tuner's replies now come from the
  // new port.
  ASSERT_TRUE(WaitFor([&] { return second.Model().Answers() > 0 && tuner.isTunerAnswer(); }));
  const int firstRequests = first.Model().StateRequests();
  const std::uint64_t rounds = tuner.Counters().rounds;
  ASSERT_TRUE(WaitFor([&] { return tuner.Counters().rounds > rounds + 20; }));
  // After more than 20 further rounds the first simulator's count of state requests has not moved.
  EXPECT_EQ(first.Model().StateRequests(), firstRequests) << "the old port is closed";
}

TEST_F(TunerControlTest, ReplugSomeTimeAfterAnUnplugAnswersAgain) {
  TTunerSimulator sim(root.path() / "tuner");
  // These values are changed to 0x777 after the replug, so that answers from after the replug can
  // be told apart.
  sim.Model().SetMeasured(0x321, 0x123, 0x555, true, false);
  Options->setstr("TTunerControl.com", sim.Link().string());
  TTunerControl tuner;
  ASSERT_TRUE(WaitFor([&] { return tuner.isTunerAnswer(); }));

  sim.Unplug();
  ASSERT_TRUE(WaitFor([&] { return !tuner.isComOpened() && !tuner.isTunerAnswer(); }));
  // The unplug counts exactly one loss.
  EXPECT_EQ(tuner.PortStats().losses, 1);
  // Tries of the vanished port find nothing: still one loss.
  ASSERT_TRUE(WaitFor([&] { return tuner.PortStats().retries >= 2; }));
  EXPECT_EQ(tuner.PortStats().losses, 1);
  EXPECT_EQ(tuner.PortStats().recoveries, 0);

  ASSERT_TRUE(sim.Replug());
  sim.Model().SetMeasured(0x654, 0x123, 0x777, true, false);
  // AFC level 0x777 exists only after the replug, so this wait proves a fresh answer arrived.
  ASSERT_TRUE(WaitFor([&] { return tuner.isTunerAnswer() && tuner.AFCLEVEL() == 0x777; }));
  EXPECT_TRUE(tuner.isComOpened());
  EXPECT_EQ(tuner.PortStats().recoveries, 1);
  EXPECT_EQ(tuner.TunerState().RRSSI1, 0x654);
  // The log is read as UTF-16. The loop counts each "lost the port" by restarting the search one
  // past the last hit, and it expects one line in spite of the retries.
  const std::string log = ReadUtf16File(root.sysdata("zm_work.log"));
  std::size_t losses = 0;
  for (std::size_t at = log.find("lost the port"); at != std::string::npos;
       at = log.find("lost the port", at + 1))
    ++losses;
  EXPECT_EQ(losses, 1u);
}

}  // namespace
