// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rules of the owner-drawn table without a window: row and column
// geometry, the vertical scroll bar, the selection, the mouse actions, the
// keys and the press-and-hold repeat of the scroll bar. TMyOwnerDrawTable
// forwards its input here and paints what this class lays out. Coordinates
// are pixels of the control, x to the right and y downwards. Row 0 is the
// header; data rows 1 … RowCount − 1 scroll under it. Not thread-safe.

#include <cstdint>
#include <functional>
#include <vector>

#include "components/RowSelection.h"

// The mouse action in progress.
enum TMouseBtnPE {
  mbNone,
  mbScrollVTop,           // holding the scroll bar above the thumb
  mbScrollerv,            // dragging the thumb
  mbScrollVBottom,        // holding the scroll bar below the thumb
  mbScrollerH,            // not used: columns do not scroll
  mbColheaderMove,        // dragging a column header
  mbColSizening,          // dragging a column border
  mbsetselectionstorows,  // painting a selection with the right button
};

enum class TTableCursor { Normal, SizeColumn, MoveColumn };
enum class TTableButton { Left, Right, Middle };
enum class TTableKey { Up, Down, A, Other };

struct TTableModifiers {
  bool shift = false;
  bool ctrl = false;
};

class TOwnerDrawTableLogic {
 public:
  static constexpr int kDefaultRowCount = 2;
  static constexpr int kDefaultRowHeight = 18;
  static constexpr int kDefaultColCount = 4;
  static constexpr int kDefaultColWidth = 40;
  static constexpr int kDefaultScrollerWidth = 16;
  static constexpr int kMinColWidth = 20;  // sizing stops here
  static constexpr int kBorderGrip = 3;    // pixels either side of a header border
  static constexpr int kMinThumbHeight = 50;
  static constexpr int kFirstRepeatMs = 500;   // press-and-hold: first repeat
  static constexpr int kSlowestRepeatMs = 80;  // … then from here
  static constexpr int kFastestRepeatMs = 30;  // … down to here
  static constexpr int kRepeatSpeedUpMs = 2;   // … shorter by this each time
  static constexpr int kSquareRepeatRows = 1;  // rows per repeat on an end square
  static constexpr int kTrackRepeatRows = 3;   // rows per repeat on the track
  // More columns than this are refused (kept at this many): each costs a
  // width, and no screen shows them.
  static constexpr int kMaxColCount = 65536;

  // Called when the whole picture must be drawn again (not between
  // BeginUpdate and EndUpdate; EndUpdate calls it once).
  void SetOnRedraw(std::function<void()> f) { onRedraw_ = std::move(f); }
  void SetOnColMoved(std::function<void(int from, int to)> f) { onColMoved_ = std::move(f); }
  void SetOnColResized(std::function<void(int col)> f) { onColResized_ = std::move(f); }
  void SetOnSelectionChanged(std::function<void()> f) { onSelectionChanged_ = std::move(f); }

  // Size of the control; negative values count as 0.
  void SetSize(int width, int height);
  int Width() const { return width_; }
  int Height() const { return height_; }

  int RowCount() const { return rowCount_; }
  // Negative counts as 0. Keeps the view at the end when it was there.
  void SetRowCount(int value);
  // Stored as written, without a redraw; every computation takes a value
  // of 0 or less as 1.
  int RowHeight() const { return rowHeight_; }
  void SetRowHeight(int value) { rowHeight_ = value; }
  int UsedRowHeight() const { return rowHeight_ < 1 ? 1 : rowHeight_; }
  int ColCount() const { return static_cast<int>(widths_.size()); }
  // Negative counts as 0; new columns are kDefaultColWidth wide.
  void SetColCount(int value);
  // 0 outside 0 … ColCount − 1.
  int ColWidth(int col) const;
  // Ignored outside the columns; a negative width counts as 0.
  void SetColWidth(int col, int width);
  int ScrollerWidth() const { return scrollerWidth_; }
  void SetScrollerWidth(int value);
  bool MultiSelect() const { return multiSelect_; }
  // Clears the selection.
  void SetMultiSelect(bool value);
  // Rows scrolled by one wheel notch.
  int WheelRowsPerNotch() const { return wheelRows_; }
  void SetWheelRowsPerNotch(int rows) { wheelRows_ = rows < 1 ? 1 : rows; }

  // Selection.
  bool Selected(int row) const;
  void SetSelected(int row, bool value);
  // The first selected row, or -1; writing it selects only that row (-1
  // or a row outside the table clears the selection).
  int SelectedItem() const;
  void SetSelectedItem(int row);
  void SelectAll();
  void UnSelectAll();
  const TRowSelection& Selection() const { return selection_; }
  int LastClickedRow() const { return lastClickedRow_; }

