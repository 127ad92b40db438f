// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "recording/WorkLogIndex.h"
#include "recording/tests/ProtocolFileBuilder.h"

namespace {

// Each call saves the builder's bytes to t.zmsl and indexes them through a new stream, so every
// case sees exactly the bytes it built.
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

// Each run of garbage becomes one damage stretch that starts at the first garbage byte and is
// exactly as long as the run. Indexing resumes at the next record.
TEST_F(WorkLogIndexTest, GarbageBetweenRecordsIsSkippedToTheByteAndReported) {
  ProtocolFileBuilder b;
  b.Telemetry(0);
  const int64_t first = static_cast<int64_t>(b.bytes.size());
  // 18 * 3 = 54 bytes, so the second record starts at first + 54.
  b.Garbage(18 * 3).Telemetry(10);
  const int64_t second = static_cast<int64_t>(b.bytes.size());
  b.Garbage(7, '\x05').Telemetry(20);  // bytes that begin like the magic
  auto idx = Index(b);
  ASSERT_EQ(idx.Records.size(), 3u);
  EXPECT_FALSE(idx.Rejected);
  EXPECT_EQ(idx.Records[0].offset, 0);
  EXPECT_EQ(idx.Records[1].offset, first + 54);
  EXPECT_EQ(idx.Records[1].hdr.time, 10u);
  EXPECT_EQ(idx.Records[2].hdr.time, 20u);
  ASSERT_EQ(idx.Damage.size(), 2u);
  EXPECT_EQ(idx.Damage[0].Offset, first);
  EXPECT_EQ(idx.Damage[0].Length, 54);
  EXPECT_EQ(idx.Damage[1].Offset, second);
  EXPECT_EQ(idx.Damage[1].Length, 7);
  // DamagedBytes is the sum of the stretches: 54 + 7 = 61.
  EXPECT_EQ(idx.DamagedBytes, 61);
  EXPECT_EQ(DescribeWorkLogDamage(idx), "61 bytes of damage skipped at offsets " +
                                            std::to_string(first) + " (54 bytes), " +
                                            std::to_string(second) + " (7 bytes)");
}

// Thirty records each followed by 198 bytes of garbage give 30 stretches, 5940 bytes in all. The
// description names some stretches and folds the rest into " and 20 more".
TEST_F(WorkLogIndexTest, ManyDamagedStretchesDoNotRejectTheFile) {
  ProtocolFileBuilder b;
  for (uint32_t i = 0; i < 30; ++i) b.Telemetry(i * 100).Garbage(18 * 11);
  auto idx = Index(b);
  EXPECT_FALSE(idx.Rejected);
  EXPECT_EQ(idx.Records.size(), 30u);
  EXPECT_EQ(idx.Damage.size(), 30u);  // the last stretch runs to the end of the file
  EXPECT_EQ(idx.DamagedBytes, 30 * 18 * 11);
  EXPECT_NE(DescribeWorkLogDamage(idx).find(" and 20 more"), std::string::npos);
}

// Leading garbage rejects the file only when no record begins within kIndexStartSearch bytes. An
// empty file has no records but is not rejected.
TEST_F(WorkLogIndexTest, AFileIsRejectedOnlyWithoutARecordNearItsStart) {
  struct Case {
    const char* name;
    std::size_t garbage;  // bytes before the first record (none: no record at all)
    bool records;
    bool rejected;
  } cases[] = {
      {"text only", 5000, false, true},
      {"one bad sector before the records", 4096, true, false},
      {"just within the search at the start", static_cast<std::size_t>(kIndexStartSearch) - 1, true,
       false},
      {"beyond the search at the start", static_cast<std::size_t>(kIndexStartSearch) + 1, true,
       true},
      {"empty file", 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProtocolFileBuilder b;
    b.Garbage(c.garbage);
    if (c.records) b.Telemetry(0).Telemetry(100);
    auto idx = Index(b);
    EXPECT_EQ(idx.Rejected, c.rejected);
    // A rejected file yields no records, even though two sound records follow the garbage.
    EXPECT_EQ(idx.Records.size(), c.records && !c.rejected ? 2u : 0u);
    if (c.records && !c.rejected) {
      ASSERT_EQ(idx.Damage.size(), 1u);
      // Garbage before the first record counts as one stretch of exactly its length.
      EXPECT_EQ(idx.Damage[0].Length, static_cast<int64_t>(c.garbage));
    }
  }
}

// A record cut by the end of the file is left out and sets Truncated. It is not counted as damage.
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
    EXPECT_TRUE(idx.Damage.empty());
  }
}

