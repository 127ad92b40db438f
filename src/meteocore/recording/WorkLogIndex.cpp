// SPDX-License-Identifier: GPL-3.0-or-later
#include "WorkLogIndex.h"

#include <zlib.h>

#include <algorithm>
#include <array>

TWorkLogIndexResult BuildWorkLogIndex(TCachedFileStream& stream) {
  TWorkLogIndexResult res;
  const int64_t size = stream.Size();
  int64_t offset = 0;
  std::array<uint8_t, kWorkLogHeaderSize> raw{};
  while (offset < size) {
    if (stream.Seek(offset, soBeginning) != offset) break;
    if (stream.Read(raw.data(), kWorkLogHeaderSize) != static_cast<int64_t>(kWorkLogHeaderSize)) {
      res.Truncated = true;
      break;
    }
    TWorkerLogRecordHeader h;
    ReadRecordHeader(raw, h);
    if (h.magic != wlMagic || h.zipLen < 0 || h.zipLen > kIndexMaxZipLen) {
      offset += kWorkLogHeaderSize + 1;
      if (++res.Errors > kIndexMaxErrors) {
        res.Records.clear();
        res.Rejected = true;
        break;
      }
      continue;
    }
    if (offset + static_cast<int64_t>(kWorkLogHeaderSize) + h.zipLen > size) {
      res.Truncated = true;
      break;
    }
    res.Records.push_back({h, offset});
    offset += static_cast<int64_t>(kWorkLogHeaderSize) + h.zipLen;
  }
  return res;
}

bool ReadWorkLogPayload(TCachedFileStream& stream, const TSimulRecord& entry, int32_t maxUnzipLen,
                        std::vector<uint8_t>& out, std::string& error) {
  const TWorkerLogRecordHeader& h = entry.hdr;
  if (h.zipLen < 0 || h.unzipLen < 0 || h.unzipLen > maxUnzipLen) {
    error = "record lengths out of range";
    return false;
  }
  std::vector<uint8_t> zipped(static_cast<std::size_t>(h.zipLen));
  const int64_t at = entry.offset + static_cast<int64_t>(kWorkLogHeaderSize);
  if (stream.Seek(at, soBeginning) != at ||
      stream.Read(zipped.data(), h.zipLen) != static_cast<int64_t>(h.zipLen)) {
    error = "record cut short at offset " + std::to_string(entry.offset);
    return false;
  }
  out.resize(static_cast<std::size_t>(h.unzipLen));
  // One spare byte tells a payload longer than its header says.
  std::vector<uint8_t> probe(out.size() + 1);
  uLongf destLen = static_cast<uLongf>(probe.size());
  const int rc =
      uncompress(probe.data(), &destLen, zipped.data(), static_cast<uLong>(zipped.size()));
  if (rc != Z_OK && !(rc == Z_BUF_ERROR && destLen == probe.size())) {
    error = std::string("zlib: ") + (rc == Z_DATA_ERROR ? "data error" : zError(rc));
    return false;
  }
  if (destLen != out.size()) {
    error =
        "payload length " + std::to_string(destLen) + " instead of " + std::to_string(out.size());
    return false;
  }
  std::copy_n(probe.begin(), out.size(), out.begin());
  return true;
}

bool CompressWorkLogPayload(const uint8_t* data, std::size_t size, std::vector<uint8_t>& out) {
  uLongf bound = compressBound(static_cast<uLong>(size));
  out.resize(bound);
  const int rc = compress2(out.data(), &bound, data, static_cast<uLong>(size), Z_BEST_COMPRESSION);
  if (rc != Z_OK) return false;
  out.resize(bound);
  return true;
}
