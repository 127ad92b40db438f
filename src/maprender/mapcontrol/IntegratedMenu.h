// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The menu the map control draws inside the map: a button in a corner and,
// once pressed, the host's QMenu as translucent rows, each submenu opening
// beside its item. The items are the host's QActions; triggering one runs
// the host's own action (a checkable one toggles).
//
// A level with more rows than fit (at most 32 and the control's height)
// scrolls: its first and last rows become arrows, and the mouse wheel over
// the menu moves it as well. Used on the user interface thread only.

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QRect>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QPainter;

// Rows one opened level shows at most.
inline constexpr int kMaxMenuRows = 32;

struct TIOpenedMenuItem {
  QAction* Item = nullptr;  // null for the scroll arrows
  int Scroll = 0;           // -1 up arrow, +1 down arrow, 0 an item
  QRect Rect;
  int ShiftTextLeft = 0;  // 10 when an item of this level is checked
  bool hovered = false;
};

struct TIOpenedMenu {
  QRect ClientRect;
  TIOpenedMenu* OwnerMenu = nullptr;
  std::unique_ptr<TIOpenedMenu> OpenedSubmenu;
  QPointer<QMenu> Menu;
  std::vector<TIOpenedMenuItem> Items;  // the rows shown
  int FirstItem = 0;                    // index of the first action shown
  int ItemCount = 0;                    // actions of this level
};

struct TIntegratedMenuStyle {
  QRgb BackColor = 0x808080;     // used as 0xRRGGBB with the alphas of the drawing
  QRect Button{10, 10, 32, 32};  // left 10, top 10, right 42, bottom 42
  QFont Font;                    // menu text
  QColor FontColor{Qt::lightGray};
  QFont HoverFont;  // the row under the mouse
  QColor HoverFontColor{Qt::white};
};

class TIntegratedMenu {
 public:
  TIntegratedMenu();
  ~TIntegratedMenu();

  TIntegratedMenuStyle Style;

  // The host's menu; closes an opened menu.
  void SetMenu(QMenu* menu);
  QMenu* Menu() const { return menu_; }
  bool IsOpen() const { return root_ != nullptr; }
  // The button, with a zero width or height taken as 24.
  QRect ButtonRect() const;

  // Opens the root menu at the button inside a control of the given size.
  void OpenRoot(QSize control);
  void Close();
  // Updates the hover marks; true when anything changed (a repaint is due).
  bool UpdateHover(QPoint mouse);
  bool ButtonHovered() const { return buttonHovered_; }
  // A click at mouse while open: runs an item, opens a submenu or scrolls
  // (then the menu stays open), otherwise closes it. Returns true when the
  // click hit the menu in any way (the map does not start a drag then).
  bool Click(QPoint mouse, QSize control);
  // The wheel over an opened level scrolls it; true when it did.
  bool Wheel(QPoint mouse, int steps, QSize control);

  void Draw(QPainter& p) const;

  // The opened levels, root first (for tests).
  std::vector<const TIOpenedMenu*> OpenedLevels() const;

 private:
  std::unique_ptr<TIOpenedMenu> OpenLevel(QMenu* menu, TIOpenedMenu* owner, QPoint at,
                                          QSize control, int firstItem);
  void Layout(TIOpenedMenu& m, QPoint at, QSize control);
  void DrawLevel(QPainter& p, const TIOpenedMenu& m) const;
  int RowHeight() const;

  QPointer<QMenu> menu_;
  std::unique_ptr<TIOpenedMenu> root_;
  bool buttonHovered_ = false;
  QPoint lastMouse_{-1, -1};
};

// The QActions a level of the menu shows: visible, not separators.
std::vector<QAction*> MenuItemsOf(QMenu* menu);
