// SPDX-License-Identifier: GPL-3.0-or-later
// The power-supply monitor: its messages and alerts as a table of cases fed
// through the input buffer (each string one read), and the worker on a
// pseudo-terminal with the simulated unit.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/GlobalVars.h"
#include "core/Options.h"
#include "core/tests/TestSupport.h"
#include "devsim/PsuSimulator.h"
#include "sourceLocalNordakHardwareV1/PSUControl.h"

namespace {

using namespace std::chrono_literals;

template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return pred();
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Holds the nine arguments of the data callback in the order they are passed.
struct Report {
  int index;
  float nominal, value, last, maxWarn, minWarn, maxFault, minFault;
  std::string name;
};

// Counts calls through a pointer to the fixture's counter, so the count survives replacing psu.
// The Refused result also fills in the error text the logs are checked for.
struct FakeActuator final : TShutdownActuator {
  int* calls;
  TShutdownResult result;
  explicit FakeActuator(int* c, TShutdownResult r = TShutdownResult::Requested)
      : calls(c), result(r) {}
  TShutdownResult PowerOff(std::string& error) override {
    ++*calls;
    if (result == TShutdownResult::Refused) error = "org.example.Error.NotAllowed: not now";
    return result;
  }
};

// Every alert must carry wParam 1001. The lParam values are kept in arrival order.
struct AlertLog final : TPowerAlertObserver {
  std::vector<int> lParams;
  void OnPowerAlert(int wParam, int lParam) override {
    EXPECT_EQ(wParam, 1001);
    lParams.push_back(lParam);
  }
};

int Occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  // Restarts one character past each hit, so overlapping matches are counted too.
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class PSUFixture : public ::testing::Test {
 public:
  void SetUp() override {
    initializeOptions();
    // The observer is registered before the monitor exists, so alerts raised during construction
    // or the first reads are caught.
    SetPowerAlertObserver(&alerts);
    psu = std::make_unique<TPSUControl>(std::make_unique<FakeActuator>(&powerOffs));
    psu->SetOnDataReceive([this](int i, float n, float v, float l, float a, float b, float c,
                                 float d, const std::string& name) {
      reports.push_back({i, n, v, l, a, b, c, d, name});
    });
  }
  void TearDown() override {
    // The monitor is destroyed before the observer is removed and the options are closed.
    psu.reset();
    SetPowerAlertObserver(nullptr);
    finalizeOptions();
  }
  // Each string arrives as one read.
  void Feed(const std::vector<std::string>& reads) {
    for (const std::string& r : reads) {
      psu->AddDataToinputBuffer(r.data(), static_cast<std::uint32_t>(r.size()));
      // Processing after each read leaves any unfinished message in the buffer, which lets
      // split-message cases work.
      psu->ProcessReadBuf();
    }
  }
  double Value(char key) {
    for (const TPSUCONTROLLINE& l : psu->Lines.Snapshot())
      if (l.Key == key) return l.Value;
    // Returns -1 for an unknown key, so a missing line cannot pass for a real 0 reading.
    return -1;
  }
  bool InAlert(char key) {
    for (const TPSUCONTROLLINE& l : psu->Lines.Snapshot())
      if (l.Key == key) return l.inAllert;
    return false;
  }

  TempStationRoot root;
  // With a GUI assumed, alerts go to the observer; AlertsGoToNoWindowWithoutOne turns this off.
  ScopedGlobal gui{isNotGui, false};
  AlertLog alerts;
  int powerOffs = 0;
  std::vector<Report> reports;
  std::unique_ptr<TPSUControl> psu;
};

struct Case {
  const char* label;
  std::function<void(PSUFixture&)> run;
};

class PSUMessages : public PSUFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(PSUMessages, Case) {
  GetParam().run(*this);
}

const Case kCases[] = {
    {"D123 is 24.6 V on the +24 V line",
     [](PSUFixture& f) {
       // By the expected values, the three digits are read as 12.3 and scaled to 24.6 on line D,
       // while B120 gives 12.0.
       f.Feed({"D123"});
       EXPECT_DOUBLE_EQ(f.Value('D'), 24.6);
       ASSERT_EQ(f.reports.size(), 1u);
       const Report& r = f.reports[0];
       EXPECT_EQ(r.index, 3);
       EXPECT_EQ(r.name, "+24В");
       EXPECT_FLOAT_EQ(r.nominal, 24);
       EXPECT_FLOAT_EQ(r.value, 24.6f);
       EXPECT_FLOAT_EQ(r.maxWarn, 2);
       EXPECT_FLOAT_EQ(r.minWarn, 2);
       EXPECT_FLOAT_EQ(r.maxFault, 3);
       EXPECT_FLOAT_EQ(r.minFault, 3);
     }},
    {"A5X1 is consumed and changes nothing",
     [](PSUFixture& f) {
       // "A5X1" has a letter in place of a digit. It is consumed as one dropped four-byte message
       // rather than as noise, so the following B120 still parses.
       f.Feed({"A5X1B120"});
       EXPECT_EQ(f.Value('A'), 0);
       EXPECT_DOUBLE_EQ(f.Value('B'), 12.0);
       EXPECT_EQ(f.psu->Counters().droppedLineMessages, 1u);
       EXPECT_EQ(f.psu->Counters().noiseBytes, 0u);
     }},
    {"first S0 is silent and S1 announces mains",
     [](PSUFixture& f) {
       // The first source message only sets the state; a change is counted only from a known
       // previous source.
       f.Feed({"S0"});
       EXPECT_TRUE(f.psu->isBackupPower());
       EXPECT_EQ(f.psu->Counters().sourceChanges, 0u);
       f.Feed({"S1"});
       EXPECT_FALSE(f.psu->isBackupPower());
       EXPECT_EQ(f.psu->Counters().sourceChanges, 1u);
     }},
    {"two A054 raise one alert that A050 clears",
     [](PSUFixture& f) {
       // Two readings in a row raise the alert with lParam 1 and a third does not repeat it. After
       // A050 clears it, two readings raise it again.
       f.Feed({"A054", "A054", "A054"});
       EXPECT_EQ(f.alerts.lParams, std::vector<int>{1});
       EXPECT_TRUE(f.psu->isOnAlertState());
       f.Feed({"A050"});
       EXPECT_FALSE(f.InAlert('A'));
       EXPECT_FALSE(f.psu->isOnAlertState());
       f.Feed({"A054", "A054"});
       EXPECT_EQ(f.alerts.lParams, (std::vector<int>{1, 1}));
     }},
    {"on backup two E105 power the computer off",
     [](PSUFixture& f) {
       // On backup power the first low reading does nothing, and each later one asks for a
       // power-off. The work log records the shutdown once for the whole run of readings.
       f.Feed({"S0", "E105"});
       EXPECT_EQ(f.powerOffs, 0);
       f.Feed({"E105"});
       EXPECT_EQ(f.powerOffs, 1);
       f.Feed({"E105"});
       EXPECT_EQ(f.powerOffs, 2) << "asked on every qualifying reading";
       EXPECT_TRUE(f.alerts.lParams.empty());
       const std::string log = ReadUtf16File(f.root.sysdata("zm_work.log"));
       EXPECT_EQ(Occurrences(log, "Аварийное завершение работы"), 1) << "once per episode";
     }},
    {"on mains two E105 raise the battery-low alert",
     [](PSUFixture& f) {
       // The same readings on mains raise the alert with lParam 400 instead of powering off.
       f.Feed({"S1", "E105", "E105"});
       EXPECT_EQ(f.powerOffs, 0);
       EXPECT_EQ(f.alerts.lParams, std::vector<int>{400});
     }},
    {"Lastvalue is 0 first and the value afterwards",
     [](PSUFixture& f) {
       f.Feed({"B120", "B121"});
       ASSERT_EQ(f.reports.size(), 2u);
       EXPECT_EQ(f.reports[0].last, 0);
       EXPECT_FLOAT_EQ(f.reports[1].last, 12.1f);
       EXPECT_FLOAT_EQ(f.reports[1].value, 12.1f);
     }},
    {"D1 and 23 in separate reads",
     [](PSUFixture& f) {
       f.Feed({"D1"});
       EXPECT_TRUE(f.reports.empty());
       f.Feed({"23"});
       EXPECT_DOUBLE_EQ(f.Value('D'), 24.6);
       EXPECT_EQ(f.psu->Counters().noiseBytes, 0u);
     }},
    {"S and 0 in separate reads",
     [](PSUFixture& f) {
       f.Feed({"S1", "S"});
       EXPECT_FALSE(f.psu->isBackupPower());
       f.Feed({"0"});
       EXPECT_TRUE(f.psu->isBackupPower());
       EXPECT_EQ(f.psu->Counters().sourceChanges, 1u);
     }},
    {"noise is skipped",
     [](PSUFixture& f) {
       // The explicit length 6 keeps the embedded zero byte. The 6 leading bytes plus the trailing
       // "99" make the 8 noise bytes.
       f.Feed({std::string("xz\r\n\0\xff", 6) + "D123" + "99"});
       EXPECT_DOUBLE_EQ(f.Value('D'), 24.6);
       EXPECT_EQ(f.psu->Counters().noiseBytes, 8u);
     }},
    {"a flood over 64 KiB is reported once and the next message is right",
     [](PSUFixture& f) {
       std::mt19937 rng(3);
       // 40000 + 30000 + 1000 = 71000 bytes are buffered before any processing. Beyond the 65536
       // the buffer holds, 5464 are counted as overflow, and a single error line is written.
       const std::string a = PsuNoise(rng, 40000), b = PsuNoise(rng, 30000),
                         c = PsuNoise(rng, 1000);
       f.psu->AddDataToinputBuffer(a.data(), static_cast<std::uint32_t>(a.size()));
       f.psu->AddDataToinputBuffer(b.data(), static_cast<std::uint32_t>(b.size()));
       f.psu->AddDataToinputBuffer(c.data(), static_cast<std::uint32_t>(c.size()));
       f.psu->ProcessReadBuf();
       f.Feed({"D123"});
       EXPECT_EQ(f.psu->Counters().overflowBytes, 71000u - 65536u);
       EXPECT_DOUBLE_EQ(f.Value('D'), 24.6);
       const std::string errors = ReadUtf16File(f.root.sysdata("Error.log"));
       EXPECT_EQ(Occurrences(errors, "Com buffer overflow on TPSUControl"), 1);
     }},
    {"reopening the port forgets the power source",
     [](PSUFixture& f) {
       f.Feed({"S1"});
       TComPortParams p = f.psu->Com();
       p.ComName = "ttyNoSuchPort";
       // Reopening, even on a port that does not exist, resets the known source, so the following
       // S0 counts no change. The new name is saved under TPSUControl.com.
       f.psu->SetCom(p);
       f.Feed({"S0"});
       EXPECT_TRUE(f.psu->isBackupPower());
       EXPECT_EQ(f.psu->Counters().sourceChanges, 0u) << "the first message after the reopening";
       EXPECT_EQ(Options->getstr("TPSUControl.com"), "ttyNoSuchPort");
     }},
};

INSTANTIATE_TEST_SUITE_P(Table, PSUMessages, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return ParamName(info.param.label); });

