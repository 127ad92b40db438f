// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reader of GTX geoid grids (the format of the EGM96 grid that Debian's
// proj-data installs as /usr/share/proj/egm96_15.gtx).
//
// Layout, all big-endian: a 40-byte header of four doubles (latitude and
// longitude of the south-west node, latitude step, longitude step, degrees)
// and two int32 (rows, columns), then rows * columns float32 values, row by
// row from south to north, each row from west to east.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

inline constexpr std::size_t kGtxHeaderBytes = 40;

struct TGtxGrid {
  double SouthLat = 0, WestLon = 0;  // the first node, degrees
  double LatStep = 0, LonStep = 0;   // degrees
  std::int32_t Rows = 0, Cols = 0;
  std::int32_t LonPeriod = 0;  // columns in one full turn of longitude
  std::vector<float> Values;   // Rows * Cols, south row first

  float At(std::int32_t row, std::int32_t col) const {
    return Values[static_cast<std::size_t>(row) * static_cast<std::size_t>(Cols) +
                  static_cast<std::size_t>(col)];
  }
  // Bilinear value at lat/lon in degrees; the longitude wraps around the
  // globe, the latitude is held at the first and last rows.
  double ValueAt(double lat, double lon) const;
};

// Parses a whole GTX file image. The grid must cover the whole globe (all
// latitudes from pole to pole and a full turn of longitude) and hold finite
// values only. On bad input returns nothing and a reason in error.
std::optional<TGtxGrid> ParseGtx(std::span<const std::uint8_t> bytes, std::string& error);

// Reads and parses a GTX file.
std::optional<TGtxGrid> ReadGtxFile(const std::filesystem::path& file, std::string& error);
