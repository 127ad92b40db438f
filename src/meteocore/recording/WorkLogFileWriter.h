// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes a telemetry protocol file (".zmsl") record by record outside the
// running station: used by the simulator and the command line to produce
// recordings. The file is built through TSafeFileWriter (a temporary file
// in the same folder, renamed into place by Commit), so a failed run never
// leaves a truncated recording under the final name.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "core/SafeFileWriter.h"
#include "recording/WorkLogRecords.h"

class TWorkLogFileWriter {
 public:
  TWorkLogFileWriter() = default;
  ~TWorkLogFileWriter() = default;  // an uncommitted file is removed
  TWorkLogFileWriter(const TWorkLogFileWriter&) = delete;
  TWorkLogFileWriter& operator=(const TWorkLogFileWriter&) = delete;

  // Starts the file. False with Error() set when it cannot be created or
  // the name stands for something other than a regular file.
  bool Open(const std::filesystem::path& file);
  // Appends one record: its header at timeMs (ms on the file's time axis)
  // and the payload as one zlib stream at best compression.
  bool Append(TWorkLogType type, std::uint32_t timeMs, std::span<const std::uint8_t> payload);
  // Flushes, closes and renames the file into place.
  bool Commit();
  const std::string& Error() const { return error_; }
  std::uint64_t RecordsWritten() const { return records_; }

 private:
  // True (with Error() set) when no file is open: never opened, or given up
  // after a failed write.
  bool NotOpen();

  TSafeFileWriter file_;
  std::filesystem::path final_;
  bool open_ = false;
  std::string error_;
  std::uint64_t records_ = 0;
};
