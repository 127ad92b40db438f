// SPDX-License-Identifier: GPL-3.0-or-later
#include "geoid/GtxGrid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// Slack for the pole and full-turn coverage checks.
constexpr double kCoverTolerance = 1e-6;  // degrees
// GTX files mark missing nodes with this value.
constexpr float kGtxNoData = -88.8888f;

// Assembles n bytes, most significant first; e.g. {0, 0, 1, 2} with n = 4 gives 258.
std::uint64_t ReadBE(const std::uint8_t* p, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}
double ReadDoubleBE(const std::uint8_t* p) {
  // The big-endian bytes become the integer first, and its bits are then copied into the floating
  // type.
  const std::uint64_t bits = ReadBE(p, 8);
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}
float ReadFloatBE(const std::uint8_t* p) {
  const auto bits = static_cast<std::uint32_t>(ReadBE(p, 4));
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

}  // namespace

double TGtxGrid::ValueAt(double lat, double lon) const {
  // fr is clamped to 0..Rows-1 and r0 to at most Rows-2, so row r0 + 1 always exists. At the north
  // edge, r0 = Rows-2 and tr = 1 give the last row. E.g. lat 11 on a 2° grid from -90: fr = 50.5,
  // r0 = 50, tr = 0.5.
  const double fr = std::clamp((lat - SouthLat) / LatStep, 0.0, static_cast<double>(Rows - 1));
  const auto r0 = std::min(static_cast<std::int32_t>(std::floor(fr)), Rows - 2);
  const double tr = fr - r0;
  // The column wraps modulo LonPeriod. E.g. lon 350 on a 2° grid from -180: 530 / 2 = 265, mod 180
  // = 85, the column at -10°. c1 wraps to 0, so columns at or past LonPeriod are never read.
  double fc = std::fmod((lon - WestLon) / LonStep, static_cast<double>(LonPeriod));
  if (fc < 0) fc += LonPeriod;
  if (fc >= LonPeriod) fc -= LonPeriod;  // a tiny negative rounded up to the period
  const auto c0 = std::clamp(static_cast<std::int32_t>(std::floor(fc)), 0, LonPeriod - 1);
  const std::int32_t c1 = (c0 + 1) % LonPeriod;
  const double tc = fc - c0;
  const double south = At(r0, c0) + tc * (At(r0, c1) - At(r0, c0));
  const double north = At(r0 + 1, c0) + tc * (At(r0 + 1, c1) - At(r0 + 1, c0));
  return south + tr * (north - south);
}

std::optional<TGtxGrid> ParseGtx(std::span<const std::uint8_t> bytes, std::string& error) {
  if (bytes.size() < kGtxHeaderBytes) {
    error = "file too short for a GTX header (" + std::to_string(bytes.size()) + " bytes)";
    return std::nullopt;
  }
  TGtxGrid g;
  g.SouthLat = ReadDoubleBE(bytes.data());
  g.WestLon = ReadDoubleBE(bytes.data() + 8);
  g.LatStep = ReadDoubleBE(bytes.data() + 16);
  g.LonStep = ReadDoubleBE(bytes.data() + 24);
  g.Rows = static_cast<std::int32_t>(ReadBE(bytes.data() + 32, 4));
  g.Cols = static_cast<std::int32_t>(ReadBE(bytes.data() + 36, 4));
  // The negated comparisons also reject NaN steps.
  if (!std::isfinite(g.SouthLat) || !std::isfinite(g.WestLon) || !(g.LatStep > 0) ||
      !(g.LonStep > 0) || !std::isfinite(g.LatStep) || !std::isfinite(g.LonStep)) {
    error = "GTX header has an invalid origin or step";
    return std::nullopt;
  }
  if (g.Rows < 2 || g.Cols < 2) {
    error = "GTX header gives " + std::to_string(g.Rows) + " rows and " + std::to_string(g.Cols) +
            " columns";
    return std::nullopt;
  }
  // Computed in 64 bits so Rows * Cols cannot overflow; both are at least 2 here.
  const std::uint64_t count =
      static_cast<std::uint64_t>(g.Rows) * static_cast<std::uint64_t>(g.Cols);
  // The size must match exactly, so trailing bytes are rejected too.
  if (bytes.size() != kGtxHeaderBytes + 4 * count) {
    error = "GTX file is " + std::to_string(bytes.size()) + " bytes, its header announces " +
            std::to_string(kGtxHeaderBytes + 4 * count);
    return std::nullopt;
  }
  // E.g. south -90, 91 rows and a 2° step reach 90; either pole may miss by at most
  // kCoverTolerance.
  const double northLat = g.SouthLat + (g.Rows - 1) * g.LatStep;
  if (g.SouthLat > -90 + kCoverTolerance || northLat < 90 - kCoverTolerance) {
    error = "GTX grid covers latitudes " + std::to_string(g.SouthLat) + " to " +
            std::to_string(northLat) + ", not pole to pole";
    return std::nullopt;
  }
  // 360 / LonStep must be a whole number within tolerance (a 2° step gives 180, a 7° step gives
  // 51.43 and fails). Cols may exceed that period but not fall short of it.
  const double period = 360.0 / g.LonStep;
  g.LonPeriod = static_cast<std::int32_t>(std::lround(period));
  if (std::fabs(period - g.LonPeriod) > kCoverTolerance || g.Cols < g.LonPeriod) {
    error = "GTX grid does not cover a full turn of longitude";
    return std::nullopt;
  }
  g.Values.resize(count);
  const std::uint8_t* p = bytes.data() + kGtxHeaderBytes;
  for (std::uint64_t i = 0; i < count; ++i, p += 4) {
    const float v = ReadFloatBE(p);
    // Node i lies in row i / Cols, column i % Cols.
    if (!std::isfinite(v) || v == kGtxNoData) {
      error = "GTX grid has no value at row " + std::to_string(i / g.Cols) + ", column " +
              std::to_string(i % g.Cols);
      return std::nullopt;
    }
    g.Values[i] = v;
  }
  return g;
}

std::optional<TGtxGrid> ReadGtxFile(const std::filesystem::path& file, std::string& error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = "cannot open " + file.string();
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  // Only bad() counts: hitting end of file while reading to the end is expected.
  if (in.bad()) {
    error = "cannot read " + file.string();
    return std::nullopt;
  }
  auto grid = ParseGtx(bytes, error);
  if (!grid) error = file.string() + ": " + error;
  return grid;
}
