// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Waiting in GUI tests without sleeping blindly.

#include <chrono>
#include <functional>

namespace guitest {

// Runs the event loop until pred() holds or `bound` has passed, looking at
// pred() after events and every 2 ms. Returns pred()'s last value. The
// bound is a safety net for a broken test, never a timing assertion.
bool WaitUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds bound = std::chrono::seconds(10));

}  // namespace guitest
