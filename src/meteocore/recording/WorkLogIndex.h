// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The index of a protocol file for replay, and the reading of one indexed
// record's payload. Pure functions over a read-only file stream.

#include <cstdint>
#include <string>
#include <vector>

#include "core/ReadOnlyFileStream.h"
#include "recording/WorkLogRecords.h"

// One index entry: the record's header as stored, the file offset of that
// header, and the time the replay uses for it. `time` is the header's time
// unless that time is out of line with the records around it (a damaged
// field): then it is the previous record's time (see WorkLogRecordTimes.h).
struct TSimulRecord {
  TWorkerLogRecordHeader hdr;
  int64_t offset = 0;
  uint32_t time = 0;
  bool timeDamaged = false;
};

// Largest compressed payload the index accepts (1 MiB).
inline constexpr int32_t kIndexMaxZipLen = 0x100000;
// Largest payload a record can carry: the recorder's queue (16 MiB).
inline constexpr int32_t kIndexMaxUnzipLen = 0x1000000;
// The first record must begin within this many bytes of the file's start;
// a file without one there is not a protocol file.
inline constexpr int64_t kIndexStartSearch = 0x100000;
// Past damage further on, the next record is searched for this far; a longer
// damaged stretch ends the index there (the rest is reported as damage).
inline constexpr int64_t kIndexResyncSearch = 0x4000000;

// A stretch of the file that holds no record that checks out.
struct TWorkLogDamage {
  int64_t Offset = 0;
  int64_t Length = 0;
};

struct TWorkLogIndexResult {
  std::vector<TSimulRecord> Records;
  std::vector<TWorkLogDamage> Damage;  // in file order, never overlapping
  int64_t DamagedBytes = 0;            // the sum of Damage's lengths
  int Errors = 0;                      // damaged stretches: Damage.size()
  int DamagedTimes = 0;                // records replayed at the previous record's time
  bool Rejected = false;               // no record near the start: Records is empty
  bool Truncated = false;              // the file ends inside a record (that record is left out)
};

// Walks the file from offset 0. A record is kept when its header is
// plausible (magic, lengths, the zlib stream header of its payload) and
// either the next record's header follows right after it (or the file ends
// there) or its payload inflates to exactly unzipLen bytes with a right
// Adler-32. Anything else is damage: the walk searches on, byte by byte, for
// the next record that checks out, and notes the stretch skipped. A record
// cut by the end of the file ends the walk as Truncated. Record times that
// are out of line are repaired (TSimulRecord::time, DamagedTimes).
//
// Cost: one read of the headers; payloads are inflated only next to damage,
// within a budget of twice the file's size.
TWorkLogIndexResult BuildWorkLogIndex(TCachedFileStream& stream);

// "N bytes of damage skipped at offsets A (n bytes), B (m bytes)" and the
// repaired record times, in one line; empty for a sound file.
std::string DescribeWorkLogDamage(const TWorkLogIndexResult& index);

// Reads and inflates the payload of entry into out (exactly unzipLen bytes).
// On failure returns false and puts the reason in error; out is then
// unspecified. maxUnzipLen bounds the payload a caller accepts.
bool ReadWorkLogPayload(TCachedFileStream& stream, const TSimulRecord& entry, int32_t maxUnzipLen,
                        std::vector<uint8_t>& out, std::string& error);

// Compresses payload as one zlib stream at best compression.
bool CompressWorkLogPayload(const uint8_t* data, std::size_t size, std::vector<uint8_t>& out);
