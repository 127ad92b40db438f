// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/MyOwnerDrawTable.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>

#include "components/TimerTickSource.h"

namespace {

// Pixel positions beyond this are off any screen; row × height products
// are clamped here before they become painter coordinates.
constexpr std::int64_t kFarAway = 1 << 24;

// Clamps a 64-bit pixel value into ±2^24 before the int cast, so it cannot wrap. For example, the
// LineTop of a row far below the window becomes 16777216, which a painter simply draws off screen.
int Px(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, -kFarAway, kFarAway));
}

const QColor kScrollerFace(0xF0, 0xF0, 0xF0);
const QColor kThumbFace(0xC8, 0xC8, 0xC8);
const QColor kChevron(0x40, 0x40, 0x40);
constexpr int kDropMarkerLength = 15;
constexpr int kDropMarkerWidth = 3;

// Only Shift and Ctrl reach the logic; any other modifier is dropped.
TTableModifiers Mods(Qt::KeyboardModifiers m) {
  return {m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::ControlModifier)};
}

}  // namespace

// Strong focus lets Up, Down and Ctrl+A reach keyPressEvent. Mouse tracking delivers moves with no
// button held, which the cursor-shape switch in mouseMoveEvent needs. Each logic callback is
// relayed to the owner's handler with this widget as sender.
TMyOwnerDrawTable::TMyOwnerDrawTable(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  L().SetOnRedraw([this] { Render(); });
  L().SetOnColMoved([this](int from, int to) {
    if (onColMoved_) onColMoved_(this, from, to);
  });
  L().SetOnColResized([this](int col) {
    if (onColResized_) onColResized_(this, col);
  });
  L().SetOnSelectionChanged([this] {
    if (onSelectionChanged_) onSelectionChanged_(this);
  });
  SetTickSource(std::make_unique<TTimerTickSource>());
  L().SetSize(width(), height());
}

TMyOwnerDrawTable::~TMyOwnerDrawTable() {
  bufPainter_.reset();  // before the image it paints on
}

// Const because the property getters are const, yet a size change here calls SetSize, whose Redraw
// ends in Render. So even a getter can repaint the image.
TOwnerDrawTableLogic& TMyOwnerDrawTable::L() const {
  if (logic_.Width() != width() || logic_.Height() != height()) {
    logic_.SetSize(width(), height());
  }
  return logic_;
}

// The old source is stopped before it is replaced. source must not be null, since SetOnTick is
// called on it unconditionally.
void TMyOwnerDrawTable::SetTickSource(std::unique_ptr<TTickSource> source) {
  if (ticks_) ticks_->Stop();
  ticks_ = std::move(source);
  ticks_->SetOnTick([this] { tick(); });
}

void TMyOwnerDrawTable::SetGridColor(const QColor& c) {
  gridColor_ = c;
  Render();
}

void TMyOwnerDrawTable::SetScrollerBorderColor(const QColor& c) {
  scrollerBorderColor_ = c;
  Render();
}

void TMyOwnerDrawTable::SetColor(const QColor& c) {
  color_ = c;
  Render();
}

// The painter is created once and kept open on image_. Render drops it before image_ is
// reallocated, so it never paints on a discarded image.
QPainter* TMyOwnerDrawTable::BufCanvas() {
  if (image_.isNull()) return nullptr;
  if (!bufPainter_) bufPainter_ = std::make_unique<QPainter>(&image_);
  return bufPainter_.get();
}

// Does nothing between BeginUpdate and EndUpdate; the final EndUpdate redraws and lands here.
// Steps run in order: background, grid, cells, the floating header over the cells, then the scroll
// bar over everything. save/restore returns the shared BufCanvas painter to the state the owner
// left it in.
void TMyOwnerDrawTable::Render() {
  if (L().Updating()) return;
  if (image_.size() != size()) {
    bufPainter_.reset();
    // An empty widget gets a null image, so BufCanvas returns null and paintEvent draws nothing.
    image_ = size().isEmpty() ? QImage() : QImage(size(), QImage::Format_RGB32);
  }
  QPainter* canvas = BufCanvas();
  if (canvas) {
    QPainter& p = *canvas;
    p.save();
    p.fillRect(image_.rect(), color_);
    DrawGrid(p);
    DrawCells(p);
    DrawDraggedHeader(p);
    DrawScrollBar(p);
    p.restore();
  }
  update();
}

