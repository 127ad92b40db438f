// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/SafeLocks.h"
#include "core/UBuffer.h"

namespace {

// Take sizes the string to n, then shrinks it to the count ReadData returned, so a short read
// shows as a shorter string. move=false peeks without consuming.
std::string Take(TUBuffer& b, uint32_t n, bool move = true) {
  std::string out(n, '\0');
  out.resize(b.ReadData(out.data(), n, move));
  return out;
}

// Returns the number of bytes actually stored, which can be fewer than s.size() when the buffer is
// short of room.
uint32_t Put(TUBuffer& b, const std::string& s) {
  return b.WriteData(s.data(), static_cast<uint32_t>(s.size()));
}

}  // namespace

// Capacity 10: 7 bytes go in, then 3 of the next 9, then none. After 4 are read, 4 slots are free,
// so "wxyz!" stores only "wxyz" and 10 bytes read back.
TEST(UBuffer, FillsExactlyThenRefusesThenFreesOnRead) {
  TUBuffer b(10, false);
  EXPECT_EQ(b.FreeSpace(), 10u);
  EXPECT_EQ(Put(b, "0123456"), 7u);
  EXPECT_EQ(Put(b, "789ABCDEF"), 3u);  // only what fits is stored
  EXPECT_EQ(b.DataSize(), 10u);
  EXPECT_EQ(b.FreeSpace(), 0u);
  EXPECT_EQ(Put(b, "x"), 0u);
  // WrittenData counts bytes stored, 10, not bytes offered, 17.
  EXPECT_EQ(b.WrittenData(), 10);

  EXPECT_EQ(Take(b, 4), "0123");
  EXPECT_EQ(b.FreeSpace(), 4u);
  EXPECT_EQ(Put(b, "wxyz!"), 4u);
  EXPECT_EQ(Take(b, 100), "456789wxyz");
  EXPECT_EQ(Take(b, 1), "");  // empty buffer reads 0
}

TEST(UBuffer, WriteAcrossTheEndReadsBackInOrder) {
  TUBuffer b(10, false);
  ASSERT_EQ(Put(b, "abcdef"), 6u);
  ASSERT_EQ(Take(b, 6), "abcdef");
  // After 6 bytes in and out, both positions are at 6. The 8 new bytes fill slots 6 to 9 and then
  // 0 to 3, so the write position is (6 + 8) % 10 = 4.
  ASSERT_EQ(Put(b, "12345678"), 8u);  // 4 bytes at the end, 4 at the start
  EXPECT_EQ(b.ReadedPos(), 6u);
  EXPECT_EQ(b.WrittenPos(), 4u);
  EXPECT_EQ(Take(b, 8), "12345678");
  // ReadedData is a running total (6 + 8), unlike ReadedPos, which wraps.
  EXPECT_EQ(b.ReadedData(), 14);
}

TEST(UBuffer, FullBufferWithEqualPositionsReadsThroughTheWrap) {
  TUBuffer b(8, false);
  ASSERT_EQ(Put(b, "zzz"), 3u);
  // ReadMarkermove consumes bytes without copying them; here it moves both positions to 3.
  ASSERT_EQ(b.ReadMarkermove(3), 3u);
  ASSERT_EQ(Put(b, "ABCDEFGH"), 8u);
  // Writing exactly the capacity brings both positions back to 3. Equal positions must then read
  // as full (8), not empty.
  EXPECT_EQ(b.ReadedPos(), b.WrittenPos());
  EXPECT_EQ(b.DataSize(), 8u);
  EXPECT_EQ(Take(b, 8), "ABCDEFGH");
  EXPECT_EQ(b.DataSize(), 0u);
}

TEST(UBuffer, PeekThenMarkerMoveConsumesExactlyThoseBytes) {
  TUBuffer b(16, false);
  ASSERT_EQ(Put(b, "headerbody"), 10u);
  EXPECT_EQ(Take(b, 6, false), "header");
  EXPECT_EQ(Take(b, 6, false), "header");  // a peek leaves the data
  EXPECT_EQ(b.ReadedData(), 0);
  EXPECT_EQ(b.ReadMarkermove(6), 6u);
  EXPECT_EQ(Take(b, 16), "body");
  // Moving over 5 bytes with none left moves nothing and returns 0.
  EXPECT_EQ(b.ReadMarkermove(5), 0u);  // nothing left to move over
}

TEST(UBuffer, ResetDiscardsPendingDataButKeepsTheWrittenTotal) {
  TUBuffer b(16, false);
  ASSERT_EQ(Put(b, "abcdefgh"), 8u);
  ASSERT_EQ(Take(b, 3), "abc");
  // The positions and ReadedData drop to 0 while WrittenData keeps its 8, so DataSize is not
  // derived from the two totals here.
  b.ResetMarkers();
  EXPECT_EQ(b.DataSize(), 0u);
  EXPECT_EQ(b.ReadedPos(), 0u);
  EXPECT_EQ(b.WrittenPos(), 0u);
  EXPECT_EQ(b.ReadedData(), 0);
  EXPECT_EQ(b.WrittenData(), 8);
  EXPECT_EQ(Take(b, 16), "");
  ASSERT_EQ(Put(b, "new"), 3u);
  EXPECT_EQ(Take(b, 16), "new");
  EXPECT_EQ(b.WrittenData(), 11);
}

