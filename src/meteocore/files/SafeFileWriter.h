// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes a file so that its name never shows a half-written file: the bytes
// go to a temporary file in the same folder, which is flushed to the disk
// and then renamed over the target. A write error (a full disk, a lost
// device, a file-size limit) fails the whole write and leaves whatever was
// under the name before untouched. Files that belong together are written
// each with its own writer, finished one after the other, and renamed only
// once all of them were finished (Finish, then Rename). A name that is a
// folder, a device or a pipe is refused: a rename would replace it. Not
// thread-safe: one writer per thread.

#include <cstdint>
#include <string>
#include <string_view>

class TSafeFileWriter {
 public:
  TSafeFileWriter() = default;
  ~TSafeFileWriter();  // removes the temporary file unless committed
  TSafeFileWriter(const TSafeFileWriter&) = delete;
  TSafeFileWriter& operator=(const TSafeFileWriter&) = delete;

  // Creates the temporary file beside target. False (with Error()) when the
  // folder does not exist or cannot be written, or target exists and is not
  // a regular file.
  bool Open(const std::string& target);
  // Appends bytes; false on a write error (the error is kept for Commit).
  bool Write(std::string_view bytes);
  // Overwrites bytes at offset (for a header completed at the end).
  bool WriteAt(std::int64_t offset, std::string_view bytes);
  // Flushes, closes and renames the temporary file to the target: Finish
  // and Rename. False when any write failed or the file could not be
  // completed; the target is then unchanged and the temporary file removed.
  bool Commit();
  // Flushes the temporary file to the disk and closes it, keeping it under
  // its temporary name. False when any write failed or the flush did (the
  // temporary file is then removed); Rename must follow a true result.
  bool Finish();
  // Renames the finished temporary file to the target. False when it was
  // not finished or the rename failed (the temporary file is then removed
  // and the target unchanged).
  bool Rename();
  // Drops the temporary file, finished or not.
  void Abandon();

  const std::string& Error() const { return error_; }
  const std::string& Target() const { return target_; }

 private:
  bool Fail(const std::string& what, int err);

  std::string target_;
  std::string temp_;
  std::string error_;
  int fd_ = -1;
  bool failed_ = false;
  bool finished_ = false;  // closed and flushed, waiting for Rename
};

// The whole of bytes written to target through TSafeFileWriter. On failure
// error (when given) receives the reason.
bool WriteFileSafely(const std::string& target, std::string_view bytes, std::string* error);
