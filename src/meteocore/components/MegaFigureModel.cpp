// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/MegaFigureModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

#include "components/FigureMath.h"

namespace {

constexpr TFigureColor kBlack = 0x000000;
constexpr TFigureColor kWhite = 0xFFFFFF;
constexpr int kCrossHalf = 10;       // the "no data" cross, pixels each way
constexpr int kCaptionAt = 5;        // the caption box's top left corner
constexpr int kTopLabelGap = 1;      // ring labels below the top edge
constexpr int kBottomLabelGap = 11;  // … and above the bottom edge
constexpr int kAxisLabelGap = 2;
constexpr int kAxisLabelRoom = 8;  // axis labels need this much room to the edge
constexpr int kMarkCaptionGap = 3;

// NaN (the only value with v != v) maps to 0; clamping to ±1e9 keeps lround inside int, so
// +infinity becomes 1000000000.
int ToInt(double v) {
  if (!(v == v)) return 0;
  return static_cast<int>(std::lround(std::clamp(v, -1e9, 1e9)));
}

bool Finite(const TFigureDataPoint& p) {
  return std::isfinite(p.x) && std::isfinite(p.y);
}

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx); the two bytes of "é" count
// as one.
std::size_t CodePoints(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

TMegaFigureModel::TMegaFigureModel() {
  report_ = [](std::string_view message) {
    // %.*s prints exactly size bytes, because a string_view need not end with a null.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  };
}

void TMegaFigureModel::Report(std::string_view message) const {
  if (report_) report_(message);
}

TFigureTextSize TMegaFigureModel::Measure(std::string_view text) const {
  if (measure_) return measure_(text);
  // Without a font, each code point is 7 pixels wide and a line is 13 high; the count is capped at
  // 2^20 so the product fits an int. For example, "abc" measures 21 by 13.
  return {static_cast<int>(std::min<std::size_t>(CodePoints(text), 1 << 20)) * 7, 13};
}

int TMegaFigureModel::AddFigure() {
  // If allocation fails, the failure is reported, the lists stay unchanged and -1 comes back.
  try {
    lists_.push_back(std::make_unique<TFigureDataRecords>());
  } catch (const std::bad_alloc&) {
    Report("Memory error: add figure");
    return -1;
  }
  isNeedRedraw = true;
  return static_cast<int>(lists_.size()) - 1;
}

bool TMegaFigureModel::EnsureList(int index) {
  if (index >= 0 && index < FiguresCount()) return true;
  // Only index 0 on an empty model creates a list implicitly, so adding to figure 0 needs no
  // AddFigure first; any other index out of range, e.g. 2 with one list, is refused.
  return index == 0 && lists_.empty() && AddFigure() == 0;
}

void TMegaFigureModel::AddXYCMI(double X, double Y, TFigureColor Color, int Marker, int Figure,
                                std::string_view caption) {
  if (!EnsureList(Figure)) return;
  lists_[static_cast<std::size_t>(Figure)]->Add(X, Y, Color, Marker, caption);
  isNeedRedraw = true;
}

int TMegaFigureModel::GetFigureCount(int Index) {
  if (!EnsureList(Index)) return 0;
  // This may create list 0 as a side effect, which also marks a redraw.
  return lists_[static_cast<std::size_t>(Index)]->Count();
}

void TMegaFigureModel::SetFigureCount(int Index, int /*Value*/) {
  if (!EnsureList(Index)) return;
  // Clear also resets the list's extent, so the list no longer counts in the overall extent at the
  // next redraw.
  lists_[static_cast<std::size_t>(Index)]->Clear();
  isNeedRedraw = true;
}

void TMegaFigureModel::DeleteFigure(int Figureindex) {
  if (Figureindex < 0 || Figureindex >= FiguresCount()) return;
  // The later lists move down one place, so indices held by callers, and the hit indices from
  // before, now name different lists.
  lists_.erase(lists_.begin() + Figureindex);
  isNeedRedraw = true;
}

const TFigureDataRecords* TMegaFigureModel::Figure(int index) const {
  if (index < 0 || index >= FiguresCount()) return nullptr;
  return lists_[static_cast<std::size_t>(index)].get();
}

TFigureDataRecords* TMegaFigureModel::Figure(int index) {
  if (index < 0 || index >= FiguresCount()) return nullptr;
  return lists_[static_cast<std::size_t>(index)].get();
}

void TMegaFigureModel::SetMouse(bool inside, int x, int y) {
  mouseIn_ = inside;
  mouseX_ = x;
  mouseY_ = y;
  // Only the Cartesian grid shows the hover read-out, so only it needs a redraw when the mouse
  // moves.
  if (gridType_ == gtDecart) isNeedRedraw = true;
}

void TMegaFigureModel::CopyFrom(const TMegaFigureModel& other) {
  // Copying onto itself must be refused, because lists_ is cleared before other.lists_ is read.
  if (&other == this) return;
  report_ = other.report_;
  gridType_ = other.gridType_;
  gridStep_ = other.gridStep_;
  drawAxes_ = other.drawAxes_;
  axesStyle_ = other.axesStyle_;
  gridColor_ = other.gridColor_;
  gridStyle_ = other.gridStyle_;
  lineWidth_ = other.lineWidth_;
  caption_ = other.caption_;
  color_ = other.color_;
  for (int i = 0; i < 4; ++i) axes_[i] = other.axes_[i];
  // The text measure, the mouse state and the layout values (scale, margins, extent) are not
  // copied; the copy's next RedrawFigure works them out again.
  fullscreen_ = other.fullscreen_;
  decimalSeparator_ = other.decimalSeparator_;
  lists_.clear();
  for (const auto& list : other.lists_)
    lists_.push_back(std::make_unique<TFigureDataRecords>(*list));
  isNeedRedraw = true;
}

TFigurePointF TMegaFigureModel::ToScreen(double x, double y) const {
  // The offsets are rounded so the data moves by whole pixels, and y is flipped because screen y
  // grows downward. For example, left_=20, offx_=10.4, XMin=-5 and scale_=2 put x=0 at
  // 20+10+10=40.
  return {left_ + std::round(offx_) + std::round((x - XMin) * scale_),
          bottom_ - std::round(offy_) - std::round((y - YMin) * scale_)};
}

void TMegaFigureModel::AddText(TFigurePlan& plan, TFigureTextKind kind, const std::string& text,
                               double x, double y) const {
  TFigurePrimitive t;
  t.shape = TFigureShape::Text;
  t.kind = kind;
  t.text = text;
  const TFigureTextSize size = Measure(text);
  t.x = ToInt(x);
  t.y = ToInt(y);
  t.w = size.w;
  t.h = size.h;
  t.pen.color = kBlack;
  plan.items.push_back(std::move(t));
}

void TMegaFigureModel::DrawCaption(TFigurePlan& plan) const {
  if (caption_.empty()) return;
  const TFigureTextSize size = Measure(caption_);
  TFigurePrimitive box;
  box.shape = TFigureShape::Frame;
  box.x = box.y = kCaptionAt;
  // The box leaves 3 pixels left and right and 2 above and below the text, which is placed at (8,
  // 7).
  box.w = size.w + 6;
  box.h = size.h + 4;
  box.fill = kWhite;
  box.pen.color = kBlack;
  plan.items.push_back(std::move(box));
  AddText(plan, TFigureTextKind::Caption, caption_, kCaptionAt + 3, kCaptionAt + 2);
}

TFigurePlan TMegaFigureModel::RedrawFigure(int width, int height) {
  TFigurePlan plan;
  plan.width = std::max(width, 0);
  plan.height = std::max(height, 0);
  // 1. The overall extent of the lists that hold finite points.
  isNeedRedraw = false;
  XMax = YMax = XMin = YMin = 0;
  bool any = false;
  for (const auto& list : lists_) {
    // Positions from the previous drawing are forgotten, so a point that is not drawn this time
    // cannot be found as marked.
    for (auto& p : list->Points) p.dx = p.dy = TFigureDataPoint::kNotDrawn;
    if (!list->HasExtent()) continue;
    if (!any) {
      XMin = list->XMin, XMax = list->XMax, YMin = list->YMin, YMax = list->YMax;
      any = true;
    } else {
      XMin = std::min(XMin, list->XMin);
      XMax = std::max(XMax, list->XMax);
      YMin = std::min(YMin, list->YMin);
      YMax = std::max(YMax, list->YMax);
    }
  }
  // Raising gridStep_ to kMinGridStep lets the ring and grid-line loops always advance.
  gridStep_ = std::max(gridStep_, kMinGridStep);
  // A scale of 0 tells FindNearest and DrawHover that there is no layout; it stays 0 unless step 5
  // is reached.
  scale_ = 0;
  // A zero-area size gives an empty plan, with not even a frame.
  if (plan.width == 0 || plan.height == 0) return plan;

  // 2. White client with a black frame; the drawing area inside the margins.
  TFigurePrimitive frame;
  frame.shape = TFigureShape::Frame;
  frame.w = plan.width;
  frame.h = plan.height;
  frame.fill = kWhite;
  frame.pen.color = kBlack;
  plan.items.push_back(frame);
  auto margin = [](const TFigureAxisParams& a) {
    // An inactive axis uses the default margin; a negative margin on an active axis counts as 0.
    return a.Active ? std::max(a.Margin, 0) : kDefaultMargin;
  };
  left_ = margin(axes_[0]);
  top_ = margin(axes_[1]);
  // right_ and bottom_ are inclusive pixel coordinates, hence the -1; a width of 200 with 20-pixel
  // margins gives left 20 and right 179.
  right_ = plan.width - 1 - margin(axes_[2]);
  bottom_ = plan.height - 1 - margin(axes_[3]);

  // 3. Too small for a picture.
  if (plan.width < kMinDrawSize || plan.height < kMinDrawSize || right_ - left_ < 1 ||
      bottom_ - top_ < 1) {
    DrawCaption(plan);
    return plan;
  }

  // 4. Nothing to scale: a cross and "no data".
  const double xspan = XMax - XMin, yspan = YMax - YMin;
  const double aw = right_ - left_, ah = bottom_ - top_;
  // The smaller of the two fits is kept so both spans fit; a zero span leaves the other axis to
  // decide. For example, an area of 160×100 with spans 80×10 gives min(2, 10)=2.
  double s = std::numeric_limits<double>::infinity();
  if (xspan > 0) s = std::min(s, aw / xspan);
  if (yspan > 0) s = std::min(s, ah / yspan);
  // When both spans are zero (one finite position, or none at all), s stays infinite and the cross
  // is drawn instead.
  if (!std::isfinite(s) || !(s > 0)) {
    const int cx = plan.width / 2, cy = plan.height / 2;
    TFigurePrimitive line;
    line.shape = TFigureShape::Line;
    line.pen.color = kBlack;
    line.points = {{double(cx - kCrossHalf), double(cy)}, {double(cx + kCrossHalf), double(cy)}};
    plan.items.push_back(line);
    line.points = {{double(cx), double(cy - kCrossHalf)}, {double(cx), double(cy + kCrossHalf)}};
    plan.items.push_back(line);
    AddText(plan, TFigureTextKind::NoData, kNoData, cx + 3, cy + 3);
    DrawCaption(plan);
    return plan;
  }

  // 5. One scale for both axes, centred where there is room to spare.
  scale_ = s;
  // The axis that did not set the scale has room to spare, and it is split evenly; in the example
  // above ah=100 and yspan*s=20, so offy_=40.
  offx_ = std::max(0.0, (aw - xspan * s) / 2);
  offy_ = std::max(0.0, (ah - yspan * s) / 2);
  // The data origin in pixels; it may fall outside the area or far beyond it, which the grids
  // check.
  const TFigurePointF o = ToScreen(0, 0);
  originX_ = o.x;
  originY_ = o.y;

  // 6. Grid, 7. axes, 8. the lists, then the hover read-out and 9. the caption.
  if (gridType_ == gtPolarZerocenter) {
    // offy is used only in the ring-overflow report.
    DrawPolarGrid(plan, ToInt(offy_));
  } else {
    DrawDecartGrid(plan);
  }
  if (drawAxes_) DrawAxesLines(plan);
  // The lists are drawn after the grid and axes so their lines lie on top; the hover text and the
  // caption come last.
  DrawLists(plan, plan.width, plan.height);
  DrawHover(plan);
  DrawCaption(plan);
  return plan;
}

void TMegaFigureModel::DrawPolarGrid(TFigurePlan& plan, int offy) {
  const double ox = originX_, oy = originY_;
  if (!std::isfinite(ox) || !std::isfinite(oy)) return;
  const bool inside = ox >= left_ && ox <= right_ && oy >= top_ && oy <= bottom_;
  // Outside the area the first ring is the one that just reaches it.
  double first = gridStep_;
  if (!inside) {
    const double ddx = std::max({left_ - ox, 0.0, ox - right_});
    const double ddy = std::max({top_ - oy, 0.0, oy - bottom_});
    first = std::hypot(ddx, ddy);
  }
  // No ring larger than the distance to the farthest corner can cross the area.
  const double maxR =
      std::max({std::hypot(left_ - ox, top_ - oy), std::hypot(right_ - ox, top_ - oy),
                std::hypot(left_ - ox, bottom_ - oy), std::hypot(right_ - ox, bottom_ - oy)});
  // Ring labels go along the top edge when the origin is in the upper half, otherwise along the
  // bottom edge.
  const bool upper = oy < plan.height / 2.0;
  const double edge = upper ? top_ : bottom_;
  int count = 0;
  for (double r = first; r <= maxR; r += gridStep_) {
    // The ring count per drawing is capped at kMaxRings, and reaching the cap is reported through
    // the assertion hook.
    if (++count > kMaxRings) {
      Report("oops! " + std::to_string(offy));
      break;
    }
    if (r > kMaxRingRadius) break;
    TFigurePrimitive ring;
    ring.shape = TFigureShape::Circle;
    ring.pen = {gridColor_, 1, gridStyle_};
    ring.points = {{ox, oy}};
    ring.radius = r;
    plan.items.push_back(std::move(ring));

    // The label is the radius in data units; r=50 at scale 2 gives 25.
    const std::string label = ShortFloatFormat(r / scale_, decimalSeparator_);
    const TFigureTextSize size = Measure(label);
    TFigureIntersection ip;
    // The ring is crossed with the horizontal line y = edge, giving up to two label positions on
    // that edge.
    if (GetIntersectpoint(ox, oy, r, left_, right_, edge, edge, ip)) {
      const double xs[2] = {ip.x1, ip.x2};
      for (int k = 0; k < 2; ++k) {
        // Crossings closer together than half a pixel are treated as one point.
        if (k == 1 && std::fabs(ip.x2 - ip.x1) < 0.5) break;  // a tangent: one label
        if (xs[k] < left_ || xs[k] > right_) continue;
        // The label is centred on the crossing but kept between left_ and right_ - width.
        const double x = std::clamp(xs[k] - size.w / 2.0, double(left_), double(right_ - size.w));
        // A label on the bottom edge is raised by at least its own height.
        const double y = upper ? edge + kTopLabelGap : edge - std::max(kBottomLabelGap, size.h);
        AddText(plan, TFigureTextKind::RingLabel, label, x, y);
      }
    }
    if (drawAxes_) {
      // Labels at the ring's crossings with the vertical axis, above and below the origin, are
      // written only where the text fits above bottom_.
      if (ox >= left_ && ox < right_ - kAxisLabelRoom) {
        for (double y : {oy - r, oy + r}) {
          if (y >= top_ && y <= bottom_ - size.h)
            AddText(plan, TFigureTextKind::AxisLabel, label, ox + kAxisLabelGap, y);
        }
      }
      if (oy >= top_ && oy < bottom_ - kAxisLabelRoom) {
        // The same for the horizontal axis, left and right of the origin, shifted by the gap.
        for (double x : {ox - r + kAxisLabelGap, ox + r + kAxisLabelGap}) {
          if (x >= left_ && x <= right_ - size.w)
            AddText(plan, TFigureTextKind::AxisLabel, label, x, oy + kAxisLabelGap);
        }
      }
    }
  }
}

void TMegaFigureModel::DrawDecartGrid(TFigurePlan& plan) {
  const double ox = originX_, oy = originY_;
  if (!std::isfinite(ox) || !std::isfinite(oy)) return;
  const double step = gridStep_;
  int count = 0;
  TFigurePrimitive line;
  line.shape = TFigureShape::Line;
  line.pen = {gridColor_, 1, gridStyle_};
  // k starts at the first whole step from the origin at or right of left_, so lines sit at the
  // origin ± whole steps. For example, ox=105, left_=20 and step=40 give k=ceil(-2.125)=-2 and
  // x=25.
  for (double k = std::ceil((left_ - ox) / step); ox + k * step <= right_; ++k) {
    if (++count > kMaxRings) break;
    const double x = ox + k * step;
    line.points = {{x, double(top_)}, {x, double(bottom_)}};
    plan.items.push_back(line);
    // The label is the line's offset from the origin in data units.
    AddText(plan, TFigureTextKind::RingLabel,
            ShortFloatFormat(k * step / scale_, decimalSeparator_), x + kAxisLabelGap,
            bottom_ - kBottomLabelGap - 2);
  }
  count = 0;
  for (double k = std::ceil((top_ - oy) / step); oy + k * step <= bottom_; ++k) {
    if (++count > kMaxRings) break;
    const double y = oy + k * step;
    line.points = {{double(left_), y}, {double(right_), y}};
    plan.items.push_back(line);
    // Screen y grows downward, so k is negated; adding 0.0 turns -0.0 into 0.0, so the origin line
    // reads 0 and not -0.
    AddText(plan, TFigureTextKind::RingLabel,
            ShortFloatFormat(-k * step / scale_ + 0.0, decimalSeparator_), left_ + kAxisLabelGap,
            y + kAxisLabelGap);
  }
}

void TMegaFigureModel::DrawAxesLines(TFigurePlan& plan) const {
  const double ox = originX_, oy = originY_;
  TFigurePrimitive line;
  line.shape = TFigureShape::Line;
  line.pen = {gridColor_, 1, axesStyle_};
  // Each axis is drawn only where the origin lies inside the area in that direction.
  if (ox >= left_ && ox <= right_) {
    line.points = {{ox, double(top_)}, {ox, double(bottom_)}};
    plan.items.push_back(line);
  }
  if (oy >= top_ && oy <= bottom_) {
    line.points = {{double(left_), oy}, {double(right_), oy}};
    plan.items.push_back(line);
  }
}

void TMegaFigureModel::DrawLists(TFigurePlan& plan, int width, int height) {
  // The previous caption is shared by all lists, so overlap is checked against the last caption
  // written in any list.
  bool havePrev = false;
  int prevX = 0, prevY = 0;
  for (const auto& list : lists_) {
    // A list with 0 or 1 point is skipped entirely: a lone point gets no mark, no caption and no
    // screen position.
    if (list->Count() <= 1) continue;
    // Runs of one colour go out as one polyline; a point that is not
    // finite breaks the line.
    TFigurePrimitive run;
    run.shape = TFigureShape::Polyline;
    auto flush = [&] {
      // A run with a single point draws nothing.
      if (run.points.size() >= 2) plan.items.push_back(run);
      run.points.clear();
    };
    bool haveLast = false;
    TFigurePointF last;
    std::vector<std::size_t> marked;
    for (std::size_t i = 0; i < list->Points.size(); ++i) {
      TFigureDataPoint& p = list->Points[i];
      if (!Finite(p)) {
        flush();
        haveLast = false;
        continue;
      }
      const TFigurePointF sp = ToScreen(p.x, p.y);
      if (!haveLast) {
        run.pen = {p.col, lineWidth_, fpsSolid};
        run.points = {sp};
      } else if (p.col == run.pen.color) {
        run.points.push_back(sp);
      } else {
        flush();
        run.pen = {p.col, lineWidth_, fpsSolid};
        run.points = {last, sp};
      }
      last = sp;
      haveLast = true;
      // Any mark >= 0 records a screen position for FindNearest; only mark 1 also gets a dot.
      if (p.mark >= 0) {
        p.dx = ToInt(sp.x);
        p.dy = ToInt(sp.y);
        marked.push_back(i);
      }
    }
    flush();
    // Marks over the line: the dot, then the caption under the point.
    for (std::size_t i : marked) {
      const TFigureDataPoint& p = list->Points[i];
      if (p.mark == 1) {
        TFigurePrimitive dot;
        dot.shape = TFigureShape::Dot;
        dot.points = {{double(p.dx), double(p.dy)}};
        dot.radius = kDotDiameter / 2.0;
        // The dot is filled with the model's color_ and outlined in the point's colour.
        dot.fill = color_;
        dot.pen = {p.col, 1, fpsSolid};
        plan.items.push_back(std::move(dot));
      }
      if (p.caption.empty()) continue;
      const TFigureTextSize size = Measure(p.caption);
      // The caption is centred under the point and kept 1 pixel inside the client; max(1, …) keeps
      // the clamp range valid when a caption is wider than the client.
      const int x = std::clamp(p.dx - size.w / 2, 1, std::max(1, width - 1 - size.w));
      const int y = std::clamp(p.dy + kMarkCaptionGap, 1, std::max(1, height - 1 - size.h));
      // A caption that would overlap the one written before is left out.
      if (havePrev && std::abs(x - prevX) < size.w && std::abs(y - prevY) < size.h) continue;
      AddText(plan, TFigureTextKind::MarkCaption, p.caption, x, y);
      havePrev = true;
      prevX = x;
      prevY = y;
    }
  }
}

void TMegaFigureModel::DrawHover(TFigurePlan& plan) const {
  if (gridType_ != gtDecart || !mouseIn_ || !(scale_ > 0)) return;
  // The inverse of ToScreen, turning the mouse pixel back into data units.
  const double x = (mouseX_ - left_ - std::round(offx_)) / scale_ + XMin;
  const double y = (bottom_ - std::round(offy_) - mouseY_) / scale_ + YMin;
  const std::string text = "X: " + ShortFloatFormat(x, decimalSeparator_) +
                           "  Y: " + ShortFloatFormat(y, decimalSeparator_);
  AddText(plan, TFigureTextKind::Hover, text, left_ + 2, top_ + 2);
}

TFigureHit TMegaFigureModel::FindNearest(int x, int y) const {
  TFigureHit hit;
  double bestMarked = std::numeric_limits<double>::infinity();
  double bestAny = bestMarked;
  for (int g = 0; g < FiguresCount(); ++g) {
    const auto& points = lists_[static_cast<std::size_t>(g)]->Points;
    for (int i = 0; i < static_cast<int>(points.size()); ++i) {
      const TFigureDataPoint& p = points[static_cast<std::size_t>(i)];
      // Marked points use the positions DrawLists stored at the last drawing; kNotDrawn means
      // unmarked or not drawn.
      if (p.dx != TFigureDataPoint::kNotDrawn) {
        const double d = std::hypot(double(p.dx) - x, double(p.dy) - y);
        if (d < bestMarked) {
          bestMarked = d;
          hit.NMG = g;
          hit.NMI = i;
          hit.NPM = d;
        }
      }
      // Any finite point is measured from the current layout and skipped when there is none; the
      // strict < keeps the earlier point on a tie.
      if (scale_ > 0 && Finite(p)) {
        const TFigurePointF sp = ToScreen(p.x, p.y);
        const double d = std::hypot(sp.x - x, sp.y - y);
        if (d < bestAny) {
          bestAny = d;
          hit.NG = g;
          hit.NI = i;
          hit.NPD = d;
        }
      }
    }
  }
  // When nothing qualifies, the hit keeps its default values.
  return hit;
}
