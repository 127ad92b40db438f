// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for the smoothing library, built only for the binding tests.
// Its "smoothing" is recognisable: out = 2 × value + rho. Variants leave out
// one entry point (FAKE_NO_SPLINESMOOTHEX) or fail their initialisation
// (FAKE_INIT_THROWS).
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace {
int initCalls = 0;
}

extern "C" {

__attribute__((visibility("default"))) double SplineSmooth() {
  return 0.0;
}

#ifndef FAKE_NO_SPLINESMOOTHEX
__attribute__((visibility("default"))) double SplineSmoothEx(void* data, int32_t, int32_t yOffset,
                                                             int32_t outOffset, int32_t step,
                                                             double rho, int32_t count, int32_t) {
  auto* base = static_cast<uint8_t*>(data);
  for (int32_t i = 0; i < count; ++i) {
    double y;
    std::memcpy(&y, base + i * step + yOffset, sizeof y);
    const double out = 2.0 * y + rho;
    std::memcpy(base + i * step + outOffset, &out, sizeof out);
  }
  return 1.0;
}
#endif

__attribute__((visibility("default"))) void InitializeZaldekLib() {
  ++initCalls;
#ifdef FAKE_INIT_THROWS
  throw std::runtime_error("fake init failure");
#endif
}

__attribute__((visibility("default"))) int FakeInitCalls() {
  return initCalls;
}
}
