// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Records the largest single allocation made through operator new while a
// probe is alive (the test program replaces the global operator new).

#include <cstddef>

class AllocationProbe {
 public:
  AllocationProbe();
  ~AllocationProbe();
  AllocationProbe(const AllocationProbe&) = delete;
  AllocationProbe& operator=(const AllocationProbe&) = delete;
  std::size_t Largest() const;
};
