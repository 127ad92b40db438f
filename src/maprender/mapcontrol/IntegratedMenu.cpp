// SPDX-License-Identifier: GPL-3.0-or-later
#include "mapcontrol/IntegratedMenu.h"

#include <QAction>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>
#include <algorithm>

namespace {

// Drops any alpha bits already in rgb and applies the given alpha, so a BackColor written as
// 0xRRGGBB and one carrying its own alpha byte draw the same.
QColor WithAlpha(QRgb rgb, int alpha) {
  QColor c = QColor::fromRgb(rgb & 0xFFFFFF);
  c.setAlpha(alpha);
  return c;
}

// Fills r with the translucent colour, then frames it in the same colour at a higher alpha; the
// outline is shrunk by one pixel on the right and bottom so that a one-pixel pen stays inside r.
void FillFramed(QPainter& p, const QRect& r, QRgb base, int fillAlpha, int frameAlpha) {
  p.fillRect(r, WithAlpha(base, fillAlpha));
  p.setPen(WithAlpha(base, frameAlpha));
  p.setBrush(Qt::NoBrush);
  p.drawRect(r.adjusted(0, 0, -1, -1));
}

// One mark string is used twice, for items that hold a submenu (drawn at the right edge) and for
// checked items (drawn at the left edge).
const QString kMark = QString::fromUtf8("\u2022");

}  // namespace

// A null menu gives an empty list. Hidden actions and separators are dropped, so list indices
// count only drawn rows, and FirstItem and ItemCount refer to this list.
std::vector<QAction*> MenuItemsOf(QMenu* menu) {
  std::vector<QAction*> out;
  if (menu == nullptr) return out;
  for (QAction* a : menu->actions())
    if (a->isVisible() && !a->isSeparator()) out.push_back(a);
  return out;
}

// HoverFont starts equal to Font. RowHeight and Layout still measure with both fonts, so a larger
// hover font set later cannot overflow a row.
TIntegratedMenu::TIntegratedMenu() {
  Style.Font = QFont("DejaVu Sans");
  Style.Font.setPointSize(12);
  Style.HoverFont = Style.Font;
}

TIntegratedMenu::~TIntegratedMenu() = default;

void TIntegratedMenu::SetMenu(QMenu* menu) {
  // Closed first, since the opened levels hold actions of the previous menu.
  Close();
  menu_ = menu;
}

QRect TIntegratedMenu::ButtonRect() const {
  QRect r = Style.Button;
  if (r.width() <= 0) r.setWidth(24);
  if (r.height() <= 0) r.setHeight(24);
  return r;
}

void TIntegratedMenu::Close() {
  root_.reset();
}

// The row fits the taller of the two fonts plus 6 pixels and is never under 24; a 15-pixel font
// gives max(24, 21) = 24.
int TIntegratedMenu::RowHeight() const {
  const int text =
      std::max(QFontMetrics(Style.Font).height(), QFontMetrics(Style.HoverFont).height());
  return std::max(24, text + 6);
}

