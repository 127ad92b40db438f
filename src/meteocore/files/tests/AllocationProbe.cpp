// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/tests/AllocationProbe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> g_probeArmed{false};
std::atomic<std::size_t> g_largestAllocation{0};
}  // namespace

// While armed, a compare-exchange loop raises the maximum: a failed exchange reloads seen, and the
// loop ends once n is stored or a size at least as large is already there. A zero size still asks
// malloc for one byte.
void* operator new(std::size_t n) {
  if (g_probeArmed.load(std::memory_order_relaxed)) {
    std::size_t seen = g_largestAllocation.load(std::memory_order_relaxed);
    while (n > seen && !g_largestAllocation.compare_exchange_weak(seen, n)) {
    }
  }
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

// The maximum is reset before arming, so Largest covers only this probe's lifetime.
AllocationProbe::AllocationProbe() {
  g_largestAllocation = 0;
  g_probeArmed = true;
}
AllocationProbe::~AllocationProbe() {
  g_probeArmed = false;
}
std::size_t AllocationProbe::Largest() const {
  return g_largestAllocation.load();
}
