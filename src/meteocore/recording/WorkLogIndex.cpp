// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/WorkLogIndex.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "recording/WorkLogRecordTimes.h"

namespace {

constexpr int64_t kHeader = static_cast<int64_t>(kWorkLogHeaderSize);
// zlib header, the shortest deflate block and the Adler-32.
constexpr int32_t kMinZipLen = 8;
// Deflate codes at most 258 bytes in 2 bits.
constexpr int64_t kMaxInflateRatio = 1032;
// Bytes read from the file at a time.
constexpr std::size_t kWindowSize = 0x100000;
// Stretches named one by one in a damage report.
constexpr std::size_t kReportedStretches = 10;

constexpr std::array<uint8_t, 4> kMagicBytes = {wlMagic & 0xFF, (wlMagic >> 8) & 0xFF,
                                                (wlMagic >> 16) & 0xFF, wlMagic >> 24};

// zlib's compressBound: the most a payload of n bytes compresses to.
int64_t CompressedBound(int64_t n) {
  return n + (n >> 12) + (n >> 14) + (n >> 25) + 13;
}

bool PlausibleHeader(const TWorkerLogRecordHeader& h) {
  return h.magic == wlMagic && h.zipLen >= kMinZipLen && h.zipLen <= kIndexMaxZipLen &&
         h.unzipLen >= 0 && h.unzipLen <= kIndexMaxUnzipLen &&
         h.zipLen <= CompressedBound(h.unzipLen) &&
         static_cast<int64_t>(h.unzipLen) <= kMaxInflateRatio * h.zipLen;
}

// The two bytes that open a zlib stream: deflate, a window of at most 32 KiB,
// no preset dictionary, and the check that makes them a multiple of 31.
bool ZlibStreamHeader(const uint8_t* p) {
  return (p[0] & 0x0F) == 8 && (p[0] >> 4) <= 7 && (p[1] & 0x20) == 0 &&
         ((p[0] << 8) | p[1]) % 31 == 0;
}

// The file seen through a window of bytes read in large blocks, for the
// walk through it, and single looks elsewhere that leave the window alone.
class TFileWindow {
 public:
  explicit TFileWindow(TCachedFileStream& stream) : stream_(stream), size_(stream.Size()) {}
  int64_t Size() const { return size_; }
  // The bytes [offset, offset + n), or nullptr when the file ends before (or
  // cannot be read there). Moves the window to offset when it does not hold
  // them. The pointer holds until the next call.
  const uint8_t* Get(int64_t offset, std::size_t n) {
    if (offset < 0 || offset + static_cast<int64_t>(n) > size_) return nullptr;
    if (offset < base_ || offset + static_cast<int64_t>(n) > base_ + static_cast<int64_t>(len_)) {
      const auto want =
          static_cast<std::size_t>(std::min<int64_t>(std::max(n, kWindowSize), size_ - offset));
      if (buf_.size() < want) buf_.resize(want);
      len_ = 0;
      if (stream_.Seek(offset, soBeginning) != offset ||
          stream_.Read(buf_.data(), static_cast<int64_t>(want)) != static_cast<int64_t>(want)) {
        return nullptr;
      }
      base_ = offset;
      len_ = want;
    }
    return buf_.data() + (offset - base_);
  }
  // The bytes the window holds from offset on (0 when it does not hold it).
  std::size_t Held(int64_t offset) const {
    if (offset < base_ || offset >= base_ + static_cast<int64_t>(len_)) return 0;
    return static_cast<std::size_t>(base_ + static_cast<int64_t>(len_) - offset);
  }
  // The same, but bytes outside the window are read on their own: a look
  // ahead while searching must not cost a window's read each time.
  const uint8_t* Peek(int64_t offset, std::size_t n) {
    if (offset < 0 || offset + static_cast<int64_t>(n) > size_) return nullptr;
    if (offset >= base_ && offset + static_cast<int64_t>(n) <= base_ + static_cast<int64_t>(len_)) {
      return buf_.data() + (offset - base_);
    }
    side_.resize(n);
    if (stream_.Seek(offset, soBeginning) != offset ||
        stream_.Read(side_.data(), static_cast<int64_t>(n)) != static_cast<int64_t>(n)) {
      return nullptr;
    }
    return side_.data();
  }

