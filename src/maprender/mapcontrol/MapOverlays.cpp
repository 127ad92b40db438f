// SPDX-License-Identifier: GPL-3.0-or-later
// What the map control draws over the tiles: the polylines and the icons.
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "mapcontrol/GUITiledMapRenderer.h"
#include "mapcontrol/MapIcon.h"

namespace {

// Points closer than this to the last drawn one are skipped when drawing
// (never the first and the last): a dense track stays cheap to draw.
constexpr int kThinningPixels = 3;

// The width and colour of one segment. Equality decides where one polyline ends and the next
// begins.
struct TSegmentStyle {
  float width;
  std::uint32_t colour;
  bool operator==(const TSegmentStyle&) const = default;
};

// Draws the segments between consecutive drawn points, one polyline per run
// of segments with the same width and colour.
void DrawPass(QPainter& p, const std::vector<QPoint>& pts,
              const std::vector<TSegmentStyle>& styles) {
  // styles[i] belongs to the segment that ends at point i, so styles[0] is never read. For
  // example, with styles [-, A, A, B], points 0..2 are drawn in A and points 2..3 in B. Runs share
  // their end point, so the line stays joined.
  std::size_t start = 0;
  while (start + 1 < pts.size()) {
    const TSegmentStyle style = styles[start + 1];
    std::size_t end = start + 1;
    while (end + 1 < pts.size() && styles[end + 1] == style) ++end;
    QPen pen(QColor::fromRgba(style.colour));
    pen.setWidthF(style.width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    // A run with no width or fully transparent colour is skipped, but its points still bound the
    // neighbouring runs.
    if (style.width > 0 && qAlpha(style.colour) != 0)
      p.drawPolyline(pts.data() + start, static_cast<int>(end - start + 1));
    start = end;
  }
}

}  // namespace

void TGUITiledMapRenderer::DrawPolylines(QPainter& p) {
  // The list lock is held for the whole pass, and each line's lock is taken inside it. The version
  // drawn is read under the list lock, so it matches the lines painted.
  std::lock_guard lines(MapLines.CSect);
  drawnLinesVersion_ = MapLines.Version();
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setBrush(Qt::NoBrush);
  std::vector<QPoint> pts;
  std::vector<TSegmentStyle> back, front;
  for (const auto& linePtr : MapLines.Lines) {
    TMapPolyline& line = *linePtr;
    std::lock_guard l(line.CSect);
    const int n = line.Count();
    pts.clear();
    back.clear();
    front.clear();
    QPoint last;
    for (int i = 0; i < n; ++i) {
      TMapLatLonPointEx& pt = line.Points[static_cast<std::size_t>(i)];
      const QPoint c = ToControl(pt.Coords.Lat, pt.Coords.Lon);
      // Control coordinates are stored for every point, including the ones thinned away.
      pt.GUICoords = {c.x(), c.y()};
      if (i != 0 && i != n - 1) {
        // The distance is measured from the last point kept, not the previous one. A point 2
        // pixels away (4 < 9) is skipped, and one 3 pixels away is kept.
        const int dx = c.x() - last.x(), dy = c.y() - last.y();
        if (dx * dx + dy * dy < kThinningPixels * kThinningPixels) continue;
      }
      pts.push_back(c);
      // A point's own width applies when positive, and its colour when it is not kMapDefaultColor;
      // otherwise the line's defaults are used.
      back.push_back({pt.LineBackWidth > 0 ? pt.LineBackWidth : line.BackWidth,
                      pt.BrushColor != kMapDefaultColor ? pt.BrushColor : line.DefBrushColor});
      front.push_back({pt.LineWidth > 0 ? pt.LineWidth : line.Width,
                       pt.LineColor != kMapDefaultColor ? pt.LineColor : line.DefPenColor});
      last = c;
    }
    // The whole back pass is drawn before the front pass, so the back acts as an outline under the
    // front.
    DrawPass(p, pts, back);
    DrawPass(p, pts, front);
  }
  p.restore();
}

void TGUITiledMapRenderer::DrawIcons(QPainter& p) {
  std::lock_guard l(IconCS);
  for (TMapIconClass* icon : IconList) {
    if (!icon->isVisible() || icon->IsEmptyImage()) continue;
    QPoint at;
    if (icon->isLatlon()) {
      at = ToControl(icon->Lat(), icon->Lon());
    } else {
      const TPositionValue x = icon->XPos(), y = icon->YPos();
      // A high offset counts from the far edge. With OffsetValue 20 on an 800-wide control, x is
      // 780.
      at = QPoint(x.isLowOffset ? x.OffsetValue : width() - x.OffsetValue,
                  y.isLowOffset ? y.OffsetValue : height() - y.OffsetValue);
    }
    const QImage& img = icon->Image();
    // For a 32x32 picture at (100, 100), left is 84, and top is 68 for a bottom-centre pin or 84
    // for a centred icon.
    const int left = at.x() - img.width() / 2;
    const int top =
        at.y() - (icon->DrawOffset() == miotBottomCenter ? img.height() : img.height() / 2);
    // Recorded only for icons actually drawn. Hidden or empty icons keep their last rectangle.
    icon->guirect = QRect(left, top, img.width(), img.height());
    p.drawImage(left, top, img);
  }
}
