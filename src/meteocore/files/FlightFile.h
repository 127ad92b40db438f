// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The flight data file (".zmdf"): a 21-byte header ("ZMDF", version 32,
// attribute, field and packet counts), the flight's descriptive data as
// named typed items, the table of the packet fields it carries (matched by
// name on reading, so files of a program with other fields still open) and
// the packets as raw field values.
//
// Writing goes through a temporary file that replaces the target only when
// everything was written; reading fills a fresh record and hands it over
// only when the whole file was read, so a failed read leaves the flight as
// it was. Every count and length of a file is checked against the bytes the
// file really has before anything is allocated for it.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "flight/MeteoDataRecords.h"
#include "flight/UniFields.h"

inline constexpr char kZmdfMagic[4] = {'Z', 'M', 'D', 'F'};
inline constexpr std::uint8_t kZmdfVersion = 32;
inline constexpr std::size_t kZmdfHeaderBytes = 21;
// Most packets a file may declare: far beyond any sounding (a day at ten
// frames a second), and a bound on what a small file can make the reader
// allocate (each packet takes 951 bytes in memory, a few in the file).
inline constexpr std::int64_t kZmdfMaxPackets = 1000000;

// The bytes of a flight file, read in order. Implementations: a file and a
// block of memory.
class TZmdfInput {
 public:
  virtual ~TZmdfInput() = default;
  // Copies up to n bytes; fewer only at the end of the data.
  virtual std::size_t ReadBytes(void* dst, std::size_t n) = 0;
  // Back to the first byte. False when that is not possible.
  virtual bool Rewind() = 0;
  // Total bytes and bytes consumed so far.
  virtual std::int64_t Size() const = 0;
  virtual std::int64_t Position() const = 0;
  std::int64_t Remaining() const { return Size() - Position(); }
  // Consumes n bytes; false when fewer were left.
  bool Skip(std::int64_t n);
};

// A file read in blocks of 128 KiB + 1 bytes. Its size is taken when it is
// opened.
class TZmdfFileInput : public TZmdfInput {
 public:
  ~TZmdfFileInput() override;
  // False (with the reason in error) when the file cannot be opened.
  bool Open(const std::string& fileName, std::string* error);
  std::size_t ReadBytes(void* dst, std::size_t n) override;
  bool Rewind() override;
  std::int64_t Size() const override { return size_; }
  std::int64_t Position() const override { return position_; }

 private:
  std::FILE* file_ = nullptr;
  std::vector<unsigned char> block_;
  std::size_t blockPos_ = 0, blockLen_ = 0;
  std::int64_t size_ = 0, position_ = 0;
};

// Bytes held in memory (not copied: they must outlive the input).
class TZmdfMemoryInput : public TZmdfInput {
 public:
  TZmdfMemoryInput(const void* data, std::size_t size)
      : data_(static_cast<const unsigned char*>(data)), size_(size) {}
  std::size_t ReadBytes(void* dst, std::size_t n) override;
  bool Rewind() override {
    pos_ = 0;
    return true;
  }
  std::int64_t Size() const override { return static_cast<std::int64_t>(size_); }
  std::int64_t Position() const override { return static_cast<std::int64_t>(pos_); }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// The packet fields a flight file carries: the data collector's field
// catalogue (the standard 40 fields).
const TUniFieldRecords& FlightFileFields();

// Writes the flight to FileName (".zmdf" appended when the name has no
// extension). Stores the probe's serial, sensor serial and date as the free
// attributes "znd:sn", "znd:sensn", "znd:mfd" first. Holds the record's
// lock throughout. True only when the whole file was written and put in
// place; on failure an existing file of that name is unchanged, the reason
// is logged and, when error is given, stored there.
bool FileExportMDRtoZMDF(TMeteoDataRecords& mdr, const std::string& FileName,
                         std::string* error = nullptr);

// Reads a flight file into mdr, with OnlyAttributes only its descriptive
// items (no packets). True when the file was read; then mdr holds the
// file's flight (station, probe and station texts not in the file are kept,
// as is everything an emptied record keeps) with its derived values
// recomputed, and, when mdr is the data collector's current flight, the
// collector is moved to the completed state. On false mdr is unchanged and
// the reason is logged and, when error is given, stored there.
bool FileImportMDRfromZMDF(TMeteoDataRecords& mdr, const std::string& FileName, bool OnlyAttributes,
                           std::string* error = nullptr);

// The reader of format version 32, from the first byte of input, into mdr,
// which the caller has emptied. True when the file was read whole; on false
// mdr holds what was read so far (callers read into a fresh record).
bool FileImportMDRfromZMDFv1(TMeteoDataRecords& mdr, TZmdfInput& input, bool OnlyAttributes,
                             std::string* error = nullptr);