// Each spoiled header of the middle record must cost only that record. The result is one stretch
// from the middle record's start to the third record, after which indexing resumes.
TEST_F(WorkLogIndexTest, ImplausibleHeadersAreDamage) {
  // Each header is followed by the payload of a real record, so only the
  // header's own fields tell it is wrong.
  struct Case {
    const char* name;
    void (*spoil)(TWorkerLogRecordHeader&);
  } cases[] = {
      {"zipLen above 1 MiB", [](TWorkerLogRecordHeader& h) { h.zipLen = kIndexMaxZipLen + 1; }},
      {"zipLen negative", [](TWorkerLogRecordHeader& h) { h.zipLen = -4; }},
      {"zipLen shorter than any zlib stream", [](TWorkerLogRecordHeader& h) { h.zipLen = 7; }},
      {"unzipLen negative", [](TWorkerLogRecordHeader& h) { h.unzipLen = -1; }},
      {"unzipLen above the recorder's queue",
       [](TWorkerLogRecordHeader& h) { h.unzipLen = kIndexMaxUnzipLen + 1; }},
      {"more compressed than deflate can",
       [](TWorkerLogRecordHeader& h) { h.unzipLen = 0x7FFFFF; }},
      {"longer than the payload compressed", [](TWorkerLogRecordHeader& h) { h.zipLen = 30; }},
      {"wrong magic", [](TWorkerLogRecordHeader& h) { h.magic ^= 0x100; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProtocolFileBuilder b;
    b.Telemetry(0);
    const std::size_t middle = b.bytes.size();
    b.Telemetry(1, std::vector<uint8_t>(40, 1));  // zipLen 11, unzipLen 40
    const std::size_t third = b.bytes.size();
    b.Telemetry(2);
    TWorkerLogRecordHeader h;
    // The header is 17 bytes. It is read back, altered, written again and copied over the original
    // in place, so the payload bytes stay untouched.
    ReadRecordHeader(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(b.bytes.data()) + middle, 17), h);
    c.spoil(h);
    std::vector<uint8_t> raw;
    WriteRecordHeader(h, raw);
    std::copy(raw.begin(), raw.end(), b.bytes.begin() + static_cast<std::ptrdiff_t>(middle));
    auto idx = Index(b);
    ASSERT_EQ(idx.Records.size(), 2u);
    EXPECT_EQ(idx.Records[1].offset, static_cast<int64_t>(third));
    ASSERT_EQ(idx.Damage.size(), 1u);
    EXPECT_EQ(idx.Damage[0].Offset, static_cast<int64_t>(middle));
    EXPECT_EQ(idx.Damage[0].Length, static_cast<int64_t>(third - middle));
  }
}

// Five records with payloads of their own, and where each begins.
struct FiveRecords {
  ProtocolFileBuilder b;
  std::vector<int64_t> offsets;
  FiveRecords() {
    for (uint32_t i = 0; i < 5; ++i) {
      offsets.push_back(static_cast<int64_t>(b.bytes.size()));
      std::vector<uint8_t> payload(120);
      for (std::size_t k = 0; k < payload.size(); ++k)
        payload[k] = static_cast<uint8_t>(k * (i + 3) + i);
      b.Telemetry(i * 100, payload);
    }
    // A final offset at the end of the file, so offsets[i + 1] - offsets[i] is the length of
    // record i.
    offsets.push_back(static_cast<int64_t>(b.bytes.size()));
  }
};

// Each of the 136 bits of record 2's header is flipped in turn. Either all five records survive
// with no damage, or exactly record 2 is lost, as one stretch from its offset up to record 3.
TEST_F(WorkLogIndexTest, EveryBitFlipInAHeaderLosesAtMostThatRecord) {
  const FiveRecords sound;
  const int64_t at = sound.offsets[2];
  for (int bit = 0; bit < 17 * 8; ++bit) {
    SCOPED_TRACE("bit " + std::to_string(bit));
    ProtocolFileBuilder b = sound.b;
    b.bytes[static_cast<std::size_t>(at + bit / 8)] ^= static_cast<char>(1 << (bit % 8));
    auto idx = Index(b);
    std::vector<int64_t> kept;
    for (const TSimulRecord& e : idx.Records) kept.push_back(e.offset);
    const bool middleKept = kept.size() == 5;
    const std::vector<int64_t> expected =
        middleKept ? std::vector<int64_t>(sound.offsets.begin(), sound.offsets.end() - 1)
                   : std::vector<int64_t>{sound.offsets[0], sound.offsets[1], sound.offsets[3],
                                          sound.offsets[4]};
    EXPECT_EQ(kept, expected);
    if (middleKept) {
      EXPECT_TRUE(idx.Damage.empty());
    } else {
      ASSERT_EQ(idx.Damage.size(), 1u);
      EXPECT_EQ(idx.Damage[0].Offset, at);
      EXPECT_EQ(idx.Damage[0].Length, sound.offsets[3] - at);
    }
    // A flipped magic or length never passes.
    const int field = bit / 8;
    // Header bytes 0 to 3 and 9 to 12 are the ones checked here; bytes 9 to 12 hold zipLen, as the
    // test below shows.
    if (field < 4 || (field >= 9 && field < 13)) {
      EXPECT_FALSE(middleKept);
    }
  }
}

// Record 2's header is zeroed. Record 1 is then kept only if its own payload inflates. When that
// payload is also spoiled, the stretch begins at record 1, but it still ends at record 3.
TEST_F(WorkLogIndexTest, ARecordBeforeDamageStandsOnItsOwnPayload) {
  struct Case {
    const char* name;
    bool spoilPayload;  // of the record before the damage
    std::size_t kept;
  } cases[] = {{"sound payload", false, 4}, {"damaged payload as well", true, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FiveRecords f;
    // The header of record 2 is zeroed: record 1 has no successor to lean on.
    std::fill_n(f.b.bytes.begin() + f.offsets[2], 17, '\0');
    // Offset 20 lies past the 17-byte header, inside record 1's payload.
    if (c.spoilPayload) f.b.bytes[static_cast<std::size_t>(f.offsets[1] + 20)] ^= 0x40;
    auto idx = Index(f.b);
    EXPECT_EQ(idx.Records.size(), c.kept);
    ASSERT_EQ(idx.Damage.size(), 1u);
    EXPECT_EQ(idx.Damage[0].Offset, f.offsets[c.spoilPayload ? 1 : 2]);
    EXPECT_EQ(idx.Damage[0].Offset + idx.Damage[0].Length, f.offsets[3]);
  }
}

// However large or small the false zipLen of record 1, the index must not jump ahead by it. It
// loses only record 1, finds records 2 to 4, and does not report the file as cut.
TEST_F(WorkLogIndexTest, AHugeLengthDoesNotSkipTheRestOfTheFile) {
  for (int32_t zipLen : {0x000F0000, 0x00012345, 0x7FFFFFFF, 200}) {
    SCOPED_TRACE(zipLen);
    FiveRecords f;
    std::vector<uint8_t> raw;
    TWorkerLogRecordHeader h;
    h.zipLen = zipLen;
    WriteRecordHeader(h, raw);
    // Only the length field of record 1.
    std::copy(raw.begin() + 9, raw.begin() + 13, f.b.bytes.begin() + f.offsets[1] + 9);
    auto idx = Index(f.b);
    ASSERT_EQ(idx.Records.size(), 4u);
    EXPECT_EQ(idx.Records[1].offset, f.offsets[2]);
    EXPECT_EQ(idx.Records[3].offset, f.offsets[4]);
    EXPECT_FALSE(idx.Truncated);
    EXPECT_EQ(idx.DamagedBytes, f.offsets[2] - f.offsets[1]);
  }
}

// The file ends 3 bytes short, inside record 4's payload. The 30 'z' bytes spoil record 2 from 5
// bytes into its header. Records 0, 1 and 3 must remain, with one stretch at record 2 and
// Truncated set.
TEST_F(WorkLogIndexTest, DamageThenARecordCutByTheEndOfTheFile) {
  FiveRecords f;
  f.b.bytes.resize(static_cast<std::size_t>(f.offsets[5] - 3));
  std::fill_n(f.b.bytes.begin() + f.offsets[2] + 5, 30, 'z');
  auto idx = Index(f.b);
  EXPECT_EQ(idx.Records.size(), 3u);  // 0, 1 and 3
  EXPECT_TRUE(idx.Truncated);
  ASSERT_EQ(idx.Damage.size(), 1u);
  EXPECT_EQ(idx.Damage[0].Offset, f.offsets[2]);
}

// 80000 units of 19 bytes (a 17-byte header plus two bytes) make 1,520,000 bytes. Each header
// claims 0xFFFF0 = 1,048,560 payload bytes, and none of these claims is followed by another
// header.
TEST_F(WorkLogIndexTest, AStretchFullOfHeadersThatLeadNowhereIsOneStretch) {
  // Headers with the opening of a zlib stream every 19 bytes, each claiming
  // a payload of nearly 1 MiB, none followed by another header.
  ProtocolFileBuilder b;
  b.Telemetry(0).Telemetry(100);
  const int64_t start = static_cast<int64_t>(b.bytes.size());
  TWorkerLogRecordHeader h;
  h.wlType = wl_HAL_TELEMETRY;
  h.zipLen = 0xFFFF0;
  h.unzipLen = 0xFFFF0;
  std::vector<uint8_t> one;
  WriteRecordHeader(h, one);
  one.push_back(0x78);
  one.push_back(0xDA);
  for (int i = 0; i < 80000; ++i) b.bytes.append(one.begin(), one.end());
  auto idx = Index(b);
  EXPECT_EQ(idx.Records.size(), 2u);
  ASSERT_EQ(idx.Damage.size(), 1u);
  EXPECT_EQ(idx.Damage[0].Offset, start);
  // The first header whose payload would run past the end is taken for a
  // record cut by the end of the file.
  EXPECT_TRUE(idx.Truncated);
  // The stretch ends on a header boundary, with at least a full header left after it.
  EXPECT_EQ(idx.Damage[0].Length % 19, 0);
  EXPECT_GT(static_cast<int64_t>(b.bytes.size()) - (start + idx.Damage[0].Length),
            static_cast<int64_t>(kWorkLogHeaderSize));
}

// The reader must inflate to exactly unzipLen bytes. It fails when the stream holds fewer or more
// bytes, when unzipLen is above the caller's bound, and when the compressed bytes are spoiled.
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
  // kWorkLogHeaderSize + 3 lies inside the compressed payload, so the header still matches the
  // index entry.
  corrupt[kWorkLogHeaderSize + 3] ^= 0x5A;
  WriteFileBytes(file(), corrupt);
  // A new stream reads the rewritten file. The index entry from the sound file is reused, so only
  // the payload bytes differ.
  TCachedFileStream s2(file(), 0);
  EXPECT_FALSE(ReadWorkLogPayload(s2, idx.Records[0], 100, out, err));
  EXPECT_FALSE(err.empty());
}

}  // namespace
