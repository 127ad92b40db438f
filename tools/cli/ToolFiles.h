// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The files a command-line program reads and writes, checked before any
// work: an input must be a regular file (a named pipe is never opened,
// which would wait for a writer), and no output may name an input or
// another output.

#include <filesystem>
#include <string>
#include <vector>

// Throws TRunError "cannot read PATH: ..." naming what path is when it is
// not a regular file (missing, a folder, a pipe, a device ...).
void CheckInputFile(const std::filesystem::path& input);

// A file a command writes, with the option that named it.
struct TToolOutput {
  std::string option;  // "-o", "--raw" ...
  std::filesystem::path path;
};

// Throws TUsageError when an output is an input (the same file by device
// and inode, or the same path), two outputs are the same file, or an output
// names something that is not a regular file (a folder, a device, a pipe).
void CheckOutputs(const std::vector<TToolOutput>& outputs,
                  const std::vector<std::filesystem::path>& inputs);