// The first column's left border sits at x=0, and each column's right border at left+width−1. With
// widths 50 and 80 the borders fall at 50 and 130, and the cells span 1–49 and 51–129. Vertical
// lines stop before CellsRight, which keeps them out of the scroll bar.
void TMyOwnerDrawTable::DrawGrid(QPainter& p) {
  const int lines = L().LinesShown();
  if (lines == 0) return;
  const int rh = L().UsedRowHeight();
  const int cellsRight = L().CellsRight();
  const int cols = L().VisibleColCount();
  const int gridBottom = Px(std::min<std::int64_t>(L().LineTop(lines) - 1, height() - 1));
  const int rightmost = Px(std::min<std::int64_t>(L().ColLeft(cols) - 1, cellsRight - 1));
  p.setPen(QPen(gridColor_, 0));
  p.drawLine(0, 0, 0, gridBottom);
  std::int64_t left = 1;
  for (int c = 0; c < cols; ++c) {
    const std::int64_t border = left + L().ColWidth(c) - 1;
    if (border >= cellsRight) break;
    // A zero-width column gives border = left−1, so it gets no line and the next column starts at
    // the same x.
    if (border >= left) p.drawLine(Px(border), 1, Px(border), gridBottom);
    left = border + 1;
  }
  for (int line = 0; line < lines; ++line) {
    const std::int64_t bottom = L().LineTop(line) + rh - 1;
    // Stops at the first line whose bottom lies below the widget; a partly shown last line gets no
    // bottom border.
    if (bottom >= height()) break;
    p.drawLine(0, Px(bottom), rightmost, Px(bottom));
  }
}

// The clip keeps the owner's drawing inside the cell, off the grid lines and the neighbouring
// cells. restore undoes any pen or brush the owner set.
void TMyOwnerDrawTable::DrawCell(QPainter& p, const QRect& rect, int row, int col) {
  if (!onCellDraw_ || rect.isEmpty()) return;
  p.save();
  p.setClipRect(rect);
  onCellDraw_(this, &p, rect, row, col);
  p.restore();
}

void TMyOwnerDrawTable::DrawCells(QPainter& p) {
  if (!onCellDraw_) return;
  // Only the visible lines and columns: the cost does not grow with the rows.
  const int lines = L().LinesShown();
  const int cols = L().VisibleColCount();
  const int rh = L().UsedRowHeight();
  const int cellsRight = L().CellsRight();
  for (int line = 0; line < lines; ++line) {
    const std::int64_t row = L().RowOfLine(line);
    if (row >= L().RowCount()) break;
    const int top = Px(L().LineTop(line));
    std::int64_t left = 1;
    for (int c = 0; c < cols; ++c) {
      const int w = L().ColWidth(c);
      // The cell excludes its right grid line (w−1). The last visible column is cut at CellsRight
      // so the owner cannot draw under the scroll bar.
      const int cellW = Px(std::min<std::int64_t>(w - 1, cellsRight - left));
      DrawCell(p, QRect(Px(left), top, cellW, std::max(rh - 1, 0)), static_cast<int>(row), c);
      left += w;
    }
  }
}

// The grabbed header floats at the pointer minus the grab offset, so the spot first pressed stays
// under the pointer. A column starting at x=51 grabbed at x=63 has offset 12; with the pointer at
// 200 it draws from 188. It is filled, framed, then drawn by the owner as row 0.
void TMyOwnerDrawTable::DrawDraggedHeader(QPainter& p) {
  if (L().MouseAction() != mbColheaderMove) return;
  const int col = L().ActionColumn();
  const int rh = L().UsedRowHeight();
  const QRect rect(L().DragX() - L().DragGrabOffset(), 1, L().ColWidth(col) - 1, rh - 1);
  p.save();
  p.fillRect(rect, color_);
  p.setPen(QPen(gridColor_, 0));
  p.drawRect(rect.adjusted(-1, -1, 0, 0));
  p.restore();
  DrawCell(p, rect, 0, col);
}

void TMyOwnerDrawTable::DrawScrollBar(QPainter& p) {
  if (!L().ScrollBarShown()) return;
  const int sw = L().ScrollerWidth();
  if (sw < 1) return;
  const int h = height();
  const int x0 = width() - sw;
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  const QPen border(scrollerBorderColor_, 0);
  p.setPen(border);
  p.setBrush(kScrollerFace);
  p.drawRect(x0, 0, sw - 1, h - 1);
  // The end squares with their chevrons.
  p.drawRect(x0, 0, sw - 1, sw - 1);
  p.drawRect(x0, h - sw, sw - 1, sw - 1);
  // With sw=16, cx is x0+8 and arm is 4, so the top chevron runs (cx−4,10)→(cx,6)→(cx+4,10) and
  // points up. The bottom one is its mirror.
  const int cx = x0 + sw / 2;
  const int arm = std::max(sw / 4, 1);
  p.setPen(QPen(kChevron, 2));
  p.drawPolyline(QPolygon({QPoint(cx - arm, sw / 2 + arm / 2), QPoint(cx, sw / 2 - arm / 2),
                           QPoint(cx + arm, sw / 2 + arm / 2)}));
  const int by = h - sw + sw / 2;
  p.drawPolyline(QPolygon(
      {QPoint(cx - arm, by - arm / 2), QPoint(cx, by + arm / 2), QPoint(cx + arm, by - arm / 2)}));
  if (L().ThumbDraggable()) {
    p.setPen(border);
    p.setBrush(kThumbFace);
    // The thumb is inset 2 px from the sides and 1 px from its top; its position and height come
    // from the logic's Recompute.
    p.drawRect(x0 + 2, L().ThumbTop() + 1, sw - 5, L().ThumbHeight() - 3);
  }
  p.restore();
}

