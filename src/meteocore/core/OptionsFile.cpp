// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and writing config.dat: a 1028-byte header whose record count is
// XOR-scrambled with four of its own random filler bytes, then one zlib
// stream with the records (key length, UTF-16LE key, type, length, one
// random byte, value).
#include <endian.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

#include "core/Options.h"
#include "core/SafeFileWriter.h"
#include "core/SafeLocks.h"
#include "core/WorkingLog.h"

namespace {

constexpr int kLockSave = 52;
constexpr std::size_t kChunk = std::size_t{64} * 1024;

// A failed step of load or save; what() is the text that goes to the log.
struct TOptionsFileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Closes the descriptor when the scope ends.
struct TFd {
  int fd = -1;
  explicit TFd(int f) : fd(f) {}
  ~TFd() {
    if (fd >= 0) ::close(fd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
};

std::size_t ReadUpTo(int fd, void* data, std::size_t size) {
  auto* p = static_cast<char*>(data);
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, p + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

std::mt19937& Random() {
  thread_local std::mt19937 gen{std::random_device{}()};
  return gen;
}

// Compresses everything written to it into the file.
class TDeflateWriter {
 public:
  explicit TDeflateWriter(TSafeFileWriter& file) : file_(file) {
    if (deflateInit(&zs_, Z_DEFAULT_COMPRESSION) != Z_OK)
      throw TOptionsFileError("Compression init error");
  }
  ~TDeflateWriter() { deflateEnd(&zs_); }
  TDeflateWriter(const TDeflateWriter&) = delete;
  TDeflateWriter& operator=(const TDeflateWriter&) = delete;

  // False when the file refused the compressed bytes.
  bool Write(const void* data, std::size_t size) {
    const auto* p = static_cast<const Bytef*>(data);
    while (size > 0) {
      uInt part = static_cast<uInt>(std::min<std::size_t>(size, kChunk));
      zs_.next_in = const_cast<Bytef*>(p);
      zs_.avail_in = part;
      if (!Pump(Z_NO_FLUSH)) return false;
      p += part;
      size -= part;
    }
    return true;
  }
  // Ends the stream (with its checksum) and writes what is left.
  bool Finish() { return Pump(Z_FINISH); }

 private:
  bool Pump(int flush) {
    for (;;) {
      zs_.next_out = out_.data();
      zs_.avail_out = static_cast<uInt>(out_.size());
      int rc = deflate(&zs_, flush);
      if (rc == Z_STREAM_ERROR) return false;
      std::size_t have = out_.size() - zs_.avail_out;
      if (have > 0 &&
          !file_.Write(std::string_view(reinterpret_cast<const char*>(out_.data()), have)))
        return false;
      if (flush == Z_FINISH ? rc == Z_STREAM_END : zs_.avail_in == 0 && zs_.avail_out != 0)
        return true;
    }
  }

  TSafeFileWriter& file_;
  z_stream zs_{};
  std::array<Bytef, kChunk> out_{};
};

// Decompresses the rest of the file descriptor on demand.
class TInflateReader {
 public:
  explicit TInflateReader(int fd) : fd_(fd) {
    if (inflateInit(&zs_) != Z_OK) throw TOptionsFileError("Decompression init error");
  }
  ~TInflateReader() { inflateEnd(&zs_); }
  TInflateReader(const TInflateReader&) = delete;
  TInflateReader& operator=(const TInflateReader&) = delete;

  // Fills up to size bytes; a short count means the stream or file ended.
  // Damaged compressed data throws.
  std::size_t Read(void* data, std::size_t size) {
    zs_.next_out = static_cast<Bytef*>(data);
    zs_.avail_out = static_cast<uInt>(size);
    while (zs_.avail_out > 0 && !ended_) {
      if (zs_.avail_in == 0) {
        std::size_t n = ReadUpTo(fd_, in_.data(), in_.size());
        if (n == 0) break;  // file ended inside the stream
        zs_.next_in = in_.data();
        zs_.avail_in = static_cast<uInt>(n);
      }
      int rc = inflate(&zs_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        ended_ = true;
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        throw TOptionsFileError(std::string("Compressed data error: ") +
                                (zs_.msg ? zs_.msg : "bad stream"));
      }
    }
    return size - zs_.avail_out;
  }
  bool ReadExact(void* data, std::size_t size) { return Read(data, size) == size; }

  // True when the stream ends here with a valid checksum and nothing after
  // the last record.
  bool AtCleanEnd() {
    std::uint8_t extra;
    return Read(&extra, 1) == 0 && ended_;
  }

 private:
  int fd_;
  bool ended_ = false;
  z_stream zs_{};
  std::array<Bytef, kChunk> in_{};
};

template <typename T>
T ReadLE(TInflateReader& in, const char* error) {
  T v;
  if (!in.ReadExact(&v, sizeof v)) throw TOptionsFileError(error);
  if constexpr (sizeof(T) == 2)
    return static_cast<T>(le16toh(v));
  else
    return static_cast<T>(le32toh(v));
}

std::string ErrnoText() {
  return std::strerror(errno);
}

std::filesystem::path BackupName(const std::filesystem::path& file) {
  auto bak = file;
  bak.replace_extension(".bak");
  return bak;
}

}  // namespace

bool TCOptionsREcords::LoadFromFile(const std::filesystem::path& FileName) {
  // Opened without waiting, so that a named pipe under the name cannot hold
  // the start-up forever; only a regular file is read.
  TFd file(::open(FileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.fd < 0) return false;
  Zero();
  try {
    struct stat st {};
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
      throw TOptionsFileError("Not a regular file");
    ::fcntl(file.fd, F_SETFL, ::fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);
    std::array<std::uint8_t, kOptionsHeaderSize> header{};
    if (ReadUpTo(file.fd, header.data(), header.size()) != header.size())
      throw TOptionsFileError("Can't read header");
    xorbuf(header.data(), header.data() + 4 + kOptionsCountXorOffset, 4);
    std::uint32_t rawCount;
    std::memcpy(&rawCount, header.data(), 4);
    auto count = static_cast<std::int32_t>(le32toh(rawCount));
    if (count < 0) throw TOptionsFileError("Bad record count");

    TInflateReader in(file.fd);
    for (std::int32_t i = 0; i < count; ++i) {
      auto keyBytes = ReadLE<std::uint16_t>(in, "Element key read error");
      // Keys are UTF-16 units; an odd length can only come from damage.
      if (keyBytes % 2) throw TOptionsFileError("Element key read error");
      std::u16string key(keyBytes / 2, u'\0');
      if (!in.ReadExact(key.data(), keyBytes)) throw TOptionsFileError("Element key read error");
      for (auto& c : key) c = static_cast<char16_t>(le16toh(static_cast<std::uint16_t>(c)));
      TCOptionsRecord& r = Records[GetRecId(key)];
      auto type = ReadLE<std::uint32_t>(in, "Element data type error");
      auto len = static_cast<std::int32_t>(ReadLE<std::uint32_t>(in, "Element data length error"));
      if (len < 0) throw TOptionsFileError("Element data length error");
      std::uint8_t filler;
      if (!in.ReadExact(&filler, 1)) throw TOptionsFileError("Element data read error");
      // The block grows as the bytes arrive, so a damaged length fails on
      // the short read instead of reserving its claimed size up front.
      std::vector<std::uint8_t> data;
      std::size_t want = static_cast<std::size_t>(len);
      while (data.size() < want) {
        std::size_t part = std::min(want - data.size(), kChunk);
        std::size_t at = data.size();
        data.resize(at + part);
        if (!in.ReadExact(data.data() + at, part))
          throw TOptionsFileError("Element data read error");
      }
      r.ORec.oType = static_cast<std::uint8_t>(type & 0xFF);
      r.ORec.dlen = len;
      r.Data = std::move(data);
    }
    if (!in.AtCleanEnd()) throw TOptionsFileError("Data end error");
  } catch (const std::exception& e) {
    ZM_ASSERT_MSG(std::string("Load from file error: ") + e.what());
    Zero();
    return false;
  }
  return true;
}

// The new file is written through TSafeFileWriter and only then put in
// place, so a failed save leaves the previous file and its ".bak" as they
// were. On success the previous file becomes the ".bak".
bool TCOptionsREcords::SaveToFile(const std::filesystem::path& FileName) {
  LogMsg("Saving options", ptflLog);
  const std::filesystem::path bak = BackupName(FileName);
  std::error_code ec;
  if (FileName.has_parent_path()) std::filesystem::create_directories(FileName.parent_path(), ec);

  // Whatever is under the name is moved to the backup name by a successful
  // save: the writer refuses anything but a regular file (a folder, a
  // device), so that it neither replaces nor removes a good backup.
  TSafeFileWriter file;
  if (!file.Open(FileName.string(), 0600)) {
    ZM_ASSERT_MSG("Options save fail: " + file.Error());
    return false;
  }

  try {
    std::array<std::uint8_t, kOptionsHeaderSize> header{};
    auto& gen = Random();
    for (std::size_t i = 4; i < header.size(); ++i) header[i] = static_cast<std::uint8_t>(gen());
    const auto headerBytes = [&header] {
      return std::string_view(reinterpret_cast<const char*>(header.data()), header.size());
    };
    std::uint32_t written = 0;
    {
      TSafeLock lock(cs, kLockSave);
      if (!file.Write(headerBytes())) throw TOptionsFileError("Header write error");
      TDeflateWriter out(file);
      std::uniform_int_distribution<int> fillerByte(0, 254);
      for (const TCOptionsRecord& r : Records) {
        if (!r.HasValue()) continue;
        std::uint16_t keyBytes = htole16(static_cast<std::uint16_t>(r.ORec.name.size() * 2));
        std::u16string key = r.ORec.name;
        for (auto& c : key) c = static_cast<char16_t>(htole16(static_cast<std::uint16_t>(c)));
        std::uint32_t type = htole32(r.ORec.oType);
        std::uint32_t len = htole32(static_cast<std::uint32_t>(r.ORec.dlen));
        if (!out.Write(&keyBytes, 2) || !out.Write(key.data(), key.size() * 2) ||
            !out.Write(&type, 4) || !out.Write(&len, 4))
          throw TOptionsFileError("Element write error");
        auto filler = static_cast<std::uint8_t>(fillerByte(gen));
        if (!out.Write(&filler, 1) || !out.Write(r.Data.data(), r.Data.size()))
          throw TOptionsFileError("Element data write error");
        ++written;
      }
      if (!out.Finish()) throw TOptionsFileError("Element data write error");
    }
    std::uint32_t count = htole32(written);
    std::memcpy(header.data(), &count, 4);
    xorbuf(header.data(), header.data() + 4 + kOptionsCountXorOffset, 4);
    if (!file.WriteAt(0, headerBytes())) throw TOptionsFileError("Header rewrite error");
    if (!file.Finish()) throw TOptionsFileError("File close error: " + file.Error());

    // Put the new file in place; the previous one becomes the backup. A
    // hard link keeps the previous file under its own name until the new
    // one replaces it in one step; without links it is renamed.
    bool moved = false;
    if (std::filesystem::exists(std::filesystem::symlink_status(FileName, ec))) {
      std::filesystem::remove(bak, ec);
      if (::link(FileName.c_str(), bak.c_str()) != 0) {
        if (::rename(FileName.c_str(), bak.c_str()) != 0)
          throw TOptionsFileError("Backup rename error: " + ErrnoText());
        moved = true;
      }
      ::chmod(bak.c_str(), 0600);
    }
    if (!file.Rename()) {
      if (moved) ::rename(bak.c_str(), FileName.c_str());  // restore the previous file
      throw TOptionsFileError("File rename error: " + file.Error());
    }
  } catch (const std::exception& e) {
    ZM_ASSERT_MSG(std::string("Options save failed: ") + e.what());
    file.Abandon();
    return false;
  }
  LogMsg("Saving options success.", ptflLog);
  return true;
}