  // Scrolling.
  int ScrollY() const { return scrollY_; }
  int SCrollYMax() const { return scrollYMax_; }
  bool ScrollBarShown() const { return scrollYMax_ >= 1; }
  int ThumbTop() const { return thumbTop_; }
  int ThumbHeight() const { return thumbHeight_; }
  // Whether the thumb can be dragged: the track must be longer than the thumb.
  bool ThumbDraggable() const;
  // Scrolls by delta rows, clamped to 0 … SCrollYMax.
  void ScrollVertocal(std::int64_t delta) { vScrollyDelta(delta); }
  void vScrollyDelta(std::int64_t delta);

  void BeginUpdate() { ++updating_; }
  void EndUpdate();
  bool Updating() const { return updating_ > 0; }

  // Layout of the picture.
  // Lines drawn: min(RowCount, height div RowHeight + 1).
  int LinesShown() const;
  // Row shown on a line: 0 for line 0, line + ScrollY for the others.
  std::int64_t RowOfLine(int line) const { return line == 0 ? 0 : line + std::int64_t{scrollY_}; }
  std::int64_t LineTop(int line) const { return 1 + std::int64_t{line} * UsedRowHeight(); }
  std::int64_t ColLeft(int col) const;
  // Cells end here (exclusive): the scroll bar, when shown, is not theirs.
  int CellsRight() const { return ScrollBarShown() ? width_ - scrollerWidth_ : width_; }
  // Columns that start left of CellsRight.
  int VisibleColCount() const;
  // Data rows wholly or partly shown below the header.
  int DataLinesShown() const;

  // Mouse and keys. Each returns true when the owner's own event handler
  // is to be called.
  bool MouseDown(TTableButton button, int x, int y, TTableModifiers mods);
  bool MouseMove(int x, int y, bool leftHeld, bool rightHeld);
  bool MouseUp(TTableButton button, int x, int y);
  // Ends the action in progress without its events (the mouse was lost:
  // its release will not come); the repeat stops. True when one ended.
  bool CancelAction();
  // Wheel: notches > 0 turns away from the user (scrolls up).
  void Wheel(int notches);
  // True when the key was used.
  bool KeyDown(TTableKey key, TTableModifiers mods);
  // Pointer shape over (x, y) while no button is held.
  TTableCursor CursorAt(int x, int y) const;

  TMouseBtnPE MouseAction() const { return action_; }
  int ActionColumn() const { return actionCol_; }  // column sized or moved
  // While a header is dragged: the pointer's x, the grab offset inside the
  // header and the column under the pointer (-1 outside the columns).
  int DragX() const { return dragX_; }
  int DragGrabOffset() const { return dragGrab_; }
  int DropColumn() const { return ColumnAt(dragX_); }
  // x of the drop marker, or -1 when none is shown (same column, outside).
  int DropMarkerX() const;

  // Press-and-hold repeat: RepeatActive while a scroll bar press is held;
  // RepeatInterval is the wait before the next RepeatTick (500 ms first).
  // RepeatTick scrolls one step and shortens the interval.
  bool RepeatActive() const { return repeatRows_ != 0; }
  int RepeatInterval() const { return repeatInterval_; }
  void RepeatTick();

  // The column whose cells contain x (-1 when none).
  int ColumnAt(int x) const;
  // The data row under y (-1 when none).
  std::int64_t DataRowAt(int y) const;

 private:
  void Recompute();
  void Redraw();
  void SelectionChanged();
  int ThumbTopFor(int scrollY) const;
  int SizingColumnAt(int x, int y) const;
  int MoveColumnAt(int x, int y) const;
  bool OnHeader(int y) const;
  bool LeftDown(int x, int y, TTableModifiers mods);
  void RightDown(int x, int y);
  void PaintSelectionTo(std::int64_t row);
  void StopRepeat() { repeatRows_ = 0; }

  std::function<void()> onRedraw_;
  std::function<void(int, int)> onColMoved_;
  std::function<void(int)> onColResized_;
  std::function<void()> onSelectionChanged_;

  int width_ = 0, height_ = 0;
  int rowCount_ = kDefaultRowCount;
  int rowHeight_ = kDefaultRowHeight;
  std::vector<int> widths_ = std::vector<int>(kDefaultColCount, kDefaultColWidth);
  int scrollerWidth_ = kDefaultScrollerWidth;
  bool multiSelect_ = true;
  int wheelRows_ = 3;
  TRowSelection selection_;
  int lastClickedRow_ = -1;

  int scrollY_ = 0, scrollYMax_ = 0;
  int thumbTop_ = 0, thumbHeight_ = 0;
  int updating_ = 0;

  TMouseBtnPE action_ = mbNone;
  int actionCol_ = -1;
  int dragX_ = 0, dragGrab_ = 0;
  int thumbGrab_ = 0;
  int repeatRows_ = 0;  // signed rows per repeat; 0 when none
  int repeatInterval_ = 0;
};