// The drop marker is drawn straight onto the widget, not into the image, so BufImage never
// contains it.
void TMyOwnerDrawTable::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (image_.isNull()) return;
  p.drawImage(0, 0, image_);
  const int x = L().DropMarkerX();
  if (x < 0) return;
  // The drop marker: an arrow pointing up at the header's bottom edge,
  // inverted against the picture so that it shows on any colour.
  const int rh = L().UsedRowHeight();
  QPainterPath arrow;
  arrow.moveTo(x, rh + kDropMarkerLength);
  arrow.lineTo(x, rh);
  arrow.moveTo(x - 4, rh + 4);
  arrow.lineTo(x, rh);
  arrow.lineTo(x + 4, rh + 4);
  // The raster op inverts the pixels under the pen, so the pen's colour has no effect.
  p.setCompositionMode(QPainter::RasterOp_NotDestination);
  p.setPen(QPen(Qt::black, kDropMarkerWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
  p.drawPath(arrow);
}

void TMyOwnerDrawTable::resizeEvent(QResizeEvent*) {
  L().SetSize(width(), height());
}

// Keeps the timer running exactly while the logic reports a repeat. Starting it again after every
// tick picks up the interval RepeatTick has just shortened.
void TMyOwnerDrawTable::FollowRepeat() {
  if (L().RepeatActive()) {
    ticks_->Start(L().RepeatInterval());
  } else {
    ticks_->Stop();
  }
}

void TMyOwnerDrawTable::tick() {
  L().RepeatTick();
  FollowRepeat();
}

// Any button other than left or right counts as Middle, which the logic passes through untouched.
// Only a left press takes focus or can start a repeat. The owner sees the press only when the
// logic did not consume it.
void TMyOwnerDrawTable::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  TTableButton button = TTableButton::Middle;
  if (event->button() == Qt::LeftButton) {
    button = TTableButton::Left;
    setFocus(Qt::MouseFocusReason);
  } else if (event->button() == Qt::RightButton) {
    button = TTableButton::Right;
  }
  const bool forward = L().MouseDown(button, pos.x(), pos.y(), Mods(event->modifiers()));
  if (button == TTableButton::Left) FollowRepeat();
  if (forward && onMouseDown_) onMouseDown_(this, event);
}

bool TMyOwnerDrawTable::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::UngrabMouse:
    case QEvent::Hide:
    case QEvent::WindowDeactivate:
      // The release of a held button will not come: no repeat runs on.
      if (L().CancelAction()) FollowRepeat();
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

// A held action whose button is no longer down lost its release elsewhere, so it is cancelled. The
// cursor shape changes only with no button held, which keeps it steady during a drag.
void TMyOwnerDrawTable::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  const Qt::MouseButtons held = event->buttons();
  const TMouseBtnPE action = L().MouseAction();
  const bool leftAction = action != mbNone && action != mbsetselectionstorows;
  if ((leftAction && !held.testFlag(Qt::LeftButton)) ||
      (action == mbsetselectionstorows && !held.testFlag(Qt::RightButton))) {
    // A release that went elsewhere ends the action.
    L().CancelAction();
    FollowRepeat();
  }
  if (held == Qt::NoButton) {
    switch (L().CursorAt(pos.x(), pos.y())) {
      case TTableCursor::SizeColumn:
        setCursor(Qt::SizeHorCursor);
        break;
      case TTableCursor::MoveColumn:
        setCursor(Qt::SizeAllCursor);
        break;
      case TTableCursor::Normal:
        unsetCursor();
        break;
    }
  }
  const bool forward = L().MouseMove(pos.x(), pos.y(), held.testFlag(Qt::LeftButton),
                                     held.testFlag(Qt::RightButton));
  if (L().MouseAction() == mbColheaderMove) update();  // the drop marker
  if (forward && onMouseMove_) onMouseMove_(this, event);
}

void TMyOwnerDrawTable::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  TTableButton button = TTableButton::Middle;
  if (event->button() == Qt::LeftButton) button = TTableButton::Left;
  if (event->button() == Qt::RightButton) button = TTableButton::Right;
  const bool forward = L().MouseUp(button, pos.x(), pos.y());
  FollowRepeat();
  update();
  if (forward && onMouseUp_) onMouseUp_(this, event);
}

// One notch is 120. Three events of 40 give one notch on the third. A negative total below 120
// stays in the remainder, because integer division truncates toward zero.
void TMyOwnerDrawTable::wheelEvent(QWheelEvent* event) {
  // Whole notches of 120; finer wheels add up until one is complete.
  wheelRemainder_ += event->angleDelta().y();
  const int notches = wheelRemainder_ / 120;
  wheelRemainder_ -= notches * 120;
  if (notches != 0) L().Wheel(notches);
  event->accept();
}

void TMyOwnerDrawTable::keyPressEvent(QKeyEvent* event) {
  TTableKey key = TTableKey::Other;
  if (event->key() == Qt::Key_Up) key = TTableKey::Up;
  if (event->key() == Qt::Key_Down) key = TTableKey::Down;
  if (event->key() == Qt::Key_A) key = TTableKey::A;
  // Plain A or any other key returns false and goes on to QWidget, so the parent's shortcuts still
  // work.
  if (L().KeyDown(key, Mods(event->modifiers()))) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}