TEST(UBuffer, ReadLockAndWriteResetFlags) {
  TUBuffer locked(8, false);
  ASSERT_EQ(Put(locked, "abc"), 3u);
  // A read lock makes reads return nothing, but the data stays and reads back once the lock is
  // off.
  locked.SetBufferReadLocked(true);
  EXPECT_EQ(Take(locked, 8), "");
  locked.SetBufferReadLocked(false);
  EXPECT_EQ(Take(locked, 8), "abc");

  TUBuffer resetting(8, true);
  ASSERT_EQ(Put(resetting, "abcde"), 5u);
  ASSERT_EQ(Take(resetting, 5), "abcde");
  // Without the reset flag, "xy" would land at position 5 and leave the write position at 7.
  ASSERT_EQ(Put(resetting, "xy"), 2u);  // empty: markers go back to 0 first
  EXPECT_EQ(resetting.ReadedPos(), 0u);
  EXPECT_EQ(resetting.WrittenPos(), 2u);
  EXPECT_EQ(Take(resetting, 8), "xy");
}

TEST(UBuffer, HeldLockShowsInTheLockTableAsThirtyNine) {
  TUBuffer b(8, false);
  // Scans every lock section's snapshot for a record with control point 39 held by the current
  // thread.
  auto holdsId39 = [] {
    for (const auto& section : GetCSLockingSnapshot())
      for (int i = 0; i < section.Count; ++i)
        if (section.Recs[i].ControlPointIndex == 39 &&
            section.Recs[i].Thread == CurrentSystemThreadId())
          return true;
    return false;
  };
  b.lock();
  // Put takes the same lock that is already held, so the lock must be re-entrant or this line
  // would deadlock.
  EXPECT_EQ(Put(b, "ab"), 2u);  // re-entrant: operations run while held
  EXPECT_TRUE(holdsId39());
  b.unlock();
  EXPECT_FALSE(holdsId39());
}

TEST(UBuffer, ZeroSizeBufferStoresNothing) {
  // With no storage, writes and reads both return 0 and the write position stays at 0.
  TUBuffer b(0, false);
  EXPECT_EQ(Put(b, "abc"), 0u);
  EXPECT_EQ(Take(b, 3), "");
  EXPECT_EQ(b.FreeSpace(), 0u);
  EXPECT_EQ(b.WrittenPos(), 0u);
}

namespace {
// Starts both totals just short of 4 GiB, as after a long station run.
class LongRunBuffer : public TUBuffer {
 public:
  LongRunBuffer(uint32_t size, uint64_t start) : TUBuffer(size, false) {
    // Sets the protected totals directly. Equal totals mean the buffer starts empty, at position
    // kStart % kSize.
    Readed = start;
    Written = start;
  }
};
}  // namespace

TEST(UBuffer, PositionsStayRightPastFourGiB) {
  // 24 000 does not divide 2^32: totals folded to 32 bits would make the
  // write position jump when they pass 4 GiB.
  constexpr uint64_t kStart = (uint64_t{1} << 32) - 100;
  constexpr uint32_t kSize = 24000;
  LongRunBuffer b(kSize, kStart);
  std::string data(300, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('A' + i % 26);
  ASSERT_EQ(b.ReadedPos(), kStart % kSize);
  ASSERT_EQ(Put(b, data), 300u);
  EXPECT_EQ(b.WrittenPos(), (kStart + 300) % kSize);
  EXPECT_EQ(b.DataSize(), 300u);
  EXPECT_EQ(Take(b, 300), data);
  EXPECT_EQ(b.ReadedPos(), (kStart + 300) % kSize);
}

TEST(UBuffer, ProducerAndConsumerThreadsPassEveryByteInOrder) {
  // Odd sizes so that chunks cross the end of the storage at varying points.
  constexpr uint32_t kTotal = 3'000'000;
  TUBuffer b(4093, false);
  // The i / 251 term keeps the pattern from repeating every 256 bytes, so a dropped or repeated
  // chunk shows up as a mismatch.
  auto byteAt = [](uint64_t i) { return static_cast<uint8_t>((i * 131 + i / 251) & 0xFF); };

  std::thread producer([&] {
    std::vector<uint8_t> chunk(977);
    uint64_t sent = 0;
    while (sent < kTotal) {
      const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(chunk.size(), kTotal - sent));
      for (uint32_t k = 0; k < want; ++k) chunk[k] = byteAt(sent + k);
      const uint32_t stored = b.WriteData(chunk.data(), want);
      sent += stored;
      // A full buffer stores 0, so the producer yields and offers the same bytes again.
      if (stored == 0) std::this_thread::yield();
    }
  });

  std::vector<uint8_t> in(1531);
  uint64_t received = 0;
  uint64_t mismatches = 0;
  // The consumer alternates between consuming reads and a peek that is committed with
  // ReadMarkermove, so both read paths carry the stream.
  bool peekNext = false;
  while (received < kTotal) {
    uint32_t got = b.ReadData(in.data(), static_cast<uint32_t>(in.size()), !peekNext);
    if (got == 0) {
      std::this_thread::yield();
      continue;
    }
    // Only this thread reads, so the peeked bytes are all still there and the move returns got.
    if (peekNext) got = b.ReadMarkermove(got);  // commit what was peeked
    for (uint32_t k = 0; k < got; ++k) mismatches += in[k] != byteAt(received + k);
    received += got;
    peekNext = !peekNext;
  }
  producer.join();
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(b.WrittenData(), kTotal);
  EXPECT_EQ(b.ReadedData(), kTotal);
  EXPECT_EQ(b.DataSize(), 0u);
}
