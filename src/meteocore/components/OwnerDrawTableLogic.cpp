// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/OwnerDrawTableLogic.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Saturates instead of wrapping: anything above INT_MAX becomes INT_MAX.
int ClampToInt(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

}  // namespace

// Negative sizes count as zero. An unchanged size returns without redrawing, which keeps the size
// check on every L() call cheap.
void TOwnerDrawTableLogic::SetSize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  Redraw();
}

// Whether the view was at the end is decided before the count changes. After the first Recompute
// the maximum may have grown, and the view moves to it. An empty table counts as at the end, so
// filling it shows the last rows. With height 200 and row height 20, going from 30 rows scrolled
// to 20 up to 31 rows moves the view to 21.
void TOwnerDrawTableLogic::SetRowCount(int value) {
  value = std::max(value, 0);
  // A growing table follows its newest row when the view was at the end.
  const bool atEnd = scrollY_ >= scrollYMax_;
  rowCount_ = value;
  selection_.TrimTo(rowCount_);
  if (lastClickedRow_ >= rowCount_) lastClickedRow_ = -1;
  Recompute();
  if (atEnd) {
    scrollY_ = scrollYMax_;
    Recompute();
  }
  Redraw();
}

void TOwnerDrawTableLogic::SetColCount(int value) {
  value = std::clamp(value, 0, kMaxColCount);
  widths_.resize(static_cast<std::size_t>(value), kDefaultColWidth);
  // Dragging or sizing a column that no longer exists is abandoned.
  if (actionCol_ >= value && (action_ == mbColheaderMove || action_ == mbColSizening)) {
    action_ = mbNone;
    actionCol_ = -1;
  }
  Redraw();
}

int TOwnerDrawTableLogic::ColWidth(int col) const {
  if (col < 0 || col >= ColCount()) return 0;
  return widths_[static_cast<std::size_t>(col)];
}

void TOwnerDrawTableLogic::SetColWidth(int col, int width) {
  if (col < 0 || col >= ColCount()) return;
  widths_[static_cast<std::size_t>(col)] = std::max(width, 0);
  Redraw();
}

void TOwnerDrawTableLogic::SetScrollerWidth(int value) {
  scrollerWidth_ = std::max(value, 0);
  Redraw();
}

// Changing the mode drops the whole selection.
void TOwnerDrawTableLogic::SetMultiSelect(bool value) {
  multiSelect_ = value;
  selection_.Clear();
  Redraw();
}

bool TOwnerDrawTableLogic::Selected(int row) const {
  return selection_.Contains(row);
}

void TOwnerDrawTableLogic::SetSelected(int row, bool value) {
  if (row < 0 || row >= rowCount_) return;
  if (selection_.Set(row, row, value)) Redraw();
}

int TOwnerDrawTableLogic::SelectedItem() const {
  return static_cast<int>(selection_.First());
}

void TOwnerDrawTableLogic::SetSelectedItem(int row) {
  selection_.Clear();
  if (row >= 0 && row < rowCount_) {
    selection_.Set(row, row, true);
    lastClickedRow_ = row;
  }
  Redraw();
}

void TOwnerDrawTableLogic::SelectAll() {
  // Row 0 is the header and is never selected.
  if (rowCount_ >= 2) selection_.Set(1, rowCount_ - 1, true);
  Redraw();
}

void TOwnerDrawTableLogic::UnSelectAll() {
  selection_.Clear();
  Redraw();
}

// True when the track between the two end squares has room left beside the thumb.
bool TOwnerDrawTableLogic::ThumbDraggable() const {
  return ScrollBarShown() &&
         std::int64_t{height_} - 2 * std::int64_t{scrollerWidth_} - thumbHeight_ > 0;
}

// Maps scrollY linearly onto the track. With height 200, sw 16 and thumb 88, the span is 80; with
// max 5 and scrollY 2 the top is 16+32=48.
int TOwnerDrawTableLogic::ThumbTopFor(int scrollY) const {
  const std::int64_t span = std::int64_t{height_} - 2 * std::int64_t{scrollerWidth_} - thumbHeight_;
  if (span <= 0 || scrollYMax_ < 1) return scrollerWidth_;
  const std::int64_t top =
      std::llround(static_cast<double>(span) * scrollY / scrollYMax_) + scrollerWidth_;
  return ClampToInt(std::clamp<std::int64_t>(top, scrollerWidth_, scrollerWidth_ + span));
}

