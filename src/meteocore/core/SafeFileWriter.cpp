// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/SafeFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Shared by every writer in the process. Together with the pid it gives each temporary file a
// distinct name.
std::atomic<unsigned> g_tempCounter{0};

constexpr std::string_view kTempSuffix = ".tmp";

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The folder of a file name ("." for a bare name).
std::string FolderOf(const std::string& file) {
  const auto slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return file.substr(0, slash);
}

// Makes a rename in the folder durable. Some file systems do not flush
// folders (EINVAL): the rename stands all the same.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

TSafeFileWriter::~TSafeFileWriter() {
  Abandon();
}

// Only the first error text and errno are kept, but every failure sets failed_, which blocks
// further writes and the commit.
bool TSafeFileWriter::Fail(const std::string& what, int err) {
  failed_ = true;
  if (error_.empty()) {
    error_ = what + ": " + std::strerror(err);
    errno_ = err;
  }
  return false;
}

bool TSafeFileWriter::Open(const std::string& target, mode_t mode) {
  // Any earlier temporary file is closed and deleted before the new one starts.
  Abandon();
  target_ = target;
  error_.clear();
  errno_ = 0;
  failed_ = false;
  finished_ = false;
  if (target.empty()) {
    error_ = "empty file name";
    failed_ = true;
    return false;
  }
  // The rename at the end would put a plain file in place of a device or a
  // pipe (and fail only at the very end for a folder): refused at once.
  struct stat st {};
  // stat follows symbolic links, and a target that does not exist yet passes this check.
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    failed_ = true;
    error_ = "cannot create " + target + ": " +
             (S_ISDIR(st.st_mode) ? "it is a folder, not a regular file" : "not a regular file");
    return false;
  }
  // A name of our own beside the target (same folder, so the rename stays
  // on one file system); O_EXCL guards against a name someone else holds.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Names look like "cfg.ini.4711.3.tmp": target, pid, counter, then suffix, the format
    // ParseSafeWriterTempName reads back.
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%ld.%u%s", static_cast<long>(getpid()),
                  g_tempCounter.fetch_add(1), kTempSuffix.data());
    temp_ = target + suffix;
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd_ >= 0) return true;
    // Only a name clash is retried, up to 100 times. Any other error ends the loop, and its errno
    // is reported.
    if (errno != EEXIST) break;
  }
  const int err = errno;
  temp_.clear();
  return Fail("cannot create " + target, err);
}

bool TSafeFileWriter::Write(std::string_view bytes) {
  if (fd_ < 0 || failed_) return false;
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail("write error in " + target_, errno);
    }
    // A write that makes no progress is treated as a full disk, which keeps the loop from
    // spinning.
    if (n == 0) return Fail("write error in " + target_, ENOSPC);
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// pwrite leaves the file offset alone, so WriteAt can patch earlier bytes, such as a header,
// without moving where Write goes on.
bool TSafeFileWriter::WriteAt(std::int64_t offset, std::string_view bytes) {
  if (fd_ < 0 || failed_) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail("write error in " + target_, errno);
    }
    if (n == 0) return Fail("write error in " + target_, ENOSPC);
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool TSafeFileWriter::Commit() {
  return Finish() && Rename();
}

bool TSafeFileWriter::Finish() {
  if (finished_) return true;
  if (fd_ < 0) {
    if (error_.empty()) error_ = "file not open";
    return false;
  }
  // The data is flushed before the rename, so the target name never points at a file whose
  // contents are not yet on disk.
  if (!failed_ && ::fsync(fd_) != 0) Fail("cannot flush " + target_, errno);
  if (::close(fd_) != 0 && !failed_) Fail("cannot close " + target_, errno);
  fd_ = -1;
  // A failed file is deleted at once, and a later Rename then reports "file not finished".
  if (failed_) {
    ::unlink(temp_.c_str());
    temp_.clear();
    return false;
  }
  finished_ = true;
  return true;
}

bool TSafeFileWriter::Rename() {
  if (!finished_) {
    if (error_.empty()) error_ = "file not finished";
    return false;
  }
  // Cleared first, so a second Rename fails instead of renaming an empty temporary name.
  finished_ = false;
  const bool renamed = ::rename(temp_.c_str(), target_.c_str()) == 0;
  if (renamed) {
    SyncFolder(FolderOf(target_));
  } else {
    // On failure the old target stays as it was, and the temporary file is removed.
    Fail("cannot rename to " + target_, errno);
    ::unlink(temp_.c_str());
  }
  temp_.clear();
  return renamed;
}

// The target is never touched, and the error text is kept for Error().
void TSafeFileWriter::Abandon() {
  finished_ = false;
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

bool WriteFileSafely(const std::string& target, std::string_view bytes, std::string* error) {
  TSafeFileWriter writer;
  const bool ok = writer.Open(target) && writer.Write(bytes) && writer.Commit();
  // The first error from Open, Write or Commit is reported.
  if (!ok && error) *error = writer.Error();
  return ok;
}

// Reverses the temporary name: "cfg.ini.4711.3.tmp" gives target "cfg.ini" and pid "4711". Both
// results are views into name.
bool ParseSafeWriterTempName(std::string_view name, std::string_view& target,
                             std::string_view& pid) {
  if (!name.ends_with(kTempSuffix)) return false;
  name.remove_suffix(kTempSuffix.size());
  const auto counterDot = name.rfind('.');
  if (counterDot == std::string_view::npos || !AllDigits(name.substr(counterDot + 1))) return false;
  name = name.substr(0, counterDot);
  const auto pidDot = name.rfind('.');
  // pidDot of 0 would leave an empty target, so it is rejected.
  if (pidDot == std::string_view::npos || pidDot == 0) return false;
  if (!AllDigits(name.substr(pidDot + 1))) return false;
  pid = name.substr(pidDot + 1);
  target = name.substr(0, pidDot);
  return true;
}
