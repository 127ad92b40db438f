// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TUBuffer: the byte queue between one producer thread and one consumer
// thread. A fixed-size circular store of raw bytes: a write never overwrites
// unread bytes (what does not fit is dropped and the count stored is
// returned), a read takes what is waiting. Nothing is allocated after
// construction.
//
// The totals Written and Readed are 64-bit and never reduced; only positions
// are taken modulo the size. So a buffer whose size is not a power of two
// (24 000 bytes, 6 MiB) keeps its positions right after more than 4 GiB
// have passed through.
//
// Thread-safe: every operation that moves a marker, and every size query,
// runs under the buffer's own lock, a safe critical section with lock
// identifier 39, so waits on it show in the lock-debugging table. The lock is
// never held across a call out of the buffer.

#include <cstdint>
#include <memory>
#include <mutex>

class TUBuffer {
 public:
  // Allocates BufSize_Bytes bytes, zero-filled; both markers 0. With
  // WriteResetMarkers a write into an empty buffer first moves both markers
  // back to 0 (no one in the station program asks for that).
  // Throws std::bad_alloc when the storage cannot be had.
  TUBuffer(uint32_t BufSize_Bytes, bool WriteResetMarkers);
  virtual ~TUBuffer();
  TUBuffer(const TUBuffer&) = delete;
  TUBuffer& operator=(const TUBuffer&) = delete;

  // Stores min(FreeSpace, Size) bytes from Data and returns that count.
  // A full buffer stores nothing and returns 0.
  uint32_t WriteData(const void* Data, uint32_t Size);
  // Copies min(DataSize, Size) bytes into Data and returns the count. With
  // MoveReaded they are consumed; without, they stay (a peek). Returns 0 when
  // the buffer is empty or read-locked.
  uint32_t ReadData(void* Data, uint32_t Size, bool MoveReaded);
  // Consumes min(DataSize, Size) bytes without copying; returns the count.
  // Commits what a reader used after a peek.
  uint32_t ReadMarkermove(uint32_t Size);
  // Empties the buffer: Written, Readed and ReadedData become 0. The storage
  // is not cleared and WrittenData keeps counting.
  void ResetMarkers();

  // The buffer's own lock (re-entrant), taken inside every operation above.
  // A caller may hold it to make several operations one step.
  void lock();
  void unlock();

  uint32_t DataSize();    // bytes waiting
  uint32_t FreeSpace();   // bytes that a write can store now
  uint32_t ReadedPos();   // storage index of the next byte to read
  uint32_t WrittenPos();  // storage index of the next byte to write
  uint32_t BuferSize() const { return BufSize; }
  int64_t WrittenData();  // all bytes ever stored (not reset)
  int64_t ReadedData();   // bytes consumed since creation or the last reset

  // When set, reads deliver nothing (the data stays queued).
  void SetBufferReadLocked(bool locked);
  bool BufferReadLocked();

 protected:
  // Totals since creation or the last marker reset; never reduced modulo
  // the size.
  uint64_t Readed = 0;
  uint64_t Written = 0;

 private:
  uint32_t DataSizeLocked() const { return static_cast<uint32_t>(Written - Readed); }
  uint32_t PosOf(uint64_t counter) const {
    return BufSize == 0 ? 0 : static_cast<uint32_t>(counter % BufSize);
  }
  // Copies n bytes out of the storage from pos on, wrapping at the end.
  void CopyOut(uint32_t pos, uint8_t* dst, uint32_t n) const;

  std::recursive_mutex wcs;
  const uint32_t BufSize;
  std::unique_ptr<uint8_t[]> buf;
  const bool FReSetMarkers;
  bool _BufferReadLocked = false;  // NOLINT(bugprone-reserved-identifier): published name
  int64_t TransferredDataSize = 0;
  int64_t TransferredDataSize2 = 0;
};