void TOwnerDrawTableLogic::Recompute() {
  const std::int64_t rh = UsedRowHeight();
  // Example: 30 rows, height 200 and row height 20 give a maximum of 20.
  scrollYMax_ = ClampToInt(std::max<std::int64_t>(0, rowCount_ - height_ / rh));
  scrollY_ = std::clamp(scrollY_, 0, scrollYMax_);
  if (scrollYMax_ < 1) {
    thumbHeight_ = 0;
    thumbTop_ = scrollerWidth_;
    return;
  }
  // The thumb shrinks by one scroller width for each scrollable row, down to kMinThumbHeight. With
  // height 200, sw 16 and max 5 it is 200−7×16 = 88.
  thumbHeight_ = ClampToInt(std::max<std::int64_t>(
      kMinThumbHeight, std::int64_t{height_} - (std::int64_t{scrollYMax_} + 2) * scrollerWidth_));
  // During a thumb drag the thumb stays where the pointer put it, rather than snapping to the row
  // shown.
  if (action_ == mbScrollerv && ThumbDraggable()) {
    // The thumb follows the pointer while it is dragged.
    thumbTop_ = std::clamp(thumbTop_, scrollerWidth_, height_ - scrollerWidth_ - thumbHeight_);
  } else {
    thumbTop_ = ThumbTopFor(scrollY_);
  }
}

// Geometry is recomputed even inside an update, so the queries stay current; only the owner's
// redraw is deferred.
void TOwnerDrawTableLogic::Redraw() {
  Recompute();
  if (updating_ > 0) {
    return;
  }
  if (onRedraw_) onRedraw_();
}

// Updates nest as a counter, and an EndUpdate without a matching BeginUpdate is ignored. The last
// EndUpdate redraws once.
void TOwnerDrawTableLogic::EndUpdate() {
  if (updating_ == 0) return;
  if (--updating_ > 0) return;
  Redraw();
}

void TOwnerDrawTableLogic::vScrollyDelta(std::int64_t delta) {
  // Large deltas go to the top or the end without overflowing.
  delta = std::clamp<std::int64_t>(delta, -std::int64_t{1} << 40, std::int64_t{1} << 40);
  const int target = ClampToInt(std::clamp<std::int64_t>(scrollY_ + delta, 0, scrollYMax_));
  if (target == scrollY_) return;
  scrollY_ = target;
  thumbTop_ = ThumbTopFor(scrollY_);
  Redraw();
}

int TOwnerDrawTableLogic::LinesShown() const {
  // The header line plus height/rowheight lines, capped at the row count.
  return ClampToInt(std::min<std::int64_t>(rowCount_, height_ / UsedRowHeight() + 1));
}

int TOwnerDrawTableLogic::DataLinesShown() const {
  return std::max(0, LinesShown() - 1);
}

// Starts at 1 because x=0 is the left grid line. col is clamped, so ColLeft(ColCount()) lies just
// past the last border. With widths 50 and 80 it gives ColLeft(1)=51 and ColLeft(2)=131.
std::int64_t TOwnerDrawTableLogic::ColLeft(int col) const {
  std::int64_t x = 1;
  const int n = std::clamp(col, 0, ColCount());
  for (int c = 0; c < n; ++c) x += widths_[static_cast<std::size_t>(c)];
  return x;
}

// A column that starts left of CellsRight counts as visible even when the scroll bar covers part
// of it.
int TOwnerDrawTableLogic::VisibleColCount() const {
  std::int64_t x = 1;
  const int right = CellsRight();
  int n = 0;
  for (int w : widths_) {
    if (x >= right) break;
    ++n;
    x += w;
  }
  return n;
}

