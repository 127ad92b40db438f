// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TCachedFileStream: a read-only stream over one file, used to read telemetry
// protocol files, including one that another program is still writing (the
// file is opened without any lock, so writers and other readers go on).
// Every Read goes straight to the file at the current position; nothing is
// read ahead, so bytes appended by a writer show up at the next Read.
// Not thread-safe: one thread uses one stream.

#include <cstdint>
#include <filesystem>

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TCachedFileStream {
 public:
  // Opens FileName for reading. CacheSize is accepted for the callers' sake
  // and changes nothing of what is read. Throws std::system_error (with the
  // file name in its text) when the file cannot be opened or is a folder.
  TCachedFileStream(const std::filesystem::path& FileName, uint32_t CacheSize);
  virtual ~TCachedFileStream();  // closes the file
  TCachedFileStream(const TCachedFileStream&) = delete;
  TCachedFileStream& operator=(const TCachedFileStream&) = delete;

  // Reads up to Count bytes at the current position into Buffer and moves
  // the position past them. Returns the number read: fewer than Count at the
  // end of the file, 0 at the end or on a read error.
  int64_t Read(void* Buffer, int64_t Count);
  // Moves the position like any file stream and returns the new position;
  // a target before the start leaves the position unchanged and returns -1.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin);
  int64_t Position() const { return FPosition; }
  void SetPosition(int64_t Pos) { Seek(Pos, soBeginning); }
  // Current length of the file (grows while a writer appends).
  int64_t Size() const;
  const std::filesystem::path& FileName() const { return FFileName; }

 private:
  std::filesystem::path FFileName;
  int FHandle = -1;
  int64_t FPosition = 0;
};
