// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/FigureData.h"

#include <algorithm>
#include <cmath>

#include "components/Utf16Limit.h"

// Reserving only when full makes growth follow the one-third-plus-ten rule instead of the
// library's own; for example, a full list of 30 points grows to a capacity of 50.
void TFigureDataRecords::Add(double x, double y, TFigureColor col, std::int32_t mark,
                             std::string_view caption) {
  if (Points.size() == Points.capacity()) {
    // Grown by a third and ten more, as the point lists always were.
    Points.reserve(Points.size() / 3 + Points.size() + 10);
  }
  TFigureDataPoint p;
  p.x = x;
  p.y = y;
  p.col = col;
  p.mark = mark;
  p.caption = LimitUtf16Units(caption, TFigureDataPoint::kMaxCaptionUnits);
  Points.push_back(std::move(p));
  // The point is stored before this check, so a non-finite point still counts and breaks the drawn
  // line, but a NaN or infinity never enters the min/max.
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  // The first finite point seeds all four bounds; taking the min and max against the initial zeros
  // would pull the extent toward the origin.
  if (!hasExtent_) {
    XMin = XMax = x;
    YMin = YMax = y;
    hasExtent_ = true;
    return;
  }
  XMin = std::min(XMin, x);
  XMax = std::max(XMax, x);
  YMin = std::min(YMin, y);
  YMax = std::max(YMax, y);
}

void TFigureDataRecords::Clear() {
  Points.clear();
  XMax = YMax = XMin = YMin = 0;
  hasExtent_ = false;
}

void TFigureDataRecords::SetFigureName(std::string_view name) {
  name_ = LimitUtf16Units(name, kMaxNameUnits);
}