// Computes the level's size and place and rebuilds its rows from the menu's current actions, so a
// clamped FirstItem or a changed action list is picked up on each call.
void TIntegratedMenu::Layout(TIOpenedMenu& m, QPoint at, QSize control) {
  const std::vector<QAction*> actions = MenuItemsOf(m.Menu);
  m.ItemCount = static_cast<int>(actions.size());
  const int rowH = RowHeight();
  const QFontMetrics fm(Style.Font), hfm(Style.HoverFont);
  bool anyChecked = false;
  int width = 24;
  for (QAction* a : actions) {
    anyChecked = anyChecked || a->isChecked();
    const int text = std::max(fm.horizontalAdvance(a->text()), hfm.horizontalAdvance(a->text()));
    // A submenu item reserves 28 pixels beside its text for the right-edge mark, and a plain item
    // reserves 12.
    width = std::max(width, text + (a->menu() != nullptr ? 28 : 12));
  }
  // When any item is checked, every row of the level widens by 10 and shifts its text by 10,
  // leaving room for the check mark.
  if (anyChecked) width += 10;
  const int shift = anyChecked ? 10 : 0;

  // Rows that fit: at most 32, and no more than the control is high.
  const int fitRows = std::max(3, std::min(kMaxMenuRows, control.height() / rowH));
  // A scrolling level gives two of its rows to the arrows. For example, a 600-high control with
  // 24-pixel rows fits 25 rows, so 101 actions show 23 at a time, and FirstItem is clamped to
  // 0..78.
  const bool scrolls = m.ItemCount > fitRows;
  const int shown = scrolls ? fitRows - 2 : m.ItemCount;
  m.FirstItem = scrolls ? std::clamp(m.FirstItem, 0, m.ItemCount - shown) : 0;
  const int rows = scrolls ? fitRows : m.ItemCount;
  const int height = rows * rowH;

  int left = at.x(), top = at.y();
  const bool isRoot = m.OwnerMenu == nullptr;
  const QRect button = ButtonRect();
  // When the level passes the bottom, the root is raised to end at the button's bottom and a
  // submenu to end at the control's bottom. When it passes the right edge, the root ends at the
  // button's right edge and a submenu moves to the left of its anchor. Both are then clamped to
  // zero.
  if (top + height > control.height())
    top = isRoot ? button.bottom() + 1 - height : control.height() - height;
  if (left + width > control.width()) left = isRoot ? button.right() + 1 - width : left - width;
  top = std::max(0, top);
  left = std::max(0, left);
  m.ClientRect = QRect(left, top, width, height);

  m.Items.clear();
  int row = 0;
  // Rows are stacked from the top, and the shift applies to every row of the level, arrows
  // included.
  auto addRow = [&](QAction* a, int scroll) {
    TIOpenedMenuItem it;
    it.Item = a;
    it.Scroll = scroll;
    it.ShiftTextLeft = shift;
    it.Rect = QRect(left, top + row * rowH, width, rowH);
    m.Items.push_back(it);
    ++row;
  };
  if (scrolls) addRow(nullptr, -1);
  for (int i = m.FirstItem; i < m.FirstItem + shown; ++i)
    addRow(actions[static_cast<std::size_t>(i)], 0);
  if (scrolls) addRow(nullptr, +1);
}

std::unique_ptr<TIOpenedMenu> TIntegratedMenu::OpenLevel(QMenu* menu, TIOpenedMenu* owner,
                                                         QPoint at, QSize control, int firstItem) {
  auto m = std::make_unique<TIOpenedMenu>();
  m->Menu = menu;
  m->OwnerMenu = owner;
  m->FirstItem = firstItem;
  Layout(*m, at, control);
  return m;
}

void TIntegratedMenu::OpenRoot(QSize control) {
  if (menu_ == nullptr) return;
  // The hover is refreshed at once, so the new rows show the pointer's current place and the
  // button loses its hover mark now that the menu is open.
  root_ = OpenLevel(menu_, nullptr, ButtonRect().topLeft(), control, 0);
  UpdateHover(lastMouse_);
}

std::vector<const TIOpenedMenu*> TIntegratedMenu::OpenedLevels() const {
  std::vector<const TIOpenedMenu*> out;
  for (const TIOpenedMenu* m = root_.get(); m != nullptr; m = m->OpenedSubmenu.get())
    out.push_back(m);
  return out;
}

bool TIntegratedMenu::UpdateHover(QPoint mouse) {
  lastMouse_ = mouse;
  bool changed = false;
  // The button counts as hovered only while the menu is closed.
  const bool onButton = root_ == nullptr && ButtonRect().contains(mouse);
  if (onButton != buttonHovered_) {
    buttonHovered_ = onButton;
    changed = true;
  }
  std::vector<TIOpenedMenu*> levels;
  for (TIOpenedMenu* m = root_.get(); m != nullptr; m = m->OpenedSubmenu.get()) levels.push_back(m);
  bool found = false;
  // The deepest level first: a submenu lies over its parent.
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
    for (TIOpenedMenuItem& item : (*it)->Items) {
      // Only the first row found under the mouse is marked; every other row in all levels is
      // cleared, so at most one row is hovered.
      const bool h = !found && item.Rect.contains(mouse);
      if (h) found = true;
      if (h != item.hovered) {
        item.hovered = h;
        changed = true;
      }
    }
  }
  return changed;
}

