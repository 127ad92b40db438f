// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Packet fields are packed and may sit at any address; the test macros take
// their arguments by reference. Passing a field through here makes a copy.

template <typename T>
T Unpacked(T value) {
  return value;
}
