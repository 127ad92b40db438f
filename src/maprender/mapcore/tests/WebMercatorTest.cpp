// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "mapcore/TileKey.h"
#include "mapcore/WebMercator.h"

namespace {

// Tests the Web Mercator conversions between longitude/latitude and tile column/row, in whole and
// fractional tiles, along with the bit layout of tile keys. TileCase holds one named point and the
// tile it should fall in at one zoom.
struct TileCase {
  const char* label;
  int zoom;
  double lon, lat;
  int x, y;
};

TEST(WebMercator, LatLonToTileTruncatesTowardZero) {
  // London at z10: (−0.1278 + 180) / 360 × 1024 ≈ 511.6, which truncates to column 511.
  const TileCase cases[] = {
      {"London z10", 10, -0.1278, 51.5074, 511, 340},
      {"St Petersburg z15", 15, 30.3141, 59.9386, 19143, 9526},
      {"north of the tiling: row -0.068 truncates to 0", 1, 0.0, 86.0, 1, 0},
      {"west edge", 3, -180.0, 0.0, 0, 4},
      {"just west of Greenwich at z0", 0, -0.0001, 0.0, 0, 0},
      {"beyond the antimeridian, column -0.5 truncates to 0", 1, -270.0, 10.0, 0, 0},
  };
  for (const auto& c : cases) {
    int x = -1, y = -1;
    LatLonToTileXY(c.zoom, c.lon, c.lat, x, y);
    EXPECT_EQ(x, c.x) << c.label;
    EXPECT_EQ(y, c.y) << c.label;
  }
}

TEST(WebMercator, TheNorthWestCornerOfTheWorld) {
  double lon = 0, lat = 0;
  TileXYToLatLon(1, 0, 0, lon, lat);
  EXPECT_DOUBLE_EQ(lon, -180.0);
  // About 85.0511° is where the square Mercator map ends, at the top edge of row 0.
  EXPECT_NEAR(lat, 85.0511287798, 1e-10);
  TileXYToLatLon(1, 1, 1, lon, lat);
  EXPECT_NEAR(lon, 0.0, 1e-12);
  EXPECT_NEAR(lat, 0.0, 1e-12);
}

TEST(WebMercator, AgreesWithTheLogTanForm) {
  for (double lat = -85; lat <= 85; lat += 0.73) {
    for (int z : {0, 5, 17}) {
      double x = 0, y = 0;
      LatLonToTileXYWOT(z, 12.5, lat, x, y);
      const double phi = lat * std::numbers::pi / 180.0;
      // There are n = 2^z tiles across at this zoom; the tolerance grows with n so it stays
      // relative.
      const double n = std::ldexp(1.0, z);
      const double expected =
          n * (1 - std::log(std::tan(std::numbers::pi / 4 + phi / 2)) / std::numbers::pi) / 2;
      EXPECT_NEAR(y, expected, 1e-9 * n) << "lat " << lat << " z " << z;
    }
  }
}

TEST(WebMercator, RealValuedRoundTrip) {
  for (double lat : {-84.9, -33.3, 0.0, 45.0, 59.9386, 84.99}) {
    for (double lon : {-179.99, -0.1278, 30.3141, 179.5}) {
      double x = 0, y = 0, lon2 = 0, lat2 = 0;
      LatLonToTileXYWOT(12, lon, lat, x, y);
      TileXYWOTToLatLon(12, x, y, lon2, lat2);
      EXPECT_NEAR(lon2, lon, 1e-9);
      EXPECT_NEAR(lat2, lat, 1e-9);
    }
  }
}

TEST(WebMercator, PolesAndNaNStayInsideThe32BitRange) {
  int x = 0, y = 0;
  LatLonToTileXY(10, 0, 90, x, y);
  EXPECT_LE(y, 0);
  LatLonToTileXY(10, 0, -90, x, y);
  EXPECT_GE(y, 1024);
  LatLonToTileXY(10, std::nan(""), 10, x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(TruncToInt32(1e300), INT32_MAX);
  EXPECT_EQ(TruncToInt32(-1e300), INT32_MIN);
  // Halves round away from zero.
  EXPECT_EQ(RoundToInt32(-2.5), -3);
  EXPECT_EQ(RoundToInt32(2.5), 3);
}

TEST(TileKey, BitsOfColumnRowAndZoom) {
  // The column starts at bit 40, the row at bit 20, and the zoom sits in the low bits: 511 =
  // 0x1FF, 340 = 0x154, 10 = 0xA.
  EXPECT_EQ(XYZ2Key(511, 340, 10), 0x0001FF001540000ALL);
  // Zooms above 20 share the keys of zoom 20; coordinates keep 20 bits.
  EXPECT_EQ(XYZ2Key(5, 6, 21), XYZ2Key(5, 6, 20));
  EXPECT_EQ(XYZ2Key(5, 6, 30), XYZ2Key(5, 6, 20));
  EXPECT_EQ(XYZ2Key(0x100005, 6, 20), XYZ2Key(5, 6, 20));
  // Only the low 20 bits of −1, 0xFFFFF, land in the column field.
  EXPECT_EQ(XYZ2Key(-1, 0, 0), 0x0FFFFF0000000000LL);
}

}  // namespace