// A column owns its right border pixel. With widths 50 and 80, x=50 is column 0 and x=51 is column
// 1.
int TOwnerDrawTableLogic::ColumnAt(int x) const {
  if (x < 1 || x >= CellsRight()) return -1;
  std::int64_t left = 1;
  for (int c = 0; c < ColCount(); ++c) {
    const std::int64_t right = left + widths_[static_cast<std::size_t>(c)];
    if (x < right) return c;
    left = right;
    if (left >= CellsRight()) break;
  }
  return -1;
}

std::int64_t TOwnerDrawTableLogic::DataRowAt(int y) const {
  if (y < 1) return -1;
  const std::int64_t line = (std::int64_t{y} - 1) / UsedRowHeight();
  if (line < 1 || line >= LinesShown()) return -1;
  const std::int64_t row = line + scrollY_;
  return row < rowCount_ ? row : -1;
}

bool TOwnerDrawTableLogic::OnHeader(int y) const {
  // Includes y equal to the row height, the header's bottom grid line.
  return rowCount_ >= 1 && y >= 0 && y <= UsedRowHeight();
}

int TOwnerDrawTableLogic::SizingColumnAt(int x, int y) const {
  if (!OnHeader(y) || x < 0 || x >= CellsRight()) return -1;
  int best = -1;
  std::int64_t bestDistance = kBorderGrip + 1;
  std::int64_t left = 1;
  const int shown = VisibleColCount();
  for (int c = 0; c < shown; ++c) {
    const std::int64_t border = left + widths_[static_cast<std::size_t>(c)] - 1;
    const std::int64_t d = std::llabs(x - border);
    // Only a strictly closer border replaces the best one, so on a tie the left column wins.
    if (d < bestDistance) {
      best = c;
      bestDistance = d;
    }
    left = border + 1;
  }
  return best;
}

int TOwnerDrawTableLogic::MoveColumnAt(int x, int y) const {
  if (!OnHeader(y)) return -1;
  const int c = ColumnAt(x);
  if (c < 0) return -1;
  const std::int64_t left = ColLeft(c);
  const std::int64_t border = left + widths_[static_cast<std::size_t>(c)] - 1;
  // Only the inside of a header cell, more than kBorderGrip from both edges, starts a move. The
  // strips nearer the edges stay with sizing.
  return (x - (left - 1) > kBorderGrip && border - x > kBorderGrip) ? c : -1;
}

TTableCursor TOwnerDrawTableLogic::CursorAt(int x, int y) const {
  if (SizingColumnAt(x, y) >= 0) return TTableCursor::SizeColumn;
  if (MoveColumnAt(x, y) >= 0) return TTableCursor::MoveColumn;
  return TTableCursor::Normal;
}

int TOwnerDrawTableLogic::DropMarkerX() const {
  if (action_ != mbColheaderMove) return -1;
  const int to = DropColumn();
  if (to < 0 || to == actionCol_) return -1;
  // Moving left marks the target's left edge; moving right marks its right border.
  if (to < actionCol_) return ClampToInt(ColLeft(to));
  return ClampToInt(ColLeft(to) + ColWidth(to) - 1);
}

void TOwnerDrawTableLogic::SelectionChanged() {
  Redraw();
  if (onSelectionChanged_) onSelectionChanged_();
}

// The result tells the widget whether to pass the press to the owner. A right press always passes.
bool TOwnerDrawTableLogic::MouseDown(TTableButton button, int x, int y, TTableModifiers mods) {
  if (button == TTableButton::Left) return LeftDown(x, y, mods);
  if (button == TTableButton::Right) RightDown(x, y);
  return true;
}

