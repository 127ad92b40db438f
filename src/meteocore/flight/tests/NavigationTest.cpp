// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "flight/MeteoDataRecords.h"
#include "flight/Navigation.h"
#include "zmetmath/SmoothingSpline.h"

namespace {

// Round trips are held to 1e-8° and 1 mm; direction and wind tolerances cover the
// finite-difference and curvature effects below.
constexpr double kAngleTol = 1e-8;   // degrees, round trip
constexpr double kHeightTol = 1e-3;  // metres, round trip
constexpr double kDirTol = 1e-4;     // degrees, azimuth and elevation
constexpr double kWindTol = 1e-3;    // m/s

struct Vec3 {
  double x, y, z;
};
Vec3 operator+(Vec3 a, Vec3 b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 operator*(double k, Vec3 a) {
  return {k * a.x, k * a.y, k * a.z};
}

// Local east, north, up unit vectors at a geodetic latitude/longitude.
std::array<Vec3, 3> LocalFrame(double latDeg, double lonDeg) {
  // Rows are east, north and up at geodetic latitude, so up is the ellipsoid normal rather than
  // the direction from the earth's centre.
  const double phi = latDeg * M_PI / 180, lam = lonDeg * M_PI / 180;
  return {Vec3{-std::sin(lam), std::cos(lam), 0},
          Vec3{-std::sin(phi) * std::cos(lam), -std::sin(phi) * std::sin(lam), std::cos(phi)},
          Vec3{std::cos(phi) * std::cos(lam), std::cos(phi) * std::sin(lam), std::sin(phi)}};
}

// Wraps the out-parameter form of latlontoXYZ so positions can be written as expressions.
Vec3 ToEcef(double lat, double lon, double h) {
  Vec3 v;
  latlontoXYZ(lat, lon, h, v.x, v.y, v.z);
  return v;
}

// A packet whose received and smoothed positions are p.
zpUniPacket PacketAt(Vec3 p, double specTime = 0) {
  zpUniPacket u{};
  u.SRC.srcECEF_X_m = u.filtECEF_X_m = p.x;
  u.SRC.srcECEF_Y_m = u.filtECEF_Y_m = p.y;
  u.SRC.srcECEF_Z_m = u.filtECEF_Z_m = p.z;
  u.SRC.SpecTime = specTime;
  return u;
}

// Using the packet as its own station fills in its latitude, longitude and heights.
zpUniPacket StationAt(double lat, double lon, double h) {
  zpUniPacket s = PacketAt(ToEcef(lat, lon, h));
  RecalcNaviInfoSingle(s, s, nullptr);
  return s;
}

// Rows cover all four X/Y sign quadrants, both poles and a 36 km height; longitude is skipped at
// the poles, where it is undefined.
TEST(Navigation, GeodeticRoundTripTable) {
  struct Row {
    const char* label;
    double lat, lon, h;
  };
  const Row rows[] = {
      {"equator, prime meridian", 0, 0, 0},
      {"equator, 90 E", 0, 90, 120},
      {"equator, 180", 0, 180, 0},
      {"equator, 90 W", 0, -90, 35000},
      {"NE quadrant", 45, 45, 500},
      {"NW quadrant, X<0 Y>0", 30, 135, 10},
      {"SW quadrant, all ECEF negative", -45, -135, 2000},
      {"SE quadrant", -33.9, 151.2, 40},
      {"station, mid latitude", 55.75, 37.62, 150.5},
      {"high flight", 68.97, 33.05, 36000},
      {"north pole", 90, 0, 0},
      {"south pole", -90, 0, 1000},
  };
  for (const Row& r : rows) {
    const Vec3 p = ToEcef(r.lat, r.lon, r.h);
    double lat, lon, h;
    eceftolatlon(p.x, p.y, p.z, lat, lon, h);
    EXPECT_NEAR(lat, r.lat, kAngleTol) << r.label;
    if (std::fabs(r.lat) < 90) {
      EXPECT_NEAR(lon, r.lon, kAngleTol) << r.label;
    }
    // geodicheight is checked to 1 mm, while the height from eceftolatlon is allowed 1 cm.
    EXPECT_NEAR(geodicheight(p.x, p.y, p.z), r.h, kHeightTol) << r.label;
    EXPECT_NEAR(h, r.h, 0.01) << r.label;  // Bowring's closed height: near
  }
}

// A point on the +X axis, kNaviEarthA + 1234.5 m from the centre, must give latitude 0, longitude
// 0 and a height of 1234.5 m.
TEST(Navigation, EquatorPrimeMeridianFromEcef) {
  const double X = kNaviEarthA + 1234.5;
  double lat, lon, h;
  eceftolatlon(X, 0, 0, lat, lon, h);
  EXPECT_NEAR(lat, 0, 1e-9);
  EXPECT_NEAR(lon, 0, 1e-9);
  EXPECT_NEAR(h, X - kNaviEarthA, 1e-6);
  EXPECT_NEAR(geodicheight(X, 0, 0), X - kNaviEarthA, 1e-6);
}

// The signs of X and Y choose the quadrant, e.g. (-4e6, 3e6) must give a longitude between 90 and
// 180.
TEST(Navigation, LongitudeQuadrantsFromEcef) {
  struct Row {
    double x, y, lonFrom, lonTo;
  };
  const Row rows[] = {{1, 1, 0, 90}, {-1, 1, 90, 180}, {-1, -1, -180, -90}, {1, -1, -90, 0}};
  for (const Row& r : rows) {
    double lat, lon, h;
    eceftolatlon(r.x * 4e6, r.y * 3e6, 2e6, lat, lon, h);
    EXPECT_GT(lon, r.lonFrom) << r.x << "," << r.y;
    EXPECT_LT(lon, r.lonTo) << r.x << "," << r.y;
  }
}

// Offsets are built in the station's local frame, so azimuth is clockwise from north and elevation
// is above the local horizon.
TEST(Navigation, AzimuthAndElevationFromTheStation) {
  const zpUniPacket station = StationAt(55.75, 37.62, 150);
  const auto [east, north, up] = LocalFrame(55.75, 37.62);
  const Vec3 base{station.filtECEF_X_m, station.filtECEF_Y_m, station.filtECEF_Z_m};
  struct Row {
    const char* label;
    Vec3 offset;
    double azimuth, elevation, range;
  };
  // In the 45/45 row the horizontal part is 1000·√2 ≈ 1414 m and the vertical part 1414 m, so the
  // elevation is 45° and the range √(2 · 1414²) = 2000 m.
  const Row rows[] = {
      {"1 km east, same height", 1000.0 * east, 90, 0, 1000},
      {"1 km north", 1000.0 * north, 0, 0, 1000},
      {"1 km west", -1000.0 * east, 270, 0, 1000},
      {"1 km south", -1000.0 * north, 180, 0, 1000},
      {"directly above", 1000.0 * up, -1, 90, 1000},
      {"north-east and up 45 deg", 1000.0 * (north + east) + std::sqrt(2.0) * 1000.0 * up, 45, 45,
       2000},
      {"below the horizon to the south", -1000.0 * north + -100.0 * up, 180,
       -std::atan(0.1) * 180 / M_PI, std::hypot(1000.0, 100.0)},
  };
  for (const Row& r : rows) {
    const Vec3 p = base + r.offset;
    zpUniPacket s = PacketAt(p);
    RecalcNaviInfoSingle(s, station, nullptr);
    // The curvature of the earth lifts a point 1 km along the ground plane
    // by 8 cm: elevations agree to about 0.005 degrees there.
    EXPECT_NEAR(s.pdElevationAngle, r.elevation, 0.01) << r.label;
    if (r.azimuth >= 0) {
      EXPECT_GE(s.pdazimuth, 0) << r.label;
      EXPECT_LT(s.pdazimuth, 360) << r.label;
      // remainder compares the angles modulo 360, so 0 and 360 count as equal while the range
      // check still requires [0, 360).
      EXPECT_NEAR(std::remainder(s.pdazimuth - r.azimuth, 360.0), 0, kDirTol) << r.label;
    }
    EXPECT_NEAR(s.pdDownRange, r.range, 1e-6) << r.label;
    // RelativeHeight must be the plain difference of the WGS84 heights.
    EXPECT_NEAR(s.RelativeHeight, s.HeightWgs84 - station.HeightWgs84, 1e-9) << r.label;
  }
}

// An all-zero ECEF position means no fix and must not be converted as if it were the earth's
// centre.
TEST(Navigation, NoPositionOrSondeAtTheStationGivesNoNonsense) {
  const zpUniPacket station = StationAt(10, 20, 30);
  // No fix: latitude, longitude and heights are 0, not the earth's centre.
  zpUniPacket first = PacketAt({0, 0, 0}, 100);
  zpUniPacket lost = PacketAt({0, 0, 0}, 107.5);
  lost.pdDownRange = 77;
  RecalcNaviInfoSingle(lost, station, &first);
  EXPECT_EQ(lost.Latitude, 0);
  EXPECT_EQ(lost.Longitude, 0);
  EXPECT_EQ(lost.HeightWgs84, 0);
  // Flight time is SpecTime minus the first packet's SpecTime: 107.5 - 100 = 7.5 s.
  EXPECT_DOUBLE_EQ(lost.SRC.flytime, 7.5);
  EXPECT_EQ(lost.pdDownRange, 77);  // relative values are not touched

  // A sonde exactly at the station: no direction, and no NaN.
  zpUniPacket same = station;
  RecalcNaviInfoSingle(same, station, nullptr);
  EXPECT_EQ(same.pdDownRange, 0);
  EXPECT_EQ(same.pdElevationAngle, 0);
  EXPECT_EQ(same.pdazimuth, 0);
}

// Smoother that records its calls and copies the values.
struct RecordingSmoother {
  struct Call {
    int count, ncw;
    double rho;
  };
  std::vector<Call> calls;
  // The lambda captures this, so the returned smoother must not outlive the RecordingSmoother.
  TNaviSmoother fn() {
    return [this](void* data, std::int32_t x, std::int32_t y, std::int32_t out, std::int32_t stride,
                  double rho, std::int32_t count, std::int32_t ncw) {
      calls.push_back({count, ncw, rho});
      (void)x;
      auto* bytes = static_cast<unsigned char*>(data);
      for (int k = 0; k < count; ++k)
        std::memcpy(bytes + k * stride + out, bytes + k * stride + y, sizeof(double));
      return 0.0;
    };
  }
};

// The rows show a window of count - 27 with a floor of 0, e.g. 30 records give 3 and 40 give 13;
// fewer than four records, or a From past the end, skip smoothing.
TEST(Navigation, TrackFilterWindowAndClamping) {
  struct Row {
    const char* label;
    int records, from, count;
    int expectedCount, expectedNcw;  // expectedCount 0: smoother not called
  };
  const Row rows[] = {
      {"full filter length", 80, 26, 54, 54, 27},
      {"short flight", 30, 0, 54, 30, 3},
      {"half length or less", 20, 0, 54, 20, 0},
      {"four records", 4, 0, 54, 4, 0},
      {"three records: nothing", 3, 0, 54, 0, 0},
      {"From past the end is clamped", 10, 99, 54, 0, 0},
      {"negative From", 40, -5, 54, 40, 13},
      {"empty flight", 0, 0, 54, 0, 0},
  };
  for (const Row& r : rows) {
    std::vector<zpUniPacket> recs;
    // Positions differ by 1 m per record and times by 1 s, so each record is distinct.
    for (int i = 0; i < r.records; ++i) recs.push_back(PacketAt({4e6 + i, 3e6, 3e6}, 1000.0 + i));
    RecordingSmoother sm;
    DoFilterECEFsrc(recs, r.from, r.count, TNaviParams{}, sm.fn());
    if (r.expectedCount == 0) {
      EXPECT_TRUE(sm.calls.empty()) << r.label;
      continue;
    }
    // Each run makes exactly three smoother calls, all with the same count, window and rho of 3.4.
    ASSERT_EQ(sm.calls.size(), 3u) << r.label;
    for (const auto& c : sm.calls) {
      EXPECT_EQ(c.count, r.expectedCount) << r.label;
      EXPECT_EQ(c.ncw, r.expectedNcw) << r.label;
      EXPECT_EQ(c.rho, 3.4) << r.label;
    }
  }
}

TEST(Navigation, TrackFilterLeavesLostFixesOut) {
  // A straight climb at one record per second with one lost fix: the spline
  // keeps the line, the lost record keeps no position, and no neighbour is
  // pulled towards the earth's centre.
  std::vector<zpUniPacket> recs;
  const Vec3 start = ToEcef(55.75, 37.62, 200);
  const auto [east, north, up] = LocalFrame(55.75, 37.62);
  for (int i = 0; i < 54; ++i) {
    const Vec3 p = start + static_cast<double>(i) * (7.0 * east + 5.0 * up);
    recs.push_back(PacketAt(p, 5000.0 + i));
    // Smoothed positions start at -1 so any record the filter fails to write is caught.
    recs.back().filtECEF_X_m = recs.back().filtECEF_Y_m = recs.back().filtECEF_Z_m = -1;
  }
  // An all-zero received position marks record 20 as a lost fix.
  recs[20].SRC.srcECEF_X_m = recs[20].SRC.srcECEF_Y_m = recs[20].SRC.srcECEF_Z_m = 0;

  // Adapts the spline routine to the TNaviSmoother signature unchanged.
  const TNaviSmoother spline = [](void* d, std::int32_t x, std::int32_t y, std::int32_t o,
                                  std::int32_t s, double rho, std::int32_t n, std::int32_t w) {
    return zmetmath::SmoothRecords(d, x, y, o, s, rho, n, w);
  };
  DoFilterECEFsrc(recs, 0, 54, TNaviParams{}, spline);
  for (int i = 0; i < 54; ++i) {
    if (i == 20) {
      EXPECT_TRUE(HasNoFilteredPosition(recs[i]));
      continue;
    }
    // A straight line has no curvature, so the spline must return each received position within
    // 0.1 mm.
    EXPECT_NEAR(recs[i].filtECEF_X_m, recs[i].SRC.srcECEF_X_m, 1e-4) << i;
    EXPECT_NEAR(recs[i].filtECEF_Y_m, recs[i].SRC.srcECEF_Y_m, 1e-4) << i;
    EXPECT_NEAR(recs[i].filtECEF_Z_m, recs[i].SRC.srcECEF_Z_m, 1e-4) << i;
  }
}

// The drift direction is atan2(10, -5) = 116.57°; wind is named by where it comes from, so adding
// 180 gives 296.57°, and the speed is √(10² + 5²) ≈ 11.18 m/s.
TEST(Navigation, WindFromConstantVelocityTrack) {
  // The sonde drifts 10 m/s east and 5 m/s south while climbing 5 m/s: the
  // wind blows from 296.57 degrees at 11.18 m/s.
  constexpr double kEast = 10, kNorth = -5, kUp = 5;
  TMeteoDataRecords mdr;
  mdr.FStation = StationAt(55.75, 37.62, 150);
  mdr.FStation.Vnorth = 0;  // calm on the ground
  mdr.FStation.Veast = 0;
  mdr.FStation.valPressure = 1000;
  const auto [east, north, up] = LocalFrame(55.75, 37.62);
  const Vec3 start{mdr.FStation.filtECEF_X_m, mdr.FStation.filtECEF_Y_m, mdr.FStation.filtECEF_Z_m};
  for (int i = 0; i < 40; ++i) {
    const double t = i;
    mdr.AddElemData(PacketAt(start + t * (kEast * east + kNorth * north + kUp * up), 40000.0 + t));
  }
  int pressureCalls = 0, limitCalls = 0, gradientCalls = 0;
  TNaviHooks hooks;
  // Each hook counts its calls; the constant geoid height makes HeightGeoid equal to HeightWgs84 -
  // 14.25.
  hooks.GeoidHeight = [](double, double, int) { return 14.25; };
  hooks.RecalcPressure = [&](std::span<zpUniPacket>, int) { ++pressureCalls; };
  hooks.RecalcWindLimit = [&](zpUniPacket&) { ++limitCalls; };
  hooks.RecalcGradients = [&](std::span<zpUniPacket>, int) { ++gradientCalls; };
  // Later records first, as the collector's rolling recomputation leaves them.
  for (int i = 39; i >= 0; --i) RecalcNaviInfo(mdr, i, true, TNaviParams{}, hooks);
  // Every hook runs once for each of the 40 recalculations.
  EXPECT_EQ(pressureCalls, 40);
  EXPECT_EQ(gradientCalls, 40);
  EXPECT_EQ(limitCalls, 40);

  // Adding 360 before fmod keeps the result in [0, 360) even if atan2 is negative.
  const double fromDeg = std::fmod(std::atan2(kEast, kNorth) * 180 / M_PI + 180 + 360, 360);
  for (int i = 5; i < 40; ++i) {
    const zpUniPacket& p = mdr.Data[i];
    EXPECT_NEAR(p.Veast, kEast, 0.01) << i;
    EXPECT_NEAR(p.Vnorth, kNorth, 0.01) << i;
    EXPECT_NEAR(p.Vup, kUp, 0.01) << i;
    EXPECT_NEAR(p.Vwind, std::hypot(kEast, kNorth), 0.01) << i;
    EXPECT_NEAR(p.VaGrad, fromDeg, 0.05) << i;
    EXPECT_NEAR(p.HeightGeoid, p.HeightWgs84 - 14.25, 1e-9) << i;
  }
  // First seconds: between the calm ground and record 5 (flight time 5 s),
  // at the record's flight time plus 1 s.
  for (int i = 0; i < 5; ++i) {
    // Record i is compared at flight time i + 1 against record 5, so record 0 gets 0.2 of record
    // 5's velocity and record 4 all of it.
    const double k = (i + 1.0) / 5.0;
    EXPECT_NEAR(mdr.Data[i].Veast, k * mdr.Data[5].Veast, kWindTol) << i;
    EXPECT_NEAR(mdr.Data[i].Vnorth, k * mdr.Data[5].Vnorth, kWindTol) << i;
  }
}

// The velocity is the east displacement over dt, 20 m/s, and is only computed when both fixes
// exist and are at least 1 s apart; otherwise it is 0, and the wind speed stays finite in every
// row.
TEST(Navigation, VelocityNeedsTwoFixesOneSecondApart) {
  const zpUniPacket station = StationAt(0, 0, 0);
  const auto [east, north, up] = LocalFrame(0, 0);
  const Vec3 base{station.filtECEF_X_m, station.filtECEF_Y_m, station.filtECEF_Z_m};
  struct Row {
    const char* label;
    bool prevFix, thisFix;
    double dt;
    double expectedEast;
  };
  const Row rows[] = {
      {"normal", true, true, 1.0, 20},
      {"gap below one second", true, true, 0.5, 0},
      {"previous fix lost", false, true, 1.0, 0},
      {"this fix lost", true, false, 1.0, 0},
  };
  for (const Row& r : rows) {
    std::vector<zpUniPacket> recs = {PacketAt(base, 0), PacketAt(base, 10),
                                     PacketAt(base + 20.0 * r.dt * east, 10 + r.dt)};
    if (!r.prevFix) recs[1] = PacketAt({0, 0, 0}, 10);
    if (!r.thisFix) recs[2] = PacketAt({0, 0, 0}, 10 + r.dt);
    RecalcNaviInfo(recs, 2, station, TNaviParams{}, TNaviHooks{});
    EXPECT_NEAR(recs[2].Veast, r.expectedEast, 1e-6) << r.label;
    EXPECT_TRUE(std::isfinite(recs[2].Vwind)) << r.label;
  }
}

// Tust = 0 puts the first record in flight at once, yet with no predecessor its wind speed and
// direction must stay as set.
TEST(Navigation, FirstRecordWithoutPredecessorKeepsItsWind) {
  // With no settling time the first record is already "in flight" but has
  // nothing to difference with.
  const zpUniPacket station = StationAt(45, 45, 0);
  std::vector<zpUniPacket> recs = {PacketAt({4e6, 4e6, 3e6}, 0)};
  recs[0].Vwind = 0;
  TNaviParams params;
  params.Tust = 0;
  RecalcNaviInfo(recs, 0, station, params, TNaviHooks{});
  EXPECT_EQ(recs[0].Vwind, 0);
  EXPECT_EQ(recs[0].VaRad, 0);
  // Indices outside the flight are ignored.
  RecalcNaviInfo(recs, 1, station, params, TNaviHooks{});
  RecalcNaviInfo(recs, -1, station, params, TNaviHooks{});
}

}  // namespace
