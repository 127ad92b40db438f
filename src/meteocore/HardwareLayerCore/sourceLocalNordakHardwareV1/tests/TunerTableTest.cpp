// SPDX-License-Identifier: GPL-3.0-or-later
// The tuner against the simulated tuner: one table of cases, each run on
// the stepped protocol core and on the real tuner control over a
// pseudo-terminal (see TunerRigs.h).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/tests/TestSupport.h"
#include "sourceLocalNordakHardwareV1/tests/TunerRigs.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
// Command codes that CountCommand tallies on the simulator's side.
constexpr std::uint8_t kFlags = 0x4, kAttenuators = 0x5;

// The tuner has answered and the stored flags (AFC off, LNA off) went out.
void Settle(TunerRig& rig) {
  ASSERT_TRUE(rig.RunUntil([&] { return rig.Available(); }));
  // After the first answer, _sendflags is waited up to 3. The five extra rounds let the settling
  // traffic end before a case starts counting.
  ASSERT_TRUE(rig.RunUntil([&] { return rig.State()._sendflags >= 3; }));
  rig.RunRounds(5);
}

void FirstAnswerBringsExactlyThreeFlagBytes(TunerRig& rig) {
  ASSERT_NO_FATAL_FAILURE(Settle(rig));
  rig.RunRounds(20);
  // Three flag commands, each carrying 0x48.
  EXPECT_EQ(rig.Sim().CountCommand(kFlags), 3);
  EXPECT_EQ(rig.Sim().CountReceived(Bytes{0x48}), 3) << "AFC off, LNA off";
  EXPECT_TRUE(rig.Sim().FrequencyWrites().empty()) << "no frequency before one is set";
  EXPECT_EQ(rig.Sim().CountCommand(kAttenuators), 0);
  // Without any SetFrequency the state reports 403 MHz.
  EXPECT_EQ(rig.State().Freq, 403'000'000u);
}

void FrequencyGoesOutTwiceAndIsConfirmed(TunerRig& rig) {
  ASSERT_NO_FATAL_FAILURE(Settle(rig));
  rig.SetFrequency(403'456'789);
  // SetFrequency truncates to 100 Hz before any round runs: 403 456 789 becomes 403 456 700.
  EXPECT_EQ(rig.State().Freq, 403'456'700u) << "truncated to 100 Hz at once";
  ASSERT_TRUE(rig.RunUntil([&] { return rig.State()._sendfreq == 3; }));
  rig.RunRounds(20);
  // The code is (403 456 700 − 400 000 000) / 100 = 34567 = 0x8707. The four bytes carry 8, 7, 0,
  // 7 in their low nibbles and 0 to 3 in their high nibbles, and the group goes out twice.
  EXPECT_EQ(rig.Sim().CountReceived(Bytes{0x08, 0x17, 0x20, 0x37}), 2);
  EXPECT_EQ(rig.Sim().State().freqCode, 34567);
  EXPECT_EQ(rig.Counters().frequencyRejected, 0u);
  EXPECT_EQ(rig.State().Freq, 403'456'700u);
}

void FrequenciesOutsideTheBandAreClamped(TunerRig& rig) {
  ASSERT_NO_FATAL_FAILURE(Settle(rig));
  rig.SetFrequency(399'000'000);
  // 399 MHz is raised to the 400 MHz floor, so the code is 0 and the bytes are 00 10 20 30.
  EXPECT_EQ(rig.State().Freq, 400'000'000u);
  ASSERT_TRUE(rig.RunUntil([&] { return rig.State()._sendfreq == 3; }));
  EXPECT_EQ(rig.Sim().State().freqCode, 0);
  rig.SetFrequency(407'000'000);
  // 407 MHz is lowered to 406 MHz, so the code is 6 000 000 / 100 = 60000 = 0xEA60 and the bytes
  // are 0E 1A 26 30.
  EXPECT_EQ(rig.State().Freq, 406'000'000u);
  ASSERT_TRUE(rig.RunUntil([&] { return rig.State()._sendfreq == 3; }));
  EXPECT_EQ(rig.Sim().State().freqCode, 60000);
  EXPECT_EQ(rig.Sim().CountReceived(Bytes{0x00, 0x10, 0x20, 0x30}), 2);
  EXPECT_EQ(rig.Sim().CountReceived(Bytes{0x0E, 0x1A, 0x26, 0x30}), 2);
}

