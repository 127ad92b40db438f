// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The point lists of the trajectory figure.

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

// Colour as 0xRRGGBB.
using TFigureColor = std::uint32_t;

struct TFigureDataPoint {
  // Screen position of a marked point that was not drawn.
  static constexpr std::int32_t kNotDrawn = std::numeric_limits<std::int32_t>::min();
  static constexpr std::size_t kMaxCaptionUnits = 31;  // UTF-16 code units

  double x = 0, y = 0;                          // data units
  TFigureColor col = 0;                         // colour of the segment that ends here
  std::int32_t mark = -1;                       // -1 plain, >= 0 marked, 1 marked with a dot
  std::int32_t dx = kNotDrawn, dy = kNotDrawn;  // screen position at the last drawing
  std::string caption;                          // UTF-8, at most kMaxCaptionUnits UTF-16 units
};

// One point list ("figure") with the extent of its points.
class TFigureDataRecords {
 public:
  static constexpr std::size_t kMaxNameUnits = 512;  // UTF-16 code units

  std::vector<TFigureDataPoint> Points;
  // Extent of the finite points; all 0 while there is none.
  double XMax = 0, YMax = 0, XMin = 0, YMin = 0;

  int Count() const { return static_cast<int>(Points.size()); }
  // Appends a point (the caption cut to 31 UTF-16 units) and widens the
  // extent; a point that is not finite is kept but stays out of the extent.
  void Add(double x, double y, TFigureColor col, std::int32_t mark, std::string_view caption);
  // Empties the list.
  void Clear();
  // True when at least one finite point set the extent.
  bool HasExtent() const { return hasExtent_; }

  const std::string& FigureName() const { return name_; }
  // Cut to 512 UTF-16 units.
  void SetFigureName(std::string_view name);

 private:
  bool hasExtent_ = false;
  std::string name_;
};
