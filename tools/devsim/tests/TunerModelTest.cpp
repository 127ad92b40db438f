// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated tuner: what it takes from the station and the bursts it
// answers with, including the scripted faults.
#include <gtest/gtest.h>

#include <vector>

#include "devsim/TunerModel.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
const Bytes kRequest = {0x6F, 0x7C};

// Joins the writes so byte positions can be checked however an answer was split.
Bytes Flatten(const std::vector<Bytes>& chunks) {
  Bytes all;
  for (const Bytes& c : chunks) all.insert(all.end(), c.begin(), c.end());
  return all;
}

TEST(TunerModel, AnswersAStateRequestWithTheFifteenByteBurst) {
  TTunerModel m;
  m.SetMeasured(0xA50, 0x123, 0xFED, true, false);
  // Frequency code 0x8707, LNA on (0x08 clear), AFC on, attenuators 0xA.
  const Bytes set = {0x08, 0x17, 0x20, 0x37, 0x44, 0x5A};
  // Setting bytes get no answer.
  EXPECT_TRUE(m.Receive(set).empty());
  const auto chunks = m.Receive(kRequest);
  ASSERT_EQ(chunks.size(), 1u);
  // 0x46 is 0x40 plus AFC 0x04 and SYN1 0x02, with the amplifier bit clear. RSSI1 0xA50 gives 6A
  // 75 80, RSSI2 0x123 gives 91 A2 B3, and AFC level 0xFED gives CF DE ED.
  const Bytes expected = {0x08, 0x17, 0x20, 0x37, 0x46, 0x5A, 0x6A, 0x75,
                          0x80, 0x91, 0xA2, 0xB3, 0xCF, 0xDE, 0xED};
  EXPECT_EQ(chunks[0], expected);
  EXPECT_EQ(m.FrequencyWrites(), std::vector<std::uint16_t>{0x8707});
  EXPECT_EQ(m.StateRequests(), 1);
  // Only received bytes are logged, so the same four bytes echoed in the answer are not counted.
  EXPECT_EQ(m.CountReceived(Bytes{0x08, 0x17, 0x20, 0x37}), 1);
  EXPECT_EQ(m.CountCommand(0x4), 1);
}

TEST(TunerModel, AFrequencyOutOfOrderIsNotTaken) {
  TTunerModel m;
  const std::uint16_t before = m.State().freqCode;
  // After 0x08, the byte 0x20 breaks the order, and only a command-0 byte could start the code
  // again.
  m.Receive(Bytes{0x08, 0x20, 0x17, 0x37});
  EXPECT_EQ(m.State().freqCode, before);
  EXPECT_TRUE(m.FrequencyWrites().empty());
}

TEST(TunerModel, ScriptedFaultsShapeTheAnswers) {
  // Seed 7 fixes the garbage bytes drawn below.
  TTunerModel m(7);
  m.SplitAnswers(1, 2);
  auto chunks = m.Receive(kRequest);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].size(), 2u);
  // 2 + 13 make up the 15-byte answer.
  EXPECT_EQ(chunks[1].size(), 13u);
  EXPECT_EQ(m.Receive(kRequest).size(), 1u) << "only the next answer was split";

  m.AddGarbage(5);
  chunks = m.Receive(kRequest);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].size(), 5u);
  EXPECT_EQ(chunks[1].size(), 15u);

  const std::uint16_t code = m.State().freqCode;
  m.EchoWrongFrequency(1, 3);
  Bytes a = Flatten(m.Receive(kRequest));
  // Rebuilds the code from the four low nibbles: the first answer reports code + 3, and the next
  // the true code.
  EXPECT_EQ(((a[0] & 0xF) << 12 | (a[1] & 0xF) << 8 | (a[2] & 0xF) << 4 | (a[3] & 0xF)), code + 3);
  a = Flatten(m.Receive(kRequest));
  EXPECT_EQ(((a[0] & 0xF) << 12 | (a[1] & 0xF) << 8 | (a[2] & 0xF) << 4 | (a[3] & 0xF)), code);

  m.Receive(Bytes{0x48});  // LNA off
  m.ForceLna(true);
  a = Flatten(m.Receive(kRequest));
  EXPECT_EQ(a[4] & 0x08, 0) << "reports the amplifier on";

  m.SetSilent(true);
  EXPECT_TRUE(m.Receive(kRequest).empty());
  // Seven requests: two with the split, one with garbage, two with the wrong echo, one with the
  // forced amplifier and the silent one, which is counted though not answered.
  EXPECT_EQ(m.StateRequests(), 7);
}

}  // namespace
