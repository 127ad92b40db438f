// SPDX-License-Identifier: GPL-3.0-or-later
#include "UBuffer.h"

#include <algorithm>
#include <cstring>

TUBuffer::TUBuffer(uint32_t BufSize_Bytes, bool WriteResetMarkers)
    : BufSize(BufSize_Bytes),
      buf(new uint8_t[BufSize_Bytes == 0 ? 1 : BufSize_Bytes]()),
      FReSetMarkers(WriteResetMarkers) {}

TUBuffer::~TUBuffer() = default;

void TUBuffer::lock() { wcs.lock(); }
void TUBuffer::unlock() { wcs.unlock(); }

void TUBuffer::CopyOut(uint32_t pos, uint8_t* dst, uint32_t n) const {
  // One block when the region stays before the end of the storage, else two:
  // from pos to the end, then from the start for the rest.
  const uint32_t first = std::min(n, BufSize - pos);
  std::memcpy(dst, buf.get() + pos, first);
  if (n > first) std::memcpy(dst + first, buf.get(), n - first);
}

uint32_t TUBuffer::WriteData(const void* Data, uint32_t Size) {
  std::lock_guard guard(wcs);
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
  std::lock_guard guard(wcs);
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
  std::lock_guard guard(wcs);
  const uint32_t n = std::min(DataSizeLocked(), Size);
  Readed += n;
  TransferredDataSize2 += n;
  return n;
}

void TUBuffer::ResetMarkers() {
  std::lock_guard guard(wcs);
  Written = 0;
  Readed = 0;
  TransferredDataSize2 = 0;
}

uint32_t TUBuffer::DataSize() {
  std::lock_guard guard(wcs);
  return DataSizeLocked();
}

uint32_t TUBuffer::FreeSpace() {
  std::lock_guard guard(wcs);
  return BufSize - DataSizeLocked();
}

uint32_t TUBuffer::ReadedPos() {
  std::lock_guard guard(wcs);
  return PosOf(Readed);
}

uint32_t TUBuffer::WrittenPos() {
  std::lock_guard guard(wcs);
  return PosOf(Written);
}

int64_t TUBuffer::WrittenData() {
  std::lock_guard guard(wcs);
  return TransferredDataSize;
}

int64_t TUBuffer::ReadedData() {
  std::lock_guard guard(wcs);
  return TransferredDataSize2;
}

void TUBuffer::SetBufferReadLocked(bool locked) {
  std::lock_guard guard(wcs);
  _BufferReadLocked = locked;
}

bool TUBuffer::BufferReadLocked() {
  std::lock_guard guard(wcs);
  return _BufferReadLocked;
}
