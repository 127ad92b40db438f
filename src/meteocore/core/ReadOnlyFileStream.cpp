// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ReadOnlyFileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

// CacheSize is ignored, since every read goes straight to the file.
TCachedFileStream::TCachedFileStream(const std::filesystem::path& FileName, uint32_t /*CacheSize*/)
    : FFileName(FileName) {
  // O_CLOEXEC keeps the descriptor out of programs this process starts.
  FHandle = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (FHandle < 0) {
    throw std::system_error(errno, std::generic_category(),
                            "Cannot open file \"" + FileName.string() + "\"");
  }
  struct stat st {};
  // Opening a folder read-only succeeds on Linux, so fstat rejects it here. If fstat fails, the
  // stream opens all the same.
  if (::fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(FHandle);
    FHandle = -1;
    throw std::system_error(EISDIR, std::generic_category(),
                            "Cannot open file \"" + FileName.string() + "\"");
  }
}

TCachedFileStream::~TCachedFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

int64_t TCachedFileStream::Read(void* Buffer, int64_t Count) {
  auto* dst = static_cast<char*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    // pread leaves the descriptor's offset alone, so FPosition is the only position, and
    // interrupted calls are retried.
    const ssize_t got = ::pread(FHandle, dst + done, static_cast<size_t>(Count - done),
                                static_cast<off_t>(FPosition + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // end of file, or an error: deliver what we have
    done += got;
  }
  FPosition += done;
  return done;
}

int64_t TCachedFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t base = 0;
  switch (Origin) {
    case soBeginning:
      base = 0;
      break;
    case soCurrent:
      base = FPosition;
      break;
    case soEnd:
      base = Size();
      break;
  }
  const int64_t target = base + Offset;
  // A target past the end is allowed, and a Read there returns 0.
  if (target < 0) return -1;
  FPosition = target;
  return FPosition;
}

int64_t TCachedFileStream::Size() const {
  struct stat st {};
  // A failing fstat reads as an empty file.
  if (::fstat(FHandle, &st) != 0) return 0;
  return st.st_size;
}
