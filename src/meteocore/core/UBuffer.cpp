// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/UBuffer.h"

#include <algorithm>
#include <cstring>

#include "core/SafeLocks.h"

namespace {
// Names the buffer's lock in the lock-debugging table.
constexpr int kUBufferLockId = 39;
}  // namespace

TUBuffer::TUBuffer(uint32_t BufSize_Bytes, bool WriteResetMarkers)
    : BufSize(BufSize_Bytes),
      // Left uninitialised: only bytes written are ever read, and the pages
      // of a large queue that is never filled (the recorder's while a file
      // is decoded) then take no memory.
      buf(new uint8_t[BufSize_Bytes == 0 ? 1 : BufSize_Bytes]),
      FReSetMarkers(WriteResetMarkers) {}

TUBuffer::~TUBuffer() = default;

void TUBuffer::lock() {
  EnterSafeCriticalSection(wcs, kUBufferLockId);
}
void TUBuffer::unlock() {
  LeaveSafeCriticalSection(wcs, kUBufferLockId);
}

void TUBuffer::CopyOut(uint32_t pos, uint8_t* dst, uint32_t n) const {
  // One block when the region stays before the end of the storage, else two:
  // from pos to the end, then from the start for the rest.
  const uint32_t first = std::min(n, BufSize - pos);
  std::memcpy(dst, buf.get() + pos, first);
  if (n > first) std::memcpy(dst + first, buf.get(), n - first);
}

uint32_t TUBuffer::WriteData(const void* Data, uint32_t Size) {
  TSafeLock guard(wcs, kUBufferLockId);
  if (FReSetMarkers && Written == Readed) {
    Written = 0;
    Readed = 0;
  }
  const uint32_t n = std::min(BufSize - DataSizeLocked(), Size);
  if (n == 0) return 0;
  const uint32_t pos = PosOf(Written);
  const uint32_t first = std::min(n, BufSize - pos);
  const auto* src = static_cast<const uint8_t*>(Data);
  std::memcpy(buf.get() + pos, src, first);
  if (n > first) std::memcpy(buf.get(), src + first, n - first);
  Written += n;
  TransferredDataSize += n;
  return n;
}

uint32_t TUBuffer::ReadData(void* Data, uint32_t Size, bool MoveReaded) {
  TSafeLock guard(wcs, kUBufferLockId);
  if (_BufferReadLocked) return 0;
  const uint32_t n = std::min(DataSizeLocked(), Size);
  if (n == 0) return 0;
  CopyOut(PosOf(Readed), static_cast<uint8_t*>(Data), n);
  if (MoveReaded) {
    Readed += n;
    TransferredDataSize2 += n;
  }
  return n;
}

uint32_t TUBuffer::ReadMarkermove(uint32_t Size) {
  TSafeLock guard(wcs, kUBufferLockId);
  const uint32_t n = std::min(DataSizeLocked(), Size);
  Readed += n;
  TransferredDataSize2 += n;
  return n;
}

void TUBuffer::ResetMarkers() {
  TSafeLock guard(wcs, kUBufferLockId);
  Written = 0;
  Readed = 0;
  TransferredDataSize2 = 0;
}

uint32_t TUBuffer::DataSize() {
  TSafeLock guard(wcs, kUBufferLockId);
  return DataSizeLocked();
}

uint32_t TUBuffer::FreeSpace() {
  TSafeLock guard(wcs, kUBufferLockId);
  return BufSize - DataSizeLocked();
}

uint32_t TUBuffer::ReadedPos() {
  TSafeLock guard(wcs, kUBufferLockId);
  return PosOf(Readed);
}

uint32_t TUBuffer::WrittenPos() {
  TSafeLock guard(wcs, kUBufferLockId);
  return PosOf(Written);
}

int64_t TUBuffer::WrittenData() {
  TSafeLock guard(wcs, kUBufferLockId);
  return TransferredDataSize;
}

int64_t TUBuffer::ReadedData() {
  TSafeLock guard(wcs, kUBufferLockId);
  return TransferredDataSize2;
}

void TUBuffer::SetBufferReadLocked(bool locked) {
  TSafeLock guard(wcs, kUBufferLockId);
  _BufferReadLocked = locked;
}

bool TUBuffer::BufferReadLocked() {
  TSafeLock guard(wcs, kUBufferLockId);
  return _BufferReadLocked;
}
