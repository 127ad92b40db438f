// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Polylines drawn over the map (the sonde's track): points in latitude and
// longitude with per-point colours and widths, or the line's defaults. The
// host may update them from any thread; the map control draws them on its
// own thread. Every change bumps Version, which the control compares to
// know that its screen copy must be rebuilt.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// A point colour that stands for the line's default colour.
inline constexpr std::uint32_t kMapDefaultColor = 0xFFFF1500;

struct TMapLatLonPoint {
  double Lat = 0;
  double Lon = 0;
};

// Where a point was last drawn, in control pixels.
struct TGUICoords {
  int x = 0;
  int y = 0;
};

struct TMapLatLonPointEx {
  TMapLatLonPoint Coords;
  std::int32_t SymbolCode = 0;
  std::uint32_t PenColor = 0;    // ARGB
  std::uint32_t BrushColor = 0;  // ARGB: the outline (back line); kMapDefaultColor = line's
  std::uint32_t LineColor = 0;   // ARGB: the front line; kMapDefaultColor = line's
  float LineWidth = 0;           // <= 0: the line's Width
  float LineBackWidth = 0;       // <= 0: the line's BackWidth
  TGUICoords GUICoords;
};

struct TMapPolyline {
  std::recursive_mutex CSect;
  std::vector<TMapLatLonPointEx> Points;  // Count() of them
  std::uint32_t DefBrushColor = 0;        // outline colour
  std::uint32_t DefPenColor = 0;          // line colour
  std::uint32_t DefLineColor = 0;
  float Width = 0;      // line width, pixels
  float BackWidth = 0;  // outline width, pixels
  int Count() const { return static_cast<int>(Points.size()); }
};

class TMapPolylineActions;

class TMapPolylines {
 public:
  // Guards Lines; drawing holds it and each line's CSect while drawing.
  std::recursive_mutex CSect;
  std::vector<std::unique_ptr<TMapPolyline>> Lines;
  int Count() {
    std::lock_guard l(CSect);
    return static_cast<int>(Lines.size());
  }
  // The handle for line index.
  TMapPolylineActions PolyLine(int index);
  // Bumped by every change made through the handles.
  std::uint64_t Version() const { return version_.load(); }
  void Touch() { version_.fetch_add(1); }

 private:
  std::atomic<std::uint64_t> version_{1};
};

// Operations on one line of an owner, each under the owner's lock (and the
// line's). Operations on a line that does not exist do nothing (or give -1).
class TMapPolylineActions {
 public:
  TMapPolylineActions(int index, TMapPolylines* owner) : Index(index), Owner(owner) {}

  // Makes lines 0 .. Index exist (new lines empty, all defaults 0).
  void MakeIndexValid();
  void DefValues(std::uint32_t DefBrushColor, std::uint32_t DefPenColor, float DefBackWidth,
                 float DefWidth);
  // Stores the point at PointIndex; the count becomes at least PointIndex + 1
  // (points skipped over stay zero). A negative index does nothing.
  void SetPoint(int PointIndex, double Lat, double Lon, std::int32_t SymCode,
                std::uint32_t LineColor, std::uint32_t PenColor, std::uint32_t BrushColor,
                float BackWidth, float LineWidth);
  // Appends; the new index, or -1 for an invalid line.
  int AddPoint(double Lat, double Lon, std::int32_t SymCode, std::uint32_t LineColor,
               std::uint32_t PenColor, std::uint32_t BrushColor, float BackWidth, float LineWidth);
  void Clear();
  int PointsCount();
  // A copy of the point; zeros outside the range.
  TMapLatLonPointEx GetPoint(int index);

  const int Index;
  TMapPolylines* const Owner;

 private:
  TMapPolyline* Line();  // caller holds the owner's lock
};
