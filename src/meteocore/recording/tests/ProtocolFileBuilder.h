// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Builds protocol file bytes by hand for the index and replay tests, and
// reads a written file back as a list of records.

#include <filesystem>
#include <string>
#include <vector>

#include "core/ReadOnlyFileStream.h"
#include "core/tests/TestSupport.h"
#include "recording/WorkLogIndex.h"

struct ProtocolFileBuilder {
  std::string bytes;

  // Appends one record with a real zlib payload.
  ProtocolFileBuilder& Add(uint8_t type, uint32_t timeMs, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> zipped;
    CompressWorkLogPayload(payload.data(), payload.size(), zipped);
    TWorkerLogRecordHeader h;
    h.time = timeMs;
    h.wlType = type;
    h.zipLen = static_cast<int32_t>(zipped.size());
    h.unzipLen = static_cast<int32_t>(payload.size());
    std::vector<uint8_t> out;
    WriteRecordHeader(h, out);
    out.insert(out.end(), zipped.begin(), zipped.end());
    bytes.append(out.begin(), out.end());
    return *this;
  }
  ProtocolFileBuilder& Telemetry(uint32_t timeMs, std::vector<uint8_t> payload = {1, 2, 3}) {
    return Add(20, timeMs, payload);
  }
  ProtocolFileBuilder& Garbage(std::size_t n, char c = 'x') {
    bytes.append(n, c);
    return *this;
  }
  void Save(const std::filesystem::path& file) const { WriteFileBytes(file, bytes); }
};

struct ReadBackRecord {
  TWorkerLogRecordHeader hdr;
  std::vector<uint8_t> payload;
};

// Every indexed record of a file with its inflated payload.
inline std::vector<ReadBackRecord> ReadProtocolFile(const std::filesystem::path& file) {
  TCachedFileStream s(file, 0);
  std::vector<ReadBackRecord> out;
  for (const auto& e : BuildWorkLogIndex(s).Records) {
    ReadBackRecord r{e.hdr, {}};
    std::string err;
    if (!ReadWorkLogPayload(s, e, 1 << 26, r.payload, err)) r.payload.clear();
    out.push_back(std::move(r));
  }
  return out;
}
