// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The trajectory figure without a window: its point lists, properties and
// calls, the drawing laid out as a TFigurePlan (steps 1–9 of a redraw) and
// the search for the point nearest to a press. TMegaFigure paints the plan
// and forwards the mouse. Data coordinates have y growing upwards; the plan
// is in pixels with y downwards. Not thread-safe.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components/FigureData.h"
#include "components/FigurePlan.h"

enum TFigureGridType { gtPolarZerocenter = 0, gtDecart = 1 };

struct TFigureAxisParams {
  bool Active = false;
  bool DrawAxis = true;
  TFigureColor Color = 0x000000;
  TFigurePenStyle Style = fpsSolid;
  bool DrawText = true;
  TFigureColor TextColor = 0x000000;
  int Margin = 30;  // pixels kept free on its side when active
  bool operator==(const TFigureAxisParams&) const = default;
};

struct TFigureTextSize {
  int w = 0, h = 0;
};

// What a press found: the nearest marked point (NMG list, NMI index, NPM
// distance in pixels; -1, -1, 0 when none) and the nearest point of any
// kind (NG, NI, NPD).
struct TFigureHit {
  int NG = -1, NI = -1;
  int NMG = -1, NMI = -1;
  double NPD = 0, NPM = 0;
};

class TMegaFigureModel {
 public:
  static constexpr int kMinGridStep = 5;
  static constexpr int kMinDrawSize = 64;  // a smaller client shows the caption only
  static constexpr int kDefaultMargin = 10;
  static constexpr int kMaxRings = 1000;
  static constexpr int kDotDiameter = 6;
  // Rings larger than this are not drawn: they would be straight lines
  // across the picture, and dashing them costs their whole length.
  static constexpr double kMaxRingRadius = 1 << 20;
  static constexpr const char* kNoData = "Нет данных";

  TMegaFigureModel();
  // Copies the properties, the lists and the reporter of another figure.
  void CopyFrom(const TMegaFigureModel& other);

  // How failures are reported (the station passes its assertion hook);
  // by default they go to stderr.
  void SetAssertReporter(std::function<void(std::string_view)> f) { report_ = std::move(f); }
  // Measures a text as the widget's font would draw it; by default 7 × 13
  // pixels a character.
  void SetTextMeasure(std::function<TFigureTextSize(std::string_view)> f) {
    measure_ = std::move(f);
  }