bool TIntegratedMenu::Click(QPoint mouse, QSize control) {
  if (root_ == nullptr) return false;
  // Refreshing the hover first makes the click act on the row under this point, even without a
  // prior mouse move.
  UpdateHover(mouse);
  for (TIOpenedMenu* m = root_.get(); m != nullptr; m = m->OpenedSubmenu.get()) {
    for (const TIOpenedMenuItem& item : m->Items) {
      if (!item.hovered) continue;
      if (item.Scroll != 0) {
        // A page is the shown actions less one (Items also holds two arrows), so one row stays in
        // view. With 25 rows the page is 22. Layout then clamps the new FirstItem.
        const int page = std::max(1, static_cast<int>(m->Items.size()) - 3);
        // The submenu is closed because its place was tied to a row that now moves.
        m->OpenedSubmenu.reset();
        m->FirstItem += item.Scroll * page;
        Layout(*m, m->ClientRect.topLeft(), control);
        UpdateHover(mouse);
        return true;
      }
      QAction* action = item.Item;
      if (QMenu* sub = action->menu(); sub != nullptr) {
        m->OpenedSubmenu =
            OpenLevel(sub, m, QPoint(item.Rect.right() + 1 - 14, item.Rect.top()), control, 0);
        UpdateHover(mouse);
        return true;
      }
      // Closed first: the action may change or replace the menu.
      Close();
      // The QPointer becomes null if the action has been destroyed, and a disabled action is
      // ignored; the click still counts as a hit on the menu.
      QPointer<QAction> guard(action);
      if (guard && guard->isEnabled()) guard->trigger();
      return true;
    }
  }
  // No row was hovered, so a click outside the menu closes every level and is not consumed.
  Close();
  return false;
}

bool TIntegratedMenu::Wheel(QPoint mouse, int steps, QSize control) {
  std::vector<TIOpenedMenu*> levels;
  for (TIOpenedMenu* m = root_.get(); m != nullptr; m = m->OpenedSubmenu.get()) levels.push_back(m);
  // The deepest level is searched first, so the wheel scrolls the level drawn on top.
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
    TIOpenedMenu& m = **it;
    if (!m.ClientRect.contains(mouse)) continue;
    if (m.ItemCount <= static_cast<int>(m.Items.size())) return true;  // nothing to scroll
    // As with the arrows, any submenu is closed and the level is laid out again from its current
    // top-left; Layout clamps FirstItem.
    m.OpenedSubmenu.reset();
    m.FirstItem += steps;
    Layout(m, m.ClientRect.topLeft(), control);
    UpdateHover(mouse);
    return true;
  }
  return false;
}

void TIntegratedMenu::DrawLevel(QPainter& p, const TIOpenedMenu& m) const {
  for (const TIOpenedMenuItem& item : m.Items) {
    // A hovered row is filled more opaquely (0xBB against 0x88) and framed at full alpha.
    FillFramed(p, item.Rect, Style.BackColor, item.hovered ? 0xBB : 0x88,
               item.hovered ? 0xFF : 0xCC);
    p.setFont(item.hovered ? Style.HoverFont : Style.Font);
    p.setPen(item.hovered ? Style.HoverFontColor : Style.FontColor);
    if (item.Scroll != 0) {
      p.drawText(item.Rect, Qt::AlignCenter,
                 QString::fromUtf8(item.Scroll < 0 ? "\u25B2" : "\u25BC"));
      continue;
    }
    // The text starts 6 pixels in, plus the level's check shift; the check mark sits in the 10
    // pixels after that inset.
    const QRect text = item.Rect.adjusted(6 + item.ShiftTextLeft, 0, 0, 0);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, item.Item->text());
    if (item.Item->menu() != nullptr)
      p.drawText(QRect(item.Rect.right() + 1 - 10, item.Rect.top(), 10, item.Rect.height()),
                 Qt::AlignLeft | Qt::AlignVCenter, kMark);
    if (item.Item->isChecked())
      p.drawText(QRect(item.Rect.left() + 6, item.Rect.top(), 10, item.Rect.height()),
                 Qt::AlignLeft | Qt::AlignVCenter, kMark);
  }
}

void TIntegratedMenu::Draw(QPainter& p) const {
  if (menu_ == nullptr) return;
  // While closed, only the button is painted; it is brighter when hovered.
  if (root_ == nullptr) {
    FillFramed(p, ButtonRect(), Style.BackColor, buttonHovered_ ? 0xBB : 0x50,
               buttonHovered_ ? 0xFF : 0x99);
    return;
  }
  // Levels are painted root first, so each submenu is painted over its parent.
  for (const TIOpenedMenu* m = root_.get(); m != nullptr; m = m->OpenedSubmenu.get())
    DrawLevel(p, *m);
}
