// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/WorkLogFileWriter.h"

#include <cstring>
#include <vector>

#include "recording/WorkLogIndex.h"

bool TWorkLogFileWriter::Open(const std::filesystem::path& file) {
  // Every field is reset first, so a writer reused after a failure or a commit starts with no
  // error, no records counted and the new final name.
  open_ = false;
  error_.clear();
  records_ = 0;
  final_ = file;
  // The writer refuses a name that stands for a device, a pipe or a folder:
  // the rename at Commit would replace it.
  if (!file_.Open(file.string())) {
    error_ = file_.Error();
    return false;
  }
  open_ = true;
  return true;
}

bool TWorkLogFileWriter::NotOpen() {
  if (open_) return false;
  // The generic message is set only when no error is held yet, so the reason left by a failed
  // write or open still shows in Error().
  if (error_.empty()) error_ = "the recording is not open";
  return true;
}

bool TWorkLogFileWriter::Append(TWorkLogType type, std::uint32_t timeMs,
                                std::span<const std::uint8_t> payload) {
  if (NotOpen()) return false;
  std::vector<std::uint8_t> zipped;
  if (!CompressWorkLogPayload(payload.data(), payload.size(), zipped)) {
    error_ = "cannot compress a record";
    return false;
  }
  TWorkerLogRecordHeader h;
  h.time = timeMs;
  h.wlType = type;
  h.zipLen = static_cast<std::int32_t>(zipped.size());
  h.unzipLen = static_cast<std::int32_t>(payload.size());
  // Header and payload in one write.
  std::vector<std::uint8_t> record;
  WriteRecordHeader(h, record);
  record.insert(record.end(), zipped.begin(), zipped.end());
  if (!file_.Write(std::string_view(reinterpret_cast<const char*>(record.data()), record.size()))) {
    error_ = "cannot write " + final_.string() + ": " + std::strerror(file_.ErrorNumber());
    // A failed write gives up the whole file: with open_ false, any later Append or Commit fails
    // through NotOpen and keeps this message.
    open_ = false;
    file_.Abandon();
    return false;
  }
  ++records_;
  return true;
}

bool TWorkLogFileWriter::Commit() {
  if (NotOpen()) return false;
  // open_ is cleared before the commit, so a second Commit or a later Append fails through
  // NotOpen.
  open_ = false;
  if (!file_.Commit()) {
    error_ = file_.Error();
    return false;
  }
  return true;
}