// Tried in this order: scroll bar, sizing grip, move grip, data row. A press while another action
// runs is swallowed.
bool TOwnerDrawTableLogic::LeftDown(int x, int y, TTableModifiers mods) {
  if (action_ != mbNone) return false;
  if (ScrollBarShown() && x >= width_ - scrollerWidth_ && x < width_ && y >= 0 && y < height_) {
    const bool onTopSquare = y < scrollerWidth_;
    const bool onBottomSquare = !onTopSquare && y >= height_ - scrollerWidth_;
    const bool draggable = ThumbDraggable();
    if (!onTopSquare && !onBottomSquare && draggable && y >= thumbTop_ &&
        y < thumbTop_ + thumbHeight_) {
      action_ = mbScrollerv;
      thumbGrab_ = y - thumbTop_;
      return false;
    }
    bool up;
    if (onTopSquare) {
      up = true;
    } else if (onBottomSquare) {
      up = false;
    } else {
      // Without a thumb the upper half of the track scrolls up.
      up = draggable ? y < thumbTop_ : y < height_ / 2;
    }
    action_ = up ? mbScrollVTop : mbScrollVBottom;
    // The first step scrolls one row at once. Each tick then scrolls repeatRows_, with different
    // counts for the squares and the track.
    const int rows = (onTopSquare || onBottomSquare) ? kSquareRepeatRows : kTrackRepeatRows;
    repeatRows_ = up ? -rows : rows;
    repeatInterval_ = kFirstRepeatMs;
    vScrollyDelta(up ? -1 : 1);
    return false;
  }
  int col = SizingColumnAt(x, y);
  if (col >= 0) {
    action_ = mbColSizening;
    actionCol_ = col;
    return false;
  }
  col = MoveColumnAt(x, y);
  if (col >= 0) {
    action_ = mbColheaderMove;
    actionCol_ = col;
    dragX_ = x;
    dragGrab_ = ClampToInt(x - ColLeft(col));
    Redraw();
    return false;
  }
  const std::int64_t row = DataRowAt(y);
  if (row >= 1 && x < CellsRight()) {
    // Shift does not move the anchor, so repeated Shift-clicks all pivot on the same row.
    if (mods.shift && multiSelect_ && lastClickedRow_ >= 1) {
      // The range takes the state of the row clicked last.
      selection_.Set(lastClickedRow_, row, selection_.Contains(lastClickedRow_));
    } else if (mods.ctrl && multiSelect_) {
      selection_.Set(row, row, !selection_.Contains(row));
      lastClickedRow_ = static_cast<int>(row);
    } else {
      selection_.Clear();
      selection_.Set(row, row, true);
      lastClickedRow_ = static_cast<int>(row);
    }
    SelectionChanged();
  }
  return true;
}

// Works only with multi-select. The press toggles the row and starts painting: dragging with the
// right button spreads that state over the rows passed.
void TOwnerDrawTableLogic::RightDown(int x, int y) {
  if (action_ != mbNone || !multiSelect_) return;
  const std::int64_t row = DataRowAt(y);
  if (row < 1 || x >= CellsRight()) return;
  selection_.Set(row, row, !selection_.Contains(row));
  lastClickedRow_ = static_cast<int>(row);
  action_ = mbsetselectionstorows;
  SelectionChanged();
}

// Sets the range from the anchor to the new row to the anchor's state, then moves the anchor to
// the new row. Rows outside the data (−1 or the header) are ignored.
void TOwnerDrawTableLogic::PaintSelectionTo(std::int64_t row) {
  if (row < 1 || lastClickedRow_ < 1) return;
  const bool changed = selection_.Set(lastClickedRow_, row, selection_.Contains(lastClickedRow_));
  lastClickedRow_ = static_cast<int>(row);
  if (changed) SelectionChanged();
}

bool TOwnerDrawTableLogic::MouseMove(int x, int y, bool leftHeld, bool rightHeld) {
  switch (action_) {
    case mbScrollerv: {
      if (!leftHeld || !ThumbDraggable()) return false;
      const int span = height_ - 2 * scrollerWidth_ - thumbHeight_;
      thumbTop_ = std::clamp(y - thumbGrab_, scrollerWidth_, scrollerWidth_ + span);
      // With span 80, max 5 and thumbTop 56, the ratio is 40/80; 2.5 rounds away from zero to 3.
      const int target = static_cast<int>(
          std::lround(static_cast<double>(thumbTop_ - scrollerWidth_) / span * scrollYMax_));
      if (target != scrollY_) {
        scrollY_ = target;
        Redraw();
      }
      return false;
    }
    case mbColSizening: {
      if (!leftHeld) return false;
      // The column's width follows the pointer and never drops below kMinColWidth.
      const int width = ClampToInt(std::max<std::int64_t>(kMinColWidth, x - ColLeft(actionCol_)));
      if (width != ColWidth(actionCol_)) {
        widths_[static_cast<std::size_t>(actionCol_)] = width;
        Redraw();
      }
      return false;
    }
    case mbColheaderMove:
      if (leftHeld && x != dragX_) {
        dragX_ = x;
        Redraw();
      }
      return false;
    case mbsetselectionstorows:
      if (rightHeld) PaintSelectionTo(DataRowAt(y));
      return false;
    case mbScrollVTop:
    case mbScrollVBottom:
    case mbScrollerH:
      return false;
    case mbNone:
      break;
  }
  // Only moves made with no action running reach the owner.
  return true;
}