 private:
  TCachedFileStream& stream_;
  const int64_t size_;
  std::vector<uint8_t> buf_;
  int64_t base_ = 0;
  std::size_t len_ = 0;
  std::vector<uint8_t> side_;
};

// Inflates payloads only to check them: the output is thrown away. Most
// files need no check at all, so nothing is set up before the first one.
class TPayloadCheck {
 public:
  TPayloadCheck() = default;
  ~TPayloadCheck() {
    if (ready_) inflateEnd(&z_);
  }
  TPayloadCheck(const TPayloadCheck&) = delete;
  TPayloadCheck& operator=(const TPayloadCheck&) = delete;

  // True when the zipLen bytes at p are exactly one zlib stream of unzipLen
  // bytes with a right Adler-32.
  bool Check(const uint8_t* p, int32_t zipLen, int32_t unzipLen) {
    if (!ready_) {
      if (inflateInit(&z_) != Z_OK) return false;
      ready_ = true;
      scratch_.resize(kScratchSize);
    } else if (inflateReset(&z_) != Z_OK) {
      return false;
    }
    z_.next_in = const_cast<Bytef*>(p);
    z_.avail_in = static_cast<uInt>(zipLen);
    int rc = Z_OK;
    while (rc == Z_OK) {
      z_.next_out = scratch_.data();
      z_.avail_out = static_cast<uInt>(scratch_.size());
      rc = inflate(&z_, Z_NO_FLUSH);
      if (z_.total_out > static_cast<uLong>(unzipLen)) return false;
      if (rc == Z_BUF_ERROR) return false;  // the input ended inside the stream
    }
    return rc == Z_STREAM_END && z_.avail_in == 0 && z_.total_out == static_cast<uLong>(unzipLen);
  }

 private:
  static constexpr std::size_t kScratchSize = 0x10000;
  z_stream z_{};
  bool ready_ = false;
  std::vector<uint8_t> scratch_;
};

enum class TAt { Record, Cut, Nothing };

class TIndexWalk {
 public:
  explicit TIndexWalk(TCachedFileStream& stream)
      : file_(stream), budget_(2 * file_.Size() + kIndexMaxZipLen) {}

  TWorkLogIndexResult Run() {
    TWorkLogIndexResult res;
    const int64_t size = file_.Size();
    int64_t offset = 0;
    while (offset < size) {
      TWorkerLogRecordHeader h;
      const TAt at = Examine(offset, h);
      if (at == TAt::Record) {
        res.Records.push_back({h, offset, h.time, false});
        offset += kHeader + h.zipLen;
        continue;
      }
      // No record that checks out begins here: search on for the next one.
      const int64_t reach = res.Records.empty() ? kIndexStartSearch : kIndexResyncSearch;
      const TFound found = Search(offset + 1, std::min(size, offset + reach));
      if (found.record >= 0) {
        res.Damage.push_back({offset, found.record - offset});
        const TWorkerLogRecordHeader& f = found.header;
        res.Records.push_back({f, found.record, f.time, false});
        offset = found.record + kHeader + f.zipLen;
        continue;
      }
      if (at == TAt::Cut) {
        res.Truncated = true;  // the last record was cut by the end of the file
      } else if (found.cut >= 0) {
        res.Damage.push_back({offset, found.cut - offset});
        res.Truncated = true;
      } else if (res.Records.empty()) {
        res.Rejected = true;
      } else {
        res.Damage.push_back({offset, size - offset});
      }
      break;
    }
    if (res.Rejected) {
      res.Records.clear();
      res.Damage.clear();
    }
    for (const TWorkLogDamage& d : res.Damage) res.DamagedBytes += d.Length;
    res.Errors = static_cast<int>(res.Damage.size());
    res.DamagedTimes = RepairRecordTimes(res.Records);
    return res;
  }

