// SPDX-License-Identifier: GPL-3.0-or-later
#include "mapcore/MapPolylines.h"

namespace {

// The growth rule of a line's points: when full, Count + Count div 3 + 10.
void MakeRoom(std::vector<TMapLatLonPointEx>& v, std::size_t needed) {
  // Grows only when needed exceeds the capacity. For example, needed 31 with capacity 30 reserves
  // 31 + 10 + 10 = 51, so a run of single appends does not reallocate each time.
  if (needed <= v.capacity()) return;
  v.reserve(needed + needed / 3 + 10);
}

// Fills only the stored fields; GUICoords stays at zero for the drawing code to set.
TMapLatLonPointEx MakePoint(double Lat, double Lon, std::int32_t SymCode, std::uint32_t LineColor,
                            std::uint32_t PenColor, std::uint32_t BrushColor, float BackWidth,
                            float LineWidth) {
  TMapLatLonPointEx p;
  p.Coords = {Lat, Lon};
  p.SymbolCode = SymCode;
  p.LineColor = LineColor;
  p.PenColor = PenColor;
  p.BrushColor = BrushColor;
  p.LineBackWidth = BackWidth;
  p.LineWidth = LineWidth;
  return p;
}

}  // namespace

// The handle holds only the index and the owner pointer; the line need not exist yet, and each
// operation looks it up again under the owner's lock.
TMapPolylineActions TMapPolylines::PolyLine(int index) {
  return TMapPolylineActions(index, this);
}

// Checks Index against the current size of Lines; the caller holds the owner's lock, so Lines
// cannot change between the check and the use of the pointer.
TMapPolyline* TMapPolylineActions::Line() {
  if (Owner == nullptr || Index < 0 || Index >= static_cast<int>(Owner->Lines.size()))
    return nullptr;
  return Owner->Lines[static_cast<std::size_t>(Index)].get();
}

void TMapPolylineActions::MakeIndexValid() {
  if (Owner == nullptr || Index < 0) return;
  std::lock_guard l(Owner->CSect);
  while (static_cast<int>(Owner->Lines.size()) <= Index)
    Owner->Lines.push_back(std::make_unique<TMapPolyline>());
  Owner->Touch();
}

// Does nothing for a line that does not exist yet, so MakeIndexValid must come first; DefLineColor
// is not among the values set and keeps its value.
void TMapPolylineActions::DefValues(std::uint32_t DefBrushColor, std::uint32_t DefPenColor,
                                    float DefBackWidth, float DefWidth) {
  if (Owner == nullptr) return;
  std::lock_guard l(Owner->CSect);
  TMapPolyline* line = Line();
  if (line == nullptr) return;
  // The owner's lock first, then the line's: every operation here takes them in this order.
  std::lock_guard ll(line->CSect);
  line->DefBrushColor = DefBrushColor;
  line->DefPenColor = DefPenColor;
  line->BackWidth = DefBackWidth;
  line->Width = DefWidth;
  Owner->Touch();
}

void TMapPolylineActions::SetPoint(int PointIndex, double Lat, double Lon, std::int32_t SymCode,
                                   std::uint32_t LineColor, std::uint32_t PenColor,
                                   std::uint32_t BrushColor, float BackWidth, float LineWidth) {
  if (Owner == nullptr || PointIndex < 0) return;
  std::lock_guard l(Owner->CSect);
  TMapPolyline* line = Line();
  if (line == nullptr) return;
  std::lock_guard ll(line->CSect);
  const auto i = static_cast<std::size_t>(PointIndex);
  // Setting index 5 on a 2-point line resizes it to 6 points; points 2 to 4 are value-initialised,
  // with zero coordinates, colours and widths.
  if (i >= line->Points.size()) {
    MakeRoom(line->Points, i + 1);
    line->Points.resize(i + 1);
  }
  line->Points[i] =
      MakePoint(Lat, Lon, SymCode, LineColor, PenColor, BrushColor, BackWidth, LineWidth);
  Owner->Touch();
}

int TMapPolylineActions::AddPoint(double Lat, double Lon, std::int32_t SymCode,
                                  std::uint32_t LineColor, std::uint32_t PenColor,
                                  std::uint32_t BrushColor, float BackWidth, float LineWidth) {
  if (Owner == nullptr) return -1;
  std::lock_guard l(Owner->CSect);
  TMapPolyline* line = Line();
  if (line == nullptr) return -1;
  std::lock_guard ll(line->CSect);
  MakeRoom(line->Points, line->Points.size() + 1);
  line->Points.push_back(
      MakePoint(Lat, Lon, SymCode, LineColor, PenColor, BrushColor, BackWidth, LineWidth));
  Owner->Touch();
  // Read while both locks are still held, so the result is the index of this append even when
  // other threads append too.
  return line->Count() - 1;
}

void TMapPolylineActions::Clear() {
  if (Owner == nullptr) return;
  std::lock_guard l(Owner->CSect);
  TMapPolyline* line = Line();
  if (line == nullptr) return;
  std::lock_guard ll(line->CSect);
  line->Points.clear();
  Owner->Touch();
}

// -1 tells a missing line apart from an existing empty one, which gives 0.
int TMapPolylineActions::PointsCount() {
  if (Owner == nullptr) return -1;
  std::lock_guard l(Owner->CSect);
  TMapPolyline* line = Line();
  if (line == nullptr) return -1;
  std::lock_guard ll(line->CSect);
  return line->Count();
}

TMapLatLonPointEx TMapPolylineActions::GetPoint(int index) {
  if (Owner == nullptr) return {};
  std::lock_guard l(Owner->CSect);
  TMapPolyline* line = Line();
  if (line == nullptr) return {};
  std::lock_guard ll(line->CSect);
  // An out-of-range index returns a zero point, which cannot be told apart from a stored all-zero
  // point.
  if (index < 0 || index >= line->Count()) return {};
  return line->Points[static_cast<std::size_t>(index)];
}