  // Properties; writing one sets isNeedRedraw.
  TFigureGridType GridType() const { return gridType_; }
  void SetGridType(TFigureGridType v) { Set(gridType_, v); }
  int GridStep() const { return gridStep_; }
  void SetGridStep(int v) { Set(gridStep_, v); }
  bool DrawAxes() const { return drawAxes_; }
  void SetDrawAxes(bool v) { Set(drawAxes_, v); }
  TFigurePenStyle AxesStyle() const { return axesStyle_; }
  void SetAxesStyle(TFigurePenStyle v) { Set(axesStyle_, v); }
  TFigureColor GridColor() const { return gridColor_; }
  void SetGridColor(TFigureColor v) { Set(gridColor_, v); }
  TFigurePenStyle GridStyle() const { return gridStyle_; }
  void SetGridStyle(TFigurePenStyle v) { Set(gridStyle_, v); }
  int LineWidth() const { return lineWidth_; }
  void SetLineWidth(int v) { Set(lineWidth_, v < 1 ? 1 : v); }
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string_view v) { Set(caption_, std::string(v)); }
  TFigureColor Color() const { return color_; }  // the control's colour
  void SetColor(TFigureColor v) { Set(color_, v); }
  const TFigureAxisParams& AxisLeft() const { return axes_[0]; }
  const TFigureAxisParams& AxisTop() const { return axes_[1]; }
  const TFigureAxisParams& AxisRight() const { return axes_[2]; }
  const TFigureAxisParams& AxisBottom() const { return axes_[3]; }
  void SetAxisLeft(const TFigureAxisParams& v) { Set(axes_[0], v); }
  void SetAxisTop(const TFigureAxisParams& v) { Set(axes_[1], v); }
  void SetAxisRight(const TFigureAxisParams& v) { Set(axes_[2], v); }
  void SetAxisBottom(const TFigureAxisParams& v) { Set(axes_[3], v); }
  bool UseFulscreenForm() const { return fullscreen_; }
  void SetUseFulscreenForm(bool v) { fullscreen_ = v; }
  // The user's decimal separator, for the ring labels.
  const std::string& DecimalSeparator() const { return decimalSeparator_; }
  void SetDecimalSeparator(std::string_view v) { Set(decimalSeparator_, std::string(v)); }

  bool isNeedRedraw = true;

  // Calls on the point lists.
  // Index of a new, empty list; -1 (reported as "Memory error: add
  // figure") when no memory is left.
  int AddFigure();
  // Appends a point to list Figure; with no list yet, Figure 0 creates
  // list 0 first; another index outside the lists does nothing.
  void AddXYCMI(double X, double Y, TFigureColor Color, int Marker, int Figure,
                std::string_view caption);
  void AddXYCI(double X, double Y, TFigureColor Color, int Figure) {
    AddXYCMI(X, Y, Color, -1, Figure, {});
  }
  // Points of list Index; 0 outside (list 0 is created when asked for on
  // an empty figure).
  int GetFigureCount(int Index);
  // Empties list Index whatever Value is (same creation rule).
  void SetFigureCount(int Index, int Value);
  // Empties and removes a list; an index outside does nothing.
  void DeleteFigure(int Figureindex);
  int FiguresCount() const { return static_cast<int>(lists_.size()); }
  // The list at index, or nullptr.
  const TFigureDataRecords* Figure(int index) const;
  TFigureDataRecords* Figure(int index);

  // Overall extent at the last drawing.
  double XMax = 0, YMax = 0, XMin = 0, YMin = 0;

  // Steps 1–9 of a redraw for a client of width × height: clears
  // isNeedRedraw, stores the marked points' screen positions and returns
  // what to paint.
  TFigurePlan RedrawFigure(int width, int height);

  // The point nearest to a press at (x, y) in the last drawing.
  TFigureHit FindNearest(int x, int y) const;

  // Hover: pointer inside the control and its position (only the
  // Cartesian grid shows it, so only that grid asks for a redraw).
  void SetMouse(bool inside, int x, int y);
  bool FMouseIn() const { return mouseIn_; }

  // Scale (pixels per data unit) and the screen position of the origin at
  // the last drawing; scale 0 when the last drawing showed no data.
  double Scale() const { return scale_; }
  TFigurePointF Origin() const { return {originX_, originY_}; }

 private:
  template <class T, class V>
  void Set(T& field, const V& value) {
    if (!(field == value)) {
      field = value;
      isNeedRedraw = true;
    }
  }
  bool EnsureList(int index);
  TFigureTextSize Measure(std::string_view text) const;
  void Report(std::string_view message) const;
  TFigurePointF ToScreen(double x, double y) const;
  void AddText(TFigurePlan& plan, TFigureTextKind kind, const std::string& text, double x,
               double y) const;
  void DrawCaption(TFigurePlan& plan) const;
  void DrawPolarGrid(TFigurePlan& plan, int offy);
  void DrawDecartGrid(TFigurePlan& plan);
  void DrawAxesLines(TFigurePlan& plan) const;
  void DrawLists(TFigurePlan& plan, int width, int height);
  void DrawHover(TFigurePlan& plan) const;

  std::function<void(std::string_view)> report_;
  std::function<TFigureTextSize(std::string_view)> measure_;

  TFigureGridType gridType_ = gtPolarZerocenter;
  int gridStep_ = 50;
  bool drawAxes_ = true;
  TFigurePenStyle axesStyle_ = fpsSolid;
  TFigureColor gridColor_ = 0x808080;
  TFigurePenStyle gridStyle_ = fpsDot;
  int lineWidth_ = 2;
  std::string caption_;
  TFigureColor color_ = 0xFFFFFF;
  TFigureAxisParams axes_[4];
  bool fullscreen_ = false;
  std::string decimalSeparator_ = ".";

  std::vector<std::unique_ptr<TFigureDataRecords>> lists_;

  // The last drawing.
  int left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;  // DrawArea, inclusive
  double scale_ = 0, offx_ = 0, offy_ = 0;
  double originX_ = 0, originY_ = 0;
  bool mouseIn_ = false;
  int mouseX_ = 0, mouseY_ = 0;
};