void OtherFlagsReportedAreSentAgainThreeTimes(TunerRig& rig) {
  ASSERT_NO_FATAL_FAILURE(Settle(rig));
  rig.SetFlags(true, true);
  // Requesting AFC and LNA on sends 0x44 three times.
  ASSERT_TRUE(rig.RunUntil([&] { return rig.Sim().CountReceived(Bytes{0x44}) == 3; }));
  ASSERT_TRUE(rig.RunUntil([&] { return rig.State().isLNAread && rig.State().isAFCread; }));
  rig.RunRounds(10);
  const int before = rig.Sim().CountCommand(kFlags);
  // LNA off, AFC on, no synchronisation, while the LNA is requested on.
  rig.Inject(Bytes{0x4C});
  // The injected report disagrees with the requested LNA. It brings exactly three more flag
  // commands, all 0x44, so six in total, and none after the next 20 rounds.
  ASSERT_TRUE(rig.RunUntil([&] { return rig.Sim().CountCommand(kFlags) == before + 3; }));
  rig.RunRounds(20);
  EXPECT_EQ(rig.Sim().CountCommand(kFlags), before + 3);
  EXPECT_EQ(rig.Sim().CountReceived(Bytes{0x44}), 6);
}

void FlagsByteDecodes(TunerRig& rig) {
  ASSERT_NO_FATAL_FAILURE(Settle(rig));
  // With the simulator silent and three rounds run, only the injected byte sets the flags read
  // afterwards.
  rig.Sim().SetSilent(true);
  rig.RunRounds(3);
  rig.Inject(Bytes{0x4C});
  ASSERT_TRUE(rig.RunUntil([&] { return rig.State().isAFCread; }));
  const TTunerParams t = rig.State();
  EXPECT_FALSE(t.isLNAread);
  EXPECT_TRUE(t.isAFCread);
  EXPECT_FALSE(t.SYN1);
  EXPECT_FALSE(t.SYN2);
}

void SignalStrengthNibblesReplaceTheirBits(TunerRig& rig) {
  ASSERT_NO_FATAL_FAILURE(Settle(rig));
  rig.Sim().SetSilent(true);
  rig.RunRounds(3);
  rig.Inject(Bytes{0x6A, 0x75, 0x80});
  // Each byte's low nibble lands in one nibble of RRSSI1, and the high nibble picks which one: 6A,
  // 75, 80 give A, 5, 0, which is 0xA50. A lone 7C then replaces only the middle nibble, giving
  // 0xAC0.
  ASSERT_TRUE(rig.RunUntil([&] { return rig.State().RRSSI1 == 0xA50; }));
  rig.Inject(Bytes{0x7C});
  ASSERT_TRUE(rig.RunUntil([&] { return rig.State().RRSSI1 == 0xAC0; }));
}

void ByteF3ChangesNothing(TunerRig& rig) {
  ASSERT_NO_FATAL_FAILURE(Settle(rig));
  rig.Sim().SetSilent(true);
  rig.RunRounds(3);
  const TTunerParams before = rig.State();
  const std::uint64_t read = rig.Counters().bytesRead;
  rig.Inject(Bytes{0xF3});
  // bytesRead growing by exactly one shows that F3 was consumed, and the whole state must still
  // compare equal.
  ASSERT_TRUE(rig.RunUntil([&] { return rig.Counters().bytesRead == read + 1; }));
  EXPECT_EQ(rig.State(), before);
}

void AttenuatorByteGoesOutThreeTimes(TunerRig& rig) {
  ASSERT_NO_FATAL_FAILURE(Settle(rig));
  // Attenuator 1 automatic, attenuator 2 on: 0x50 | 0x04 | 0x02.
  rig.SetATTS(true, false, false, true);
  ASSERT_TRUE(rig.RunUntil([&] { return rig.State()._sendatt == 3; }));
  rig.RunRounds(20);
  EXPECT_EQ(rig.Sim().CountCommand(kAttenuators), 3);
  EXPECT_EQ(rig.Sim().CountReceived(Bytes{0x56}), 3);
  // The simulator keeps 0x6 from the byte it received.
  EXPECT_EQ(rig.Sim().State().attenuators, 0x6);
  const TTunerParams t = rig.State();
  EXPECT_TRUE(t.isATT1AUTO);
  EXPECT_FALSE(t.isATT1EN);
  EXPECT_FALSE(t.isATT2AUTO);
  EXPECT_TRUE(t.isATT2EN);
}