 private:
  // Whether a record that checks out begins at offset (its header in h), or
  // one that the end of the file cuts off, or neither.
  TAt Examine(int64_t offset, TWorkerLogRecordHeader& h) {
    const int64_t size = file_.Size();
    const uint8_t* p = file_.Get(offset, kWorkLogHeaderSize);
    if (!p) return CutHeader(offset) ? TAt::Cut : TAt::Nothing;
    ReadRecordHeader(std::span<const uint8_t>(p, kWorkLogHeaderSize), h);
    if (!PlausibleHeader(h)) return TAt::Nothing;
    const int64_t next = offset + kHeader + h.zipLen;
    if (next > size) return TAt::Cut;
    const uint8_t* z = file_.Get(offset + kHeader, 2);
    if (!z || !ZlibStreamHeader(z)) return TAt::Nothing;
    if (next == size || HeaderAt(next) || CutHeader(next)) return TAt::Record;
    // What follows is damaged: this record stands only on its own payload.
    if (budget_ < h.zipLen) return TAt::Nothing;
    budget_ -= h.zipLen;
    const uint8_t* payload = file_.Peek(offset + kHeader, static_cast<std::size_t>(h.zipLen));
    return payload && check_.Check(payload, h.zipLen, h.unzipLen) ? TAt::Record : TAt::Nothing;
  }

  // A plausible header with the opening of its zlib stream at offset.
  bool HeaderAt(int64_t offset) {
    const uint8_t* p = file_.Peek(offset, kWorkLogHeaderSize + 2);
    if (!p) return false;
    TWorkerLogRecordHeader h;
    ReadRecordHeader(std::span<const uint8_t>(p, kWorkLogHeaderSize), h);
    return PlausibleHeader(h) && ZlibStreamHeader(p + kWorkLogHeaderSize);
  }

  // The file ends at offset within a header (or right after one), and what
  // is there begins like a record.
  bool CutHeader(int64_t offset) {
    const int64_t left = file_.Size() - offset;
    if (left <= 0 || left >= kHeader + 2) return false;
    const auto n = static_cast<std::size_t>(std::min<int64_t>(left, 4));
    const uint8_t* p = file_.Peek(offset, n);
    return p && std::memcmp(p, kMagicBytes.data(), n) == 0;
  }

  // The first offsets in [from, end) where a record that checks out begins
  // and where one cut by the end of the file begins; -1 for none. A cut one
  // counts only when no record follows it.
  struct TFound {
    int64_t record = -1;
    TWorkerLogRecordHeader header;  // of the record
    int64_t cut = -1;
  };
  TFound Search(int64_t from, int64_t end) {
    TFound found;
    int64_t pos = from;
    while (pos < end) {
      // What the window still holds, or a new window from pos.
      const std::size_t held = file_.Held(pos);
      const auto n = static_cast<std::size_t>(
          std::min<int64_t>(end - pos, held > 0 ? static_cast<int64_t>(held) : kWindowSize));
      const uint8_t* p = file_.Get(pos, n);
      if (!p) break;
      const uint8_t* hit = static_cast<const uint8_t*>(std::memchr(p, kMagicBytes[0], n));
      if (!hit) {
        pos += static_cast<int64_t>(n);
        continue;
      }
      const int64_t at = pos + (hit - p);
      const TAt there = Examine(at, found.header);
      if (there == TAt::Record) {
        found.record = at;
        break;
      }
      if (there == TAt::Cut && found.cut < 0) found.cut = at;
      pos = at + 1;
    }
    return found;
  }

  TFileWindow file_;
  TPayloadCheck check_;
  int64_t budget_;  // payload bytes that may still be inflated to check them
};

}  // namespace

TWorkLogIndexResult BuildWorkLogIndex(TCachedFileStream& stream) {
  return TIndexWalk(stream).Run();
}

std::string DescribeWorkLogDamage(const TWorkLogIndexResult& index) {
  std::string text;
  if (!index.Damage.empty()) {
    text = std::to_string(index.DamagedBytes) + " bytes of damage skipped at offsets ";
    for (std::size_t i = 0; i < index.Damage.size() && i < kReportedStretches; ++i) {
      if (i > 0) text += ", ";
      text += std::to_string(index.Damage[i].Offset) + " (" +
              std::to_string(index.Damage[i].Length) + " bytes)";
    }
    if (index.Damage.size() > kReportedStretches) {
      text += " and " + std::to_string(index.Damage.size() - kReportedStretches) + " more";
    }
  }
  if (index.DamagedTimes > 0) {
    if (!text.empty()) text += "; ";
    text += std::to_string(index.DamagedTimes) +
            (index.DamagedTimes == 1 ? " record time" : " record times") +
            " out of line replayed at the previous record's time";
  }
  return text;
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
