// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>

#include "core/tests/TestSupport.h"
#include "mapcontrol/GUITiledMapRenderer.h"
#include "mapcontrol/IntegratedMenu.h"

namespace {

// Press and release are sent straight to the widget with sendEvent, so the click is fully handled
// before the helper returns.
void Click(QWidget* w, QPoint at) {
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(w->mapToGlobal(at)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(w->mapToGlobal(at)),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

QPoint CentreOf(const TIOpenedMenuItem& item) {
  return item.Rect.center();
}

class IntegratedMenuTest : public ::testing::Test {
 protected:
  // The map is sized 800x600, and its network parameters are put in offline mode.
  void SetUp() override {
    map = std::make_unique<TGUITiledMapRenderer>();
    auto params = std::make_shared<TMapNetworkParams>();
    params->SetOfflineMode(true);
    map->SetNetworkParams(params);
    map->resize(800, 600);
  }
  void AddSources(int n) {
    for (int i = 0; i < n; ++i)
      map->AddTileSrc("Map " + std::to_string(i), {"http://127.0.0.1:9/<Z>/<X>/<Y>.png"}, 18, 256);
  }
  TempStationRoot station;
  QMenu host;
  std::unique_ptr<TGUITiledMapRenderer> map;
};

// The control rewrites the selector caption and gives it a submenu of sources only once it is
// active.
TEST_F(IntegratedMenuTest, TheTilesSelectorIsFoundInASubmenuAndListsTheSources) {
  AddSources(3);
  QAction* follow = host.addAction("Следить за зондом");
  follow->setCheckable(true);
  QMenu* more = host.addMenu("Ещё");
  more->addAction("Something");
  QAction* selector = more->addAction(kTilesSelectorCaption);
  map->SetIntegratedMenu(&host);
  EXPECT_EQ(selector->text(), kTilesSelectorCaption);  // only while active
  map->SetActive(true);
  EXPECT_EQ(selector->text(), QString::fromUtf8("Тип карты"));
  ASSERT_NE(selector->menu(), nullptr);
  const auto items = MenuItemsOf(selector->menu());
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[2]->text(), "Map 2");
  // Source items are not checkable. Triggering one selects that source by its index.
  EXPECT_FALSE(items[2]->isCheckable());
  items[2]->trigger();
  EXPECT_EQ(map->TileSource(), 2);
  // A source added later joins the list.
  AddSources(1);
  EXPECT_EQ(MenuItemsOf(selector->menu()).size(), 4u);
}

TEST_F(IntegratedMenuTest, ClicksOpenRunAndClose) {
  QAction* follow = host.addAction("Следить за зондом");
  follow->setCheckable(true);
  int stationClicks = 0;
  QAction* station = host.addAction("Спозиционироваться на станцию");
  QObject::connect(station, &QAction::triggered, [&] { ++stationClicks; });
  QMenu* sub = host.addMenu("Тип карты");
  sub->addAction("A");
  map->SetIntegratedMenu(&host);
  map->SetActive(true);
  TIntegratedMenu& menu = map->Menu();

  Click(map.get(), menu.ButtonRect().center());
  ASSERT_TRUE(menu.IsOpen());
  EXPECT_FALSE(map->Dragging());  // opening the menu cancels the drag
  auto levels = menu.OpenedLevels();
  // Two actions plus the submenu fit without arrows, giving three rows.
  ASSERT_EQ(levels[0]->Items.size(), 3u);
  // An auto-check item toggles and the menu closes.
  Click(map.get(), CentreOf(levels[0]->Items[0]));
  EXPECT_TRUE(follow->isChecked());
  EXPECT_FALSE(menu.IsOpen());
  // An item with sub-items opens them and the menu stays open.
  Click(map.get(), menu.ButtonRect().center());
  levels = menu.OpenedLevels();
  Click(map.get(), CentreOf(levels[0]->Items[2]));
  levels = menu.OpenedLevels();
  ASSERT_EQ(levels.size(), 2u);
  // The submenu's left edge overlaps the parent row by 14 pixels.
  EXPECT_EQ(levels[1]->ClientRect.left(), levels[0]->Items[2].Rect.right() + 1 - 14);
  // The checked item shifts the text of its level.
  EXPECT_EQ(levels[0]->Items[1].ShiftTextLeft, 10);
  // A click outside every item closes it all.
  Click(map.get(), QPoint(700, 500));
  EXPECT_FALSE(menu.IsOpen());
  // The station action was never triggered, so its count is still zero; the next click on Items[1]
  // runs it once.
  EXPECT_EQ(stationClicks, 0);
  Click(map.get(), menu.ButtonRect().center());
  Click(map.get(), CentreOf(menu.OpenedLevels()[0]->Items[1]));
  EXPECT_EQ(stationClicks, 1);
}

TEST_F(IntegratedMenuTest, AHundredAndOneSourcesScroll) {
  AddSources(101);
  host.addAction(kTilesSelectorCaption);
  map->SetIntegratedMenu(&host);
  map->SetActive(true);
  TIntegratedMenu& menu = map->Menu();
  Click(map.get(), menu.ButtonRect().center());
  // The selector is the root's only action, so Items[0] opens the list of sources.
  Click(map.get(), CentreOf(menu.OpenedLevels()[0]->Items[0]));
  auto levels = menu.OpenedLevels();
  ASSERT_EQ(levels.size(), 2u);
  const TIOpenedMenu* list = levels[1];
  EXPECT_EQ(list->ItemCount, 101);
  ASSERT_LE(list->Items.size(), static_cast<std::size_t>(kMaxMenuRows));
  EXPECT_EQ(list->Items.front().Scroll, -1);
  EXPECT_EQ(list->Items.back().Scroll, +1);
  // A scrolled level must still end inside the 600-pixel-high control.
  EXPECT_LE(list->ClientRect.bottom(), 599);
  // Down arrow until the last source shows, then pick it.
  for (int i = 0; i < 20; ++i) {
    const TIOpenedMenu* l = menu.OpenedLevels()[1];
    // The shown actions are the rows less the two arrows. The loop stops once they reach index
    // 100, with at most 20 clicks.
    if (l->FirstItem + static_cast<int>(l->Items.size()) - 2 >= 101) break;
    Click(map.get(), CentreOf(l->Items.back()));
    ASSERT_TRUE(menu.IsOpen());
  }
  const TIOpenedMenu* l = menu.OpenedLevels()[1];
  // The last row is the down arrow, so the row before it holds the last shown action.
  const TIOpenedMenuItem& last = l->Items[l->Items.size() - 2];
  ASSERT_NE(last.Item, nullptr);
  EXPECT_EQ(last.Item->text(), "Map 100");
  Click(map.get(), CentreOf(last));
  EXPECT_EQ(map->TileSource(), 100);
  EXPECT_FALSE(menu.IsOpen());
}

TEST_F(IntegratedMenuTest, TheMenuKeepsInsideTheControl) {
  // A small control with the button near its bottom-right corner forces both edge corrections in
  // Layout.
  map->resize(200, 120);
  for (int i = 0; i < 10; ++i) host.addAction("Item " + QString::number(i));
  map->Setimenurect(QRect(150, 80, 32, 32));
  map->SetIntegratedMenu(&host);
  map->SetActive(true);
  TIntegratedMenu& menu = map->Menu();
  menu.OpenRoot(map->size());
  const TIOpenedMenu* root = menu.OpenedLevels()[0];
  // Passing the bottom: moved up to end at the button's bottom; passing the
  // right edge: aligned to end at the button's right edge.
  EXPECT_EQ(root->ClientRect.bottom(), menu.ButtonRect().bottom());
  EXPECT_EQ(root->ClientRect.right(), menu.ButtonRect().right());
  // A zero-sized button is taken as 24 x 24.
  map->Setimenurect(QRect(10, 10, 0, 0));
  // ButtonRect replaces the zero width and height with 24, whatever the stored rectangle says.
  EXPECT_EQ(map->Menu().ButtonRect().size(), QSize(24, 24));
}

}  // namespace
