// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one way the programs write a whole file (flight files, exports, the
// options, recordings, the simulator's files), so that a name never shows a
// half-written file. The bytes go to a temporary file in the same folder,
// "<target>.<pid>.<n>.tmp"; Finish flushes it to the disk (fsync) and
// closes it; Rename renames it over the target and then flushes the folder,
// so that the new name survives a power loss as well. That is the one fsync
// rule: the file before the rename, the folder after it.
//
// A write error (a full disk, a lost device, a file-size limit) fails the
// whole write and leaves whatever was under the name before untouched.
// Files that belong together are written each with its own writer, finished
// one after the other, and renamed only once all of them were finished
// (Finish, then Rename). A name that is a folder, a device or a pipe is
// refused: a rename would replace it. Not thread-safe: one writer per
// thread.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

class TSafeFileWriter {
 public:
  TSafeFileWriter() = default;
  ~TSafeFileWriter();  // removes the temporary file unless renamed
  TSafeFileWriter(const TSafeFileWriter&) = delete;
  TSafeFileWriter& operator=(const TSafeFileWriter&) = delete;

  // Creates the temporary file beside target with the permission bits mode
  // (less the umask; the target gets them with the rename). False (with
  // Error()) when the folder does not exist or cannot be written, or target
  // exists and is not a regular file.
  bool Open(const std::string& target, mode_t mode = 0666);
  // Appends bytes; false on a write error (the error is kept for Commit).
  bool Write(std::string_view bytes);
  // Overwrites bytes at offset (for a header completed at the end).
  bool WriteAt(std::int64_t offset, std::string_view bytes);
  // Finish and Rename. False when any write failed or the file could not be
  // completed; the target is then unchanged and the temporary file removed.
  bool Commit();
  // Flushes the temporary file to the disk and closes it, keeping it under
  // its temporary name. False when any write failed or the flush did (the
  // temporary file is then removed); Rename must follow a true result.
  bool Finish();
  // Renames the finished temporary file to the target, then flushes the
  // folder (a folder that cannot be flushed does not fail the write: the
  // file is in place). False when it was not finished or the rename failed
  // (the temporary file is then removed and the target unchanged).
  bool Rename();
  // Drops the temporary file, finished or not.
  void Abandon();

  // The reason of the first failure: the text names the step and the file
  // ("cannot create x: ...", "write error in x: ..."); the number is the
  // system's error number (0 when the failure was none of the system's).
  const std::string& Error() const { return error_; }
  int ErrorNumber() const { return errno_; }
  const std::string& Target() const { return target_; }
  // The temporary file's name while there is one.
  const std::string& TemporaryName() const { return temp_; }

 private:
  bool Fail(const std::string& what, int err);

  std::string target_;
  std::string temp_;
  std::string error_;
  int fd_ = -1;
  int errno_ = 0;
  bool failed_ = false;
  bool finished_ = false;  // closed and flushed, waiting for Rename
};

// The whole of bytes written to target through TSafeFileWriter. On failure
// error (when given) receives the reason.
bool WriteFileSafely(const std::string& target, std::string_view bytes, std::string* error);

// When name has the form of a TSafeFileWriter's temporary file name
// ("<target>.<pid>.<n>.tmp": a non-empty target, digits for the process id
// and the counter), the target's name and the process id's digits (parts
// of name); else false.
bool ParseSafeWriterTempName(std::string_view name, std::string_view& target,
                             std::string_view& pid);
