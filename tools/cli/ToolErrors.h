// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two ways a command-line program of the station fails, and its exit
// statuses: 0 the work was done, 1 the work failed, 2 wrong command or
// options (nothing was done).

#include <stdexcept>

inline constexpr int kToolExitOk = 0;
inline constexpr int kToolExitFailed = 1;
inline constexpr int kToolExitUsage = 2;

// A usage mistake: reported as one line, exit status 2.
struct TUsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A failure of the work itself (missing file, bad recording ...): exit status 1.
struct TRunError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
