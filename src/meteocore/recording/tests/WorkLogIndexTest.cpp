// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "ProtocolFileBuilder.h"
#include "WorkLogIndex.h"

namespace {

class WorkLogIndexTest : public ::testing::Test {
 protected:
  TWorkLogIndexResult Index(const ProtocolFileBuilder& b) {
    b.Save(file());
    TCachedFileStream s(file(), 0);
    return BuildWorkLogIndex(s);
  }
  std::filesystem::path file() const { return root.path() / "t.zmsl"; }
  TempStationRoot root;
};

TEST_F(WorkLogIndexTest, GarbageBetweenRecordsIsSkippedIn18ByteSteps) {
  ProtocolFileBuilder b;
  b.Telemetry(0).Garbage(18 * 3).Telemetry(10).Garbage(18).Telemetry(20);
  auto idx = Index(b);
  ASSERT_EQ(idx.Records.size(), 3u);
  EXPECT_EQ(idx.Errors, 4);
  EXPECT_FALSE(idx.Rejected);
  EXPECT_EQ(idx.Records[1].hdr.time, 10u);
  EXPECT_EQ(idx.Records[2].hdr.time, 20u);
  EXPECT_EQ(idx.Records[0].offset, 0);
}

TEST_F(WorkLogIndexTest, MoreThanTenBadHeadersRejectTheFile) {
  ProtocolFileBuilder ten, eleven;
  ten.Telemetry(0).Garbage(18 * 10).Telemetry(5);
  eleven.Telemetry(0).Garbage(18 * 11).Telemetry(5);
  auto a = Index(ten);
  EXPECT_EQ(a.Records.size(), 2u);
  auto b = Index(eleven);
  EXPECT_TRUE(b.Rejected);
  EXPECT_TRUE(b.Records.empty());
}

TEST_F(WorkLogIndexTest, RecordCutByTheEndOfTheFileIsLeftOut) {
  ProtocolFileBuilder b;
  b.Telemetry(0).Telemetry(1, std::vector<uint8_t>(500, 7));
  const std::size_t third = b.bytes.size();
  b.Telemetry(2, std::vector<uint8_t>(300, 9));
  const std::size_t full = b.bytes.size();
  // Inside the last payload, right after its header, inside its header.
  for (std::size_t cut : {full - 1, third + kWorkLogHeaderSize, third + 5}) {
    ProtocolFileBuilder c = b;
    c.bytes.resize(cut);
    auto idx = Index(c);
    SCOPED_TRACE(cut);
    EXPECT_EQ(idx.Records.size(), 2u);
    EXPECT_TRUE(idx.Truncated);
    EXPECT_EQ(idx.Errors, 0);
  }
}

TEST_F(WorkLogIndexTest, OversizedOrNegativeLengthsAreBadHeaders) {
  ProtocolFileBuilder b;
  b.Telemetry(0);
  std::vector<uint8_t> h;
  TWorkerLogRecordHeader big;
  big.zipLen = kIndexMaxZipLen + 1;
  WriteRecordHeader(big, h);
  h.push_back(0);  // the one byte skipped with it
  TWorkerLogRecordHeader neg;
  neg.zipLen = -4;
  WriteRecordHeader(neg, h);
  h.push_back(0);
  b.bytes.append(h.begin(), h.end());
  b.Telemetry(1);
  auto idx = Index(b);
  EXPECT_EQ(idx.Records.size(), 2u);
  EXPECT_EQ(idx.Errors, 2);
}

TEST_F(WorkLogIndexTest, PayloadReaderChecksTheStreamAndItsLength) {
  ProtocolFileBuilder b;
  b.Telemetry(0, {10, 20, 30});
  b.Save(file());
  TCachedFileStream s(file(), 0);
  auto idx = BuildWorkLogIndex(s);
  ASSERT_EQ(idx.Records.size(), 1u);
  std::vector<uint8_t> out;
  std::string err;
  ASSERT_TRUE(ReadWorkLogPayload(s, idx.Records[0], 100, out, err));
  EXPECT_EQ(out, (std::vector<uint8_t>{10, 20, 30}));

  TSimulRecord wrongLen = idx.Records[0];
  wrongLen.hdr.unzipLen = 2;  // the stream holds 3
  EXPECT_FALSE(ReadWorkLogPayload(s, wrongLen, 100, out, err));
  wrongLen.hdr.unzipLen = 4;
  EXPECT_FALSE(ReadWorkLogPayload(s, wrongLen, 100, out, err));
  EXPECT_FALSE(ReadWorkLogPayload(s, idx.Records[0], 2, out, err));  // above the caller's bound

  std::string corrupt = b.bytes;
  corrupt[kWorkLogHeaderSize + 3] ^= 0x5A;
  WriteFileBytes(file(), corrupt);
  TCachedFileStream s2(file(), 0);
  EXPECT_FALSE(ReadWorkLogPayload(s2, idx.Records[0], 100, out, err));
  EXPECT_FALSE(err.empty());
}

}  // namespace
