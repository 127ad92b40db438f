// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The frame of a command-line program's main(): its failures become one
// line "program: why" on stderr and the exit status (TUsageError 2, any
// other exception 1).

#include <functional>

// Runs body and returns its status. Also makes a write past a file-size
// limit (ulimit -f) fail with EFBIG, reported by the writer, instead of the
// signal ending the program with a half-written temporary file.
int RunTool(const char* program, const std::function<int()>& body);