void SilentTunerBecomesUnavailableAndPendingFrequencyWaits(TunerRig& rig) {
  ASSERT_NO_FATAL_FAILURE(Settle(rig));
  rig.Sim().SetSilent(true);
  const std::uint64_t requests = rig.Counters().stateRequests;
  ASSERT_TRUE(rig.RunUntil([&] { return !rig.Available(); }));
  // The exact count is checked only on the stepped rig. With threads, an answer may still be in
  // transit.
  if (rig.Stepped()) {
    // The answer already on its way is read with the first round; the 21
    // polls after it go unanswered.
    EXPECT_EQ(rig.Counters().stateRequests - requests, 1u + 21u);
  }
  rig.SetFrequency(404'000'000);
  const std::size_t sentBefore = rig.Sim().Received().size();
  rig.RunRounds(30);
  const Bytes received = rig.Sim().Received();
  ASSERT_GT(received.size(), sentBefore);
  // While the tuner is silent the pending frequency is held back, and only the state-request bytes
  // 0x6F and 0x7C go out.
  for (std::size_t i = sentBefore; i < received.size(); ++i) {
    EXPECT_TRUE(received[i] == 0x6F || received[i] == 0x7C)
        << "only state requests while the tuner is silent, got " << int{received[i]};
  }
  EXPECT_TRUE(rig.Sim().FrequencyWrites().empty());

  rig.Sim().SetSilent(false);
  const std::uint64_t answers = rig.Counters().answers;
  ASSERT_TRUE(rig.RunUntil([&] { return rig.Counters().answers > answers; }));
  if (rig.Stepped()) {
    rig.RunRounds(1);
    // 404 MHz is code (404 000 000 − 400 000 000) / 100 = 40000.
    EXPECT_EQ(rig.Sim().FrequencyWrites(), std::vector<std::uint16_t>{40000})
        << "out with the round after the answer";
  }
  ASSERT_TRUE(rig.RunUntil([&] { return rig.State()._sendfreq == 3; }));
  EXPECT_EQ(rig.Sim().State().freqCode, 40000);
}

void WrongEchoIsResentUntilEqual(TunerRig& rig) {
  ASSERT_NO_FATAL_FAILURE(Settle(rig));
  rig.Sim().EchoWrongFrequency(6, 1);
  rig.SetFrequency(403'456'789);
  // Up to 1000 rounds are allowed, because each wrong echo causes a resend.
  ASSERT_TRUE(rig.RunUntil([&] { return rig.State()._sendfreq == 3; }, 1000));
  rig.RunRounds(20);
  const TTunerCounters c = rig.Counters();
  EXPECT_GE(c.frequencyRejected, 1u);
  EXPECT_EQ(c.frequencyConfirmed, 1u);
  // Each rejection resends the four-byte group twice: one rejection gives 2·(1+1) = 4 sends. Every
  // code written is still 34567.
  EXPECT_EQ(rig.Sim().CountReceived(Bytes{0x08, 0x17, 0x20, 0x37}),
            static_cast<int>(2 * (c.frequencyRejected + 1)));
  for (std::uint16_t code : rig.Sim().FrequencyWrites()) EXPECT_EQ(code, 34567);
}

void SplitAnswerIsConfirmedWithoutResending(TunerRig& rig) {
  ASSERT_NO_FATAL_FAILURE(Settle(rig));
  // Answers arrive split, yet the first pair is confirmed with no rejection and no resend.
  rig.Sim().SplitAnswers(1000, 2);
  rig.SetFrequency(403'456'789);
  ASSERT_TRUE(rig.RunUntil([&] { return rig.State()._sendfreq == 3; }));
  rig.RunRounds(20);
  EXPECT_EQ(rig.Counters().frequencyRejected, 0u);
  EXPECT_EQ(rig.Sim().CountReceived(Bytes{0x08, 0x17, 0x20, 0x37}), 2);
  EXPECT_TRUE(rig.Available());
}

void GarbageIsRightAfterTheNextCleanAnswer(TunerRig& rig) {
  // The measured values are set before settling, so every clean answer carries them.
  rig.Sim().SetMeasured(0x3C1, 0x2B2, 0x1A3, true, true);
  ASSERT_NO_FATAL_FAILURE(Settle(rig));
  rig.Sim().AddGarbage(60);
  const int answers = rig.Sim().Answers();
  // Two more simulator answers after the garbage make sure a clean answer follows it.
  ASSERT_TRUE(rig.RunUntil([&] { return rig.Sim().Answers() > answers + 1; }));
  ASSERT_TRUE(rig.RunUntil(
      [&] {
        const TTunerParams t = rig.State();
        return t.RRSSI1 == 0x3C1 && t.RRSSI2 == 0x2B2 && t.AFCLEVEL == 0x1A3 && t.SYN1 && t.SYN2 &&
               t.Freq == 403'000'000u && !t.isATT1EN;
      },
      rig.Stepped() ? 2 : 20));
}

