// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Files of the sonde simulator: raw signed 8-bit samples, a WAV file as the
// sound card records it (48 kHz, 16-bit, stereo, the signal on both
// channels) and the truth table (CSV, point as decimal separator). Writers
// take the data block by block through TSafeFileWriter (a temporary file
// beside the target, renamed into place on Commit); a writer destroyed
// before Commit removes its temporary file. A name that stands for anything
// but a regular file (a device, a pipe, a folder) is refused. The WAV files are read back
// by TWavSampleReader of the audio-file module. All functions that return a
// text return an empty one on success, else the reason. Not thread-safe.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/SafeFileWriter.h"
#include "sondesim/SondeSimulator.h"

// The writers' texts of failure around the one TSafeFileWriter.
class TSimFileWriter {
 public:
  TSimFileWriter() = default;
  virtual ~TSimFileWriter() = default;
  TSimFileWriter(const TSimFileWriter&) = delete;
  TSimFileWriter& operator=(const TSimFileWriter&) = delete;
  // Flushes, closes and renames the temporary file into place.
  virtual std::string Commit();

 protected:
  std::string Create(const std::filesystem::path& file);
  std::string Put(const char* data, std::size_t size);
  // Overwrites bytes already written, at offset from the start.
  std::string PutAt(std::uint64_t offset, const char* data, std::size_t size);
  // Gives up: removes the temporary file; Put and Commit then return why.
  std::string Abandon(const std::string& why);

 private:
  std::string error_;  // the first failure; the file is gone then
  std::filesystem::path file_;
  TSafeFileWriter out_;
  bool open_ = false;
};

class TRawSampleWriter : public TSimFileWriter {
 public:
  std::string Open(const std::filesystem::path& file) { return Create(file); }
  std::string Write(std::span<const std::int8_t> samples);
};

// Each sample s is written as s x 256 on both channels. The lengths in the
// header are filled in by Commit.
class TWavSampleWriter : public TSimFileWriter {
 public:
  // The most samples whose lengths fit the 32-bit fields of the header.
  static constexpr std::uint64_t kMaxSamples = (0xFFFFFFFFull - 36) / 4;

  std::string Open(const std::filesystem::path& file);
  std::string Write(std::span<const std::int8_t> samples);
  std::string Commit() override;

 private:
  std::uint64_t samples_ = 0;
};

// First line: the header of column names; one row per transmitted second.
class TTruthCsvWriter : public TSimFileWriter {
 public:
  std::string Open(const std::filesystem::path& file, TSondeType sondeType);
  std::string Write(std::span<const TSondeTruthRow> rows);

 private:
  TSondeType sondeType_ = ddtTZKK7_Neo;
};

// Whole-file forms of the above, for short signals.
std::string WriteRawSamples(const std::filesystem::path& file,
                            const std::vector<std::int8_t>& samples);
std::string ReadRawSamples(const std::filesystem::path& file, std::vector<std::int8_t>& samples);
std::string WriteWavSamples(const std::filesystem::path& file,
                            const std::vector<std::int8_t>& samples);
std::string WriteTruthCsv(const std::filesystem::path& file, TSondeType sondeType,
                          const std::vector<TSondeTruthRow>& rows);
std::string ReadTruthCsv(const std::filesystem::path& file, TSondeType& sondeType,
                         std::vector<TSondeTruthRow>& rows);

// The header line of the truth table (without line end).
extern const char* const kTruthCsvHeader;