TEST_F(PSUFixture, RandomBytesAreAllAccountedFor) {
  // Bytes from the whole range, biased toward the message alphabet so that
  // whole, broken and split messages all occur, in reads of random length.
  std::mt19937 rng(11);
  const std::string alphabet = "SABCDE0123456789";
  std::uint64_t fed = 0;
  // Reads are 0 to 8 bytes long. About two bytes in three come from the message alphabet and the
  // rest from the full byte range, roughly 80000 bytes in all.
  for (int read = 0; read < 20000; ++read) {
    std::string chunk(rng() % 9, '\0');
    for (char& c : chunk)
      c = rng() % 3 ? alphabet[rng() % alphabet.size()] : static_cast<char>(rng() & 0xFF);
    fed += chunk.size();
    Feed({chunk});
  }
  const TPSUCounters c = psu->Counters();
  // Noise costs one byte, a source message two bytes and any line message four bytes, accepted or
  // dropped. A remainder under 4 is at most one unfinished message.
  const std::uint64_t consumed =
      c.noiseBytes + 2 * c.sourceMessages + 4 * (c.lineMessages + c.droppedLineMessages);
  EXPECT_LE(consumed, fed);
  EXPECT_LT(fed - consumed, 4u) << "at most an unfinished message waits";
  EXPECT_GT(c.lineMessages, 500u);
  EXPECT_GT(c.droppedLineMessages, 500u);
  EXPECT_EQ(c.overflowBytes, 0u);
  EXPECT_EQ(reports.size(), c.lineMessages);
  for (const TPSUCONTROLLINE& l : psu->Lines.Snapshot()) {
    EXPECT_GE(l.Value, 0);
    // Every value stays between 0 and 99.9 times the line's factor, and each history stays within
    // HistMaxRecords.
    EXPECT_LE(l.Value, 99.9 * l.koef);
    EXPECT_LE(l.History.Count, HistMaxRecords);
  }
}

