// SPDX-License-Identifier: GPL-3.0-or-later
#include "geoid/GeoidGridBuilder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#include "flight/GeoidCorrector.h"

void ResampleGeoidRow(const TGtxGrid& source, std::int32_t row, std::span<float> out) {
  // Row 0 is 90° and each row steps 1/24°; e.g. row 1000 is at 90 - 41.667 = 48.333°. Longitudes
  // use the same step, so k = 8640 is 360°.
  const double lat = 90.0 - static_cast<double>(row) / kGeoidRowsPerDegree;
  for (std::int32_t k = 0; k < kGeoidRowValues; ++k) {
    const double lon = static_cast<double>(k) / kGeoidRowsPerDegree;
    out[static_cast<std::size_t>(k)] = static_cast<float>(source.ValueAt(lat, lon));
  }
  // 360 degrees is 0 degrees: the same value to the last bit.
  out[kGeoidRowValues - 1] = out[0];
}

bool WriteGeoidRows(const TGtxGrid& source, std::ostream& out, std::int32_t first,
                    std::int32_t count) {
  // The buffer is zeroed once; only the first 4 * kGeoidRowValues bytes are rewritten per row, so
  // the padding stays zero in every row.
  std::vector<float> values(kGeoidRowValues);
  std::vector<char> bytes(kGeoidRowBytes, 0);
  for (std::int32_t row = first; row < first + count; ++row) {
    ResampleGeoidRow(source, row, values);
    for (std::int32_t k = 0; k < kGeoidRowValues; ++k) {
      std::uint32_t bits;
      std::memcpy(&bits, &values[static_cast<std::size_t>(k)], 4);
      // Each float's bits are written low byte first, whatever the host's byte order.
      for (int b = 0; b < 4; ++b) bytes[4 * k + b] = static_cast<char>((bits >> (8 * b)) & 0xFF);
    }
    if (!out.write(bytes.data(), kGeoidRowBytes)) return false;
  }
  // With count 0, nothing is written and the stream's current state is returned.
  return static_cast<bool>(out);
}

bool BuildGeoidFile(const TGtxGrid& source, const std::filesystem::path& output,
                    std::string& error) {
  std::error_code ec;
  if (output.has_parent_path()) std::filesystem::create_directories(output.parent_path(), ec);
  if (ec) {
    error = "cannot create " + output.parent_path().string() + ": " + ec.message();
    return false;
  }
  std::filesystem::path part = output;
  part += ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out || !WriteGeoidRows(source, out, 0, kGeoidRowCount) || !out.flush()) {
      error = "cannot write " + part.string();
      std::filesystem::remove(part, ec);
      return false;
    }
  }
  // The ofstream exposes no descriptor, so the file is reopened read-only just to fsync it. The
  // data must be on disk before the rename makes it visible.
  const int fd = ::open(part.c_str(), O_RDONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  if (!synced) {
    error = "cannot flush " + part.string() + " to disk";
    std::filesystem::remove(part, ec);
    return false;
  }
  // The rename replaces output in one step; the .part file is removed on each failure path.
  std::filesystem::rename(part, output, ec);
  if (ec) {
    error = "cannot rename " + part.string() + " to " + output.string() + ": " + ec.message();
    std::filesystem::remove(part, ec);
    return false;
  }
  return true;
}
