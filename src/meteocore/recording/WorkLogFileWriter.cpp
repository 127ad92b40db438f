// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/WorkLogFileWriter.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "recording/WorkLogIndex.h"

TWorkLogFileWriter::~TWorkLogFileWriter() {
  if (f_) {
    std::fclose(f_);
    std::error_code ec;
    std::filesystem::remove(temp_, ec);
  }
}

bool TWorkLogFileWriter::Fail(const std::string& what) {
  error_ = what + ": " + std::strerror(errno);
  return false;
}

bool TWorkLogFileWriter::Open(const std::filesystem::path& file) {
  // The rename at Commit would replace whatever the name stands for: a
  // device, a pipe or a folder is refused rather than replaced.
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    error_ = "cannot create " + file.string() + ": not a regular file";
    return false;
  }
  final_ = file;
  temp_ = file;
  temp_ += ".part";
  f_ = std::fopen(temp_.c_str(), "wb");
  if (!f_) return Fail("cannot create " + temp_.string());
  records_ = 0;
  return true;
}

bool TWorkLogFileWriter::Append(TWorkLogType type, std::uint32_t timeMs,
                                std::span<const std::uint8_t> payload) {
  if (!f_) {
    error_ = "the recording is not open";
    return false;
  }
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
  std::vector<std::uint8_t> head;
  WriteRecordHeader(h, head);
  if (std::fwrite(head.data(), 1, head.size(), f_) != head.size() ||
      std::fwrite(zipped.data(), 1, zipped.size(), f_) != zipped.size()) {
    return Fail("cannot write " + temp_.string());
  }
  ++records_;
  return true;
}

bool TWorkLogFileWriter::Commit() {
  if (!f_) {
    error_ = "the recording is not open";
    return false;
  }
  bool ok = std::fflush(f_) == 0 && ::fsync(fileno(f_)) == 0;
  ok = (std::fclose(f_) == 0) && ok;
  f_ = nullptr;
  if (!ok) {
    Fail("cannot write " + temp_.string());
    std::error_code ec;
    std::filesystem::remove(temp_, ec);
    return false;
  }
  std::error_code ec;
  std::filesystem::rename(temp_, final_, ec);
  if (ec) {
    error_ = "cannot rename " + temp_.string() + ": " + ec.message();
    std::filesystem::remove(temp_, ec);
    return false;
  }
  return true;
}