TEST_F(PSUFixture, StartsOnBackupWithFiveQuietLinesAndTheFirstPortClosed) {
  EXPECT_TRUE(psu->isBackupPower());
  EXPECT_FALSE(psu->isComOpened());
  // The monitor starts on COM8, which is expected not to open here, and that first failure leaves
  // nothing in the work log.
  EXPECT_EQ(psu->Com().ComName, "COM8");
  const auto lines = psu->Lines.Snapshot();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[4].Name, "ВНС");
  EXPECT_TRUE(lines[4].isBackup);
  const std::string log = ReadUtf16File(root.sysdata("zm_work.log"));
  EXPECT_EQ(log.find("COM8"), std::string::npos) << "the first port fails quietly";
}

TEST_F(PSUFixture, ARefusedPowerOffIsLoggedWithItsErrorAndNeverAsSuccess) {
  psu = std::make_unique<TPSUControl>(
      std::make_unique<FakeActuator>(&powerOffs, TShutdownResult::Refused));
  // After S0, E100 alone does nothing, and E099 and E098 each ask, hence two refused calls. The
  // refusal is logged once, with the actuator's error text.
  Feed({"S0", "E100", "E099", "E098"});
  EXPECT_EQ(powerOffs, 2);
  const std::string errors = ReadUtf16File(root.sysdata("Error.log"));
  EXPECT_EQ(Occurrences(errors, "The power-off was refused: org.example.Error.NotAllowed: not now"),
            1);
  EXPECT_EQ(ReadUtf16File(root.sysdata("zm_work.log")).find("accepted"), std::string::npos);
  // Back above the limit, then low again: a new episode, logged again.
  Feed({"E120", "E100", "E100"});
  EXPECT_EQ(Occurrences(ReadUtf16File(root.sysdata("Error.log")), "The power-off was refused"), 2);
}

