// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The index of a protocol file for replay, and the reading of one indexed
// record's payload. Pure functions over a read-only file stream.

#include <cstdint>
#include <string>
#include <vector>

#include "ReadOnlyFileStream.h"
#include "WorkLogRecords.h"

// One index entry: the record's header and the file offset of that header.
struct TSimulRecord {
  TWorkerLogRecordHeader hdr;
  int64_t offset = 0;
};

// Largest compressed payload the index accepts (1 MiB).
inline constexpr int32_t kIndexMaxZipLen = 0x100000;
// More bad headers than this reject the whole file.
inline constexpr int kIndexMaxErrors = 10;

struct TWorkLogIndexResult {
  std::vector<TSimulRecord> Records;
  int Errors = 0;          // bad headers met
  bool Rejected = false;   // more than kIndexMaxErrors: Records is empty
  bool Truncated = false;  // the file ends inside a record (that record is left out)
};

// Walks the file from offset 0. A header with the right magic and a zipLen
// of 0..1 MiB becomes an entry when its whole payload is in the file; a bad
// header is skipped together with one more byte (the file is searched in
// 18-byte steps) and counted. A record cut by the end of the file ends the
// walk without an error.
TWorkLogIndexResult BuildWorkLogIndex(TCachedFileStream& stream);

// Reads and inflates the payload of entry into out (exactly unzipLen bytes).
// On failure returns false and puts the reason in error; out is then
// unspecified. maxUnzipLen bounds the payload a caller accepts.
bool ReadWorkLogPayload(TCachedFileStream& stream, const TSimulRecord& entry, int32_t maxUnzipLen,
                        std::vector<uint8_t>& out, std::string& error);

// Compresses payload as one zlib stream at best compression.
bool CompressWorkLogPayload(const uint8_t* data, std::size_t size, std::vector<uint8_t>& out);
