// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Builds the station's geoid grid file (zmetsysdata/egm2008wgs84.dat, the
// layout of GeoidCorrector.h: 4321 rows of 34 568 bytes, 2.5' spacing) from
// a coarser global GTX grid by bilinear resampling.

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <span>
#include <string>

#include "geoid/GtxGrid.h"

// Values of grid row `row` (latitude 90 - row/24) at longitudes k/24 degrees
// east, k = 0..8640, sampled from source. out holds kGeoidRowValues values.
void ResampleGeoidRow(const TGtxGrid& source, std::int32_t row, std::span<float> out);

// Writes rows first .. first+count-1 in the file layout (little-endian
// float32, 4 zero bytes of padding per row) at the stream's position.
// Returns false when the stream fails.
bool WriteGeoidRows(const TGtxGrid& source, std::ostream& out, std::int32_t first,
                    std::int32_t count);

// Writes the whole file: to "<output>.part" first, flushed to disk, then
// renamed over output, so a reader never sees a half-written grid. The
// output's folder is created when missing. On failure nothing is left
// behind and error tells why.
bool BuildGeoidFile(const TGtxGrid& source, const std::filesystem::path& output,
                    std::string& error);