TEST_F(PSUFixture, TheDryRunOptionAsksForNothing) {
  Options->setBoolean(kOptShutdownDryRun, true);
  // The dry-run option makes the actuator request nothing. With it off, the logind actuator is
  // built.
  const std::unique_ptr<TShutdownActuator> actuator = MakeShutdownActuatorFromOptions();
  std::string error;
  EXPECT_EQ(actuator->PowerOff(error), TShutdownResult::DryRun);
  Options->setBoolean(kOptShutdownDryRun, false);
  EXPECT_NE(dynamic_cast<TLogindShutdownActuator*>(MakeShutdownActuatorFromOptions().get()),
            nullptr)
      << "a station powers off for real";
}

TEST_F(PSUFixture, AlertsGoToNoWindowWithoutOne) {
  ScopedGlobal noGui(isNotGui, true);
  // Two C170 readings still put the monitor in alert state, but nothing is sent to the observer.
  Feed({"C170", "C170"});
  EXPECT_TRUE(alerts.lParams.empty());
  EXPECT_TRUE(psu->isOnAlertState());
}

TEST_F(PSUFixture, WorkerReadsTheUnitOnItsPortAcrossSplitsAndAReplug) {
  TPsuSimulator unit(root.path() / "psu");
  TComPortParams p = psu->Com();
  p.ComName = unit.Link().string();
  psu->SetCom(p);
  ASSERT_TRUE(psu->isComOpened());
  // SendSplit delivers "D123" in 2 pieces 100 ms apart, and the worker must join them into one
  // message.
  ASSERT_TRUE(unit.SendSplit("D123", 2, 100ms));
  ASSERT_TRUE(WaitFor([&] { return Value('D') != 0; }));
  EXPECT_DOUBLE_EQ(Value('D'), 24.6);
  ASSERT_TRUE(unit.SendSplit("S0", 1, 100ms));
  ASSERT_TRUE(unit.Send("S1"));
  // Two source messages but only one change, because the first S0 is not counted as a change.
  ASSERT_TRUE(WaitFor([&] { return psu->Counters().sourceMessages == 2; }));
  EXPECT_EQ(psu->Counters().sourceChanges, 1u);
  EXPECT_FALSE(psu->isBackupPower());

  unit.Unplug();
  // Unplugging must count one loss and close the port. Replugging must reopen it without a new
  // SetCom and count one recovery.
  ASSERT_TRUE(WaitFor([&] { return psu->PortStats().losses == 1 && !psu->isComOpened(); }));
  ASSERT_TRUE(unit.Replug());
  ASSERT_TRUE(WaitFor([&] { return psu->isComOpened(); }));
  ASSERT_TRUE(unit.Send(TPsuSimulator::NominalReport()));
  // One line message was already counted from D123, so waiting for 6 waits for the further
  // messages in the nominal report.
  ASSERT_TRUE(WaitFor([&] { return psu->Counters().lineMessages == 6; }));
  EXPECT_DOUBLE_EQ(Value('E'), 27.0);
  EXPECT_EQ(psu->PortStats().recoveries, 1);
}

}  // namespace