bool TOwnerDrawTableLogic::MouseUp(TTableButton button, int x, int /*y*/) {
  if (button == TTableButton::Right) {
    if (action_ != mbsetselectionstorows) return true;
    action_ = mbNone;
    return false;
  }
  if (button != TTableButton::Left) return true;
  const TMouseBtnPE was = action_;
  const int col = actionCol_;
  if (was == mbNone || was == mbsetselectionstorows) return true;
  action_ = mbNone;
  actionCol_ = -1;
  StopRepeat();
  switch (was) {
    case mbColheaderMove: {
      // The owner reorders its columns itself and redraws.
      const int to = ColumnAt(x);
      Redraw();
      if (to >= 0 && to != col && onColMoved_) onColMoved_(col, to);
      break;
    }
    case mbColSizening:
      if (onColResized_) onColResized_(col);
      break;
    case mbScrollerv:
      Redraw();  // the thumb settles on the row shown
      break;
    default:
      break;
  }
  return false;
}

// Returns whether anything was cancelled, so the widget touches the timer only then. No owner
// event fires, and widths already changed by a sizing drag stay as they are.
bool TOwnerDrawTableLogic::CancelAction() {
  if (action_ == mbNone) return false;
  const bool redraw = action_ == mbColheaderMove || action_ == mbScrollerv;
  action_ = mbNone;
  actionCol_ = -1;
  StopRepeat();
  if (redraw) Redraw();  // the dragged header or the thumb settles
  return true;
}

void TOwnerDrawTableLogic::Wheel(int notches) {
  // A positive notch count scrolls toward row 1.
  vScrollyDelta(-std::int64_t{notches} * wheelRows_);
}

bool TOwnerDrawTableLogic::KeyDown(TTableKey key, TTableModifiers mods) {
  if (key == TTableKey::A && mods.ctrl) {
    SelectAll();
    if (onSelectionChanged_) onSelectionChanged_();
    return true;
  }
  if (key != TTableKey::Up && key != TTableKey::Down) return false;
  // With no data rows Up and Down are still consumed.
  if (rowCount_ < 2) return true;
  const std::int64_t current = selection_.First();
  std::int64_t next;
  // With nothing selected either key goes to row 1. Otherwise the row moves by one and stays
  // within the data rows.
  if (current < 1) {
    next = 1;
  } else if (key == TTableKey::Up) {
    next = std::max<std::int64_t>(1, current - 1);
  } else {
    next = std::min<std::int64_t>(rowCount_ - 1, current + 1);
  }
  selection_.Clear();
  selection_.Set(next, next, true);
  lastClickedRow_ = static_cast<int>(next);
  // Bring the row into the lines below the header.
  const std::int64_t lines = std::max<std::int64_t>(1, height_ / UsedRowHeight() - 1);
  std::int64_t top = scrollY_;
  if (next < top + 1) top = next - 1;
  if (next > top + lines) top = next - lines;
  scrollY_ = ClampToInt(std::clamp<std::int64_t>(top, 0, scrollYMax_));
  thumbTop_ = ThumbTopFor(scrollY_);
  SelectionChanged();
  return true;
}

void TOwnerDrawTableLogic::RepeatTick() {
  if (repeatRows_ == 0) return;
  vScrollyDelta(repeatRows_);
  // Each tick shortens the interval by kRepeatSpeedUpMs, within the fastest and slowest bounds, so
  // holding the button speeds the scrolling up.
  repeatInterval_ =
      std::clamp(repeatInterval_ - kRepeatSpeedUpMs, kFastestRepeatMs, kSlowestRepeatMs);
}