void ReplaySendsNothingAndFallsSilentAfter300Polls(TunerRig& rig) {
  ASSERT_NO_FATAL_FAILURE(Settle(rig));
  // The stepped rig routes rounds to a line that fails the test on any write. The pty rig sets
  // isSimulating.
  rig.SetReplay(true);
  rig.RunRounds(2);
  const std::size_t received = rig.Sim().Received().size();
  const std::uint64_t rounds = rig.Counters().rounds;
  // A frequency set during the replay must not be written to the line.
  rig.SetFrequency(404'000'000);
  ASSERT_TRUE(rig.RunUntil([&] { return !rig.Available(); }, 400));
  const std::uint64_t polls = rig.Counters().rounds - rounds;
  // At least 299 rounds pass before the tuner counts as unavailable, and the stepped rig checks
  // the exact number.
  EXPECT_GE(polls, 299u);
  if (rig.Stepped()) {
    EXPECT_EQ(polls, 301u - 2u);
  }
  rig.RunRounds(5);
  EXPECT_EQ(rig.Sim().Received().size(), received) << "nothing sent during the replay";
  // Replay is switched off again before the rig is destroyed.
  rig.SetReplay(false);
}

// Not a row of the table: random bytes from the tuner's side, in reads of
// random length, through the stepped core.
TEST(TunerCoreRandomInput, StateStaysInItsRanges) {
  SteppedTunerRig rig;
  rig.Sim().SetSilent(true);
  // A fixed seed makes every run see the same bytes.
  std::mt19937 rng(5);
  rig.SetFrequency(403'000'000);
  for (int i = 0; i < 20000; ++i) {
    // Chunks are 0 to 69 bytes long, so empty reads are included.
    Bytes chunk(rng() % 70);
    for (auto& b : chunk) b = static_cast<std::uint8_t>(rng());
    rig.Inject(chunk);
    ASSERT_NE(rig.Step(), TTunerRoundResult::PortFailed);
    const TTunerParams t = rig.State();
    ASSERT_LE(t.RRSSI1, 0xFFF);
    ASSERT_LE(t.RRSSI2, 0xFFF);
    ASSERT_LE(t.AFCLEVEL, 0xFFF);
    ASSERT_GE(t.Freq, 400'000'000u);
    // Any 16-bit code is accepted, so Freq reaches at most 400 MHz + 65535·100 Hz.
    ASSERT_LE(t.Freq, 400'000'000u + 0xFFFFu * 100u) << "any code the tuner reports is taken";
    // _sendflags and _sendatt stay at or below 3, or at exactly 111. _sendfreq never goes above 3.
    ASSERT_TRUE(t._sendflags <= 3 || t._sendflags == 111);
    ASSERT_TRUE(t._sendatt <= 3 || t._sendatt == 111);
    ASSERT_LE(t._sendfreq, 3);
  }
  // Over all the input, at least one frequency report was judged as either rejected or confirmed.
  EXPECT_GT(rig.Counters().frequencyRejected + rig.Counters().frequencyConfirmed, 0u);
}

struct Row {
  const char* name;
  void (*run)(TunerRig&);
};

// AllCases runs each row once on each rig.
const Row kRows[] = {
    {"first answer brings exactly three flag bytes", FirstAnswerBringsExactlyThreeFlagBytes},
    {"403 456 789 Hz goes out twice and is confirmed", FrequencyGoesOutTwiceAndIsConfirmed},
    {"399 and 407 MHz are clamped", FrequenciesOutsideTheBandAreClamped},
    {"0x4C while LNA on is requested brings three more", OtherFlagsReportedAreSentAgainThreeTimes},
    {"0x4C decodes", FlagsByteDecodes},
    {"6A 75 80 is RSSI1 0xA50", SignalStrengthNibblesReplaceTheirBits},
    {"F3 changes nothing", ByteF3ChangesNothing},
    {"attenuator byte three times", AttenuatorByteGoesOutThreeTimes},
    {"silence", SilentTunerBecomesUnavailableAndPendingFrequencyWaits},
    {"wrong echo is resent until equal", WrongEchoIsResentUntilEqual},
    {"split answer confirmed without resending", SplitAnswerIsConfirmedWithoutResending},
    {"garbage", GarbageIsRightAfterTheNextCleanAnswer},
    {"replay", ReplaySendsNothingAndFallsSilentAfter300Polls},
};

struct Case {
  Row row;
  bool stepped;
};

class TunerTable : public ::testing::TestWithParam<Case> {};

TEST_P(TunerTable, Runs) {
  // Each case gets a fresh rig, so no counts or simulator state carry over from another case.
  std::unique_ptr<TunerRig> rig;
  if (GetParam().stepped) {
    rig = std::make_unique<SteppedTunerRig>();
  } else {
    rig = std::make_unique<PtyTunerRig>();
  }
  GetParam().row.run(*rig);
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const Row& r : kRows) {
    // The stepped case of a row comes before its pty case.
    cases.push_back({r, true});
    cases.push_back({r, false});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, TunerTable, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // Each name gets the prefix "core " or "pty ", so the two runs of one
                           // row have distinct names.
                           return ParamName(std::string(info.param.stepped ? "core " : "pty ") +
                                            info.param.row.name);
                         });

}  // namespace
