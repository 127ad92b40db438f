// SPDX-License-Identifier: GPL-3.0-or-later
// The station program's math binding against the real ZMetMathLib.so: the
// library is found, its entry points match the binding's signatures, and
// the track filter gets smoothed values rather than the copying fallback.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "flight/UniPacket.h"
#include "flight/ZMetMathBinding.h"
#include "zmetmath/SmoothingSpline.h"

namespace {

TEST(ZMetMathLibrary, BindsThroughTheStationBinding) {
  TZMetMathLibBinding binding(std::filesystem::path(ZM_TEST_BIN_DIR) / kZMetMathLibFileName);
  ASSERT_TRUE(binding.Initialize());
  std::vector<zpUniPacket> packets(54);
  std::vector<double> x(54), y(54), expected(54);
  for (int i = 0; i < 54; ++i) {
    packets[i] = zpUniPacket{};
    packets[i].SRC.SpecTime = x[i] = 500.0 + i;
    packets[i].SRC.srcECEF_Z_m = y[i] = 3.3e6 + 5.0 * i + ((i % 2) ? 2.0 : -2.0);
  }
  zmetmath::SmoothWindowed(x, y, expected, 3.4, 27);
  binding.SplineSmoothEx(packets.data(), offsetof(TSrcUniData, SpecTime),
                         offsetof(TSrcUniData, srcECEF_Z_m), offsetof(zpUniPacket, filtECEF_Z_m),
                         sizeof(zpUniPacket), 3.4, 54, 27);
  for (int i = 0; i < 54; ++i) {
    EXPECT_DOUBLE_EQ(packets[i].filtECEF_Z_m, expected[i]) << i;
    EXPECT_NE(packets[i].filtECEF_Z_m, y[i]) << i;  // not the copying fallback
  }
}

}  // namespace
