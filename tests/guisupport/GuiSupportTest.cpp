// SPDX-License-Identifier: GPL-3.0-or-later
// The GUI test harness on real widgets: the surroundings ctest sets up and
// the helpers every GUI test uses.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <vector>

#include "guisupport/FontCheck.h"
#include "guisupport/GuiGrab.h"
#include "guisupport/GuiInput.h"
#include "guisupport/ManualTickSource.h"
#include "guisupport/ScopedDecimalSeparator.h"
#include "guisupport/WaitUntil.h"

namespace {

// Records what reaches it and paints its left half red, its right half blue.
class TRecorder : public QWidget {
 public:
  // One mouse event as the widget received it.
  struct Seen {
    QEvent::Type type;
    QPoint pos;
    Qt::MouseButton button;
    Qt::MouseButtons buttons;
    Qt::KeyboardModifiers mods;
    // True when Qt made the mouse event from another input, such as touch.
    bool synthesized;
  };
  std::vector<Seen> mouse;
  std::vector<int> wheel;
  std::vector<int> keys;

  // The 200 x 100 size sets what Grab returns and puts the colour split at x = 100.
  TRecorder() { resize(200, 100); }

 protected:
  void Record(QMouseEvent* e) {
    mouse.push_back({e->type(), e->position().toPoint(), e->button(), e->buttons(), e->modifiers(),
                     e->source() == Qt::MouseEventSynthesizedByQt});
  }
  void mousePressEvent(QMouseEvent* e) override { Record(e); }
  void mouseMoveEvent(QMouseEvent* e) override { Record(e); }
  void mouseReleaseEvent(QMouseEvent* e) override { Record(e); }
  void wheelEvent(QWheelEvent* e) override { wheel.push_back(e->angleDelta().y()); }
  void keyPressEvent(QKeyEvent* e) override { keys.push_back(e->key()); }
  // The right half has width() - width() / 2 columns, so an odd width leaves no gap. For example,
  // 201 splits into 100 red and 101 blue.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(0, 0, width() / 2, height(), Qt::red);
    p.fillRect(width() / 2, 0, width() - width() / 2, height(), Qt::blue);
  }
};

// Checks the surroundings ctest sets up: the pinned fonts and a 1024 x 768 screen at 96 dpi with
// pixel ratio 1.
TEST(GuiSupport, RunsInThePinnedSurroundings) {
  EXPECT_EQ(guitest::PinnedFontsProblem(), "");
  EXPECT_EQ(QFontInfo(QApplication::font()).family(), "DejaVu Sans");
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->geometry(), QRect(0, 0, 1024, 768));
  EXPECT_EQ(screen->logicalDotsPerInch(), 96);
  EXPECT_EQ(screen->devicePixelRatio(), 1);
}

TEST(GuiSupport, MouseHelpersCarryButtonsAndModifiers) {
  TRecorder w;
  guitest::Click(&w, {10, 20}, Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier);
  guitest::Drag(&w, {0, 0}, {40, 80}, Qt::RightButton, Qt::NoModifier, 4);
  // Two events from the click, then the drag: press, 4 moves and release, which makes 6.
  ASSERT_EQ(w.mouse.size(), 2u + 6u);
  EXPECT_EQ(w.mouse[0].type, QEvent::MouseButtonPress);
  EXPECT_EQ(w.mouse[0].mods, Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_EQ(w.mouse[1].type, QEvent::MouseButtonRelease);
  EXPECT_EQ(w.mouse[2].button, Qt::RightButton);
  EXPECT_EQ(w.mouse[3].type, QEvent::MouseMove);
  EXPECT_EQ(w.mouse[3].buttons, Qt::RightButton);
  // The first of the 4 moves is a quarter of the way: (40, 80) / 4 = (10, 20).
  EXPECT_EQ(w.mouse[3].pos, QPoint(10, 20));
  EXPECT_EQ(w.mouse[6].pos, QPoint(40, 80));
  EXPECT_EQ(w.mouse[7].type, QEvent::MouseButtonRelease);
  EXPECT_EQ(w.mouse[7].buttons, Qt::NoButton);
}

TEST(GuiSupport, WheelNotchesAndKeys) {
  TRecorder w;
  guitest::Wheel(&w, {5, 5}, 2);
  guitest::Wheel(&w, {5, 5}, -1);
  // Two notches give 2 x 120 = 240; one notch back gives -120.
  EXPECT_EQ(w.wheel, (std::vector<int>{240, -120}));
  guitest::Key(&w, Qt::Key_Down);
  EXPECT_EQ(w.keys, std::vector<int>{Qt::Key_Down});
}

TEST(GuiSupport, TouchArrivesAsSynthesizedMouse) {
  TRecorder w;
  // Touch goes through the window system, so the window must be shown and exposed before any tap.
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  guitest::TouchTap(&w, {30, 40});
  guitest::TouchDrag(&w, {100, 50}, {160, 20}, 3);
  // Only a lower bound is checked, because Qt may synthesize extra moves. Tap press and release
  // plus drag press, 3 moves and release make 7. Only the ends are checked.
  ASSERT_GE(w.mouse.size(), 2u + 5u);
  EXPECT_EQ(w.mouse.front().type, QEvent::MouseButtonPress);
  EXPECT_EQ(w.mouse.front().pos, QPoint(30, 40));
  EXPECT_TRUE(w.mouse.front().synthesized);
  EXPECT_EQ(w.mouse.back().type, QEvent::MouseButtonRelease);
  EXPECT_EQ(w.mouse.back().pos, QPoint(160, 20));
}

TEST(GuiSupport, GrabAndPixelChecks) {
  TRecorder w;
  const QImage img = guitest::Grab(&w);
  ASSERT_EQ(img.size(), QSize(200, 100));
  EXPECT_EQ(guitest::ColorAt(img, 10, 10), QColor(Qt::red));
  EXPECT_EQ(guitest::ColorAt(img, 150, 10), QColor(Qt::blue));
  EXPECT_FALSE(guitest::ColorAt(img, 500, 10).isValid());
  // The top row has 200 pixels, and its left half of 100 is red.
  EXPECT_EQ(guitest::CountColor(img, QRect(0, 0, 200, 1), Qt::red), 100);
  EXPECT_FALSE(guitest::IsFlat(img));
  // The left 100 x 100 block is all red.
  EXPECT_TRUE(guitest::IsFlat(img.copy(0, 0, 100, 100)));
}

TEST(GuiSupport, WaitUntilRunsTheEventLoop) {
  bool fired = false;
  // A zero-delay timer fires only when the event loop runs, so this passes only if WaitUntil
  // processes events.
  QTimer::singleShot(0, [&] { fired = true; });
  EXPECT_TRUE(guitest::WaitUntil([&] { return fired; }));
  // A predicate that never holds returns false once the 20 ms bound has passed.
  EXPECT_FALSE(guitest::WaitUntil([] { return false; }, std::chrono::milliseconds(20)));
}

TEST(GuiSupport, ManualTicksOnlyWhileStarted) {
  guitest::TManualTickSource ticks;
  int n = 0;
  // The callback stops the source on the third tick. After that Fire refuses, so
  // FireWhileActive(100) ends at 3.
  ticks.SetOnTick([&] {
    if (++n == 3) ticks.Stop();
  });
  // Before Start, nothing ticks.
  EXPECT_FALSE(ticks.Fire());
  ticks.Start(20);
  EXPECT_EQ(ticks.Interval(), 20);
  EXPECT_EQ(ticks.FireWhileActive(100), 3);
  EXPECT_EQ(n, 3);
  EXPECT_FALSE(ticks.Active());
}

TEST(GuiSupport, ScopedDecimalSeparator) {
  // Compared after the scope, to show the destructor brings the earlier default back.
  const QString before = QLocale().decimalPoint();
  {
    guitest::TScopedDecimalSeparator comma(QLatin1Char(','));
    EXPECT_EQ(QLocale().decimalPoint(), ",");
    EXPECT_EQ(QLocale().toString(1.5, 'f', 1), "1,5");
  }
  EXPECT_EQ(QLocale().decimalPoint(), before);
  {
    guitest::TScopedDecimalSeparator point(QLatin1Char('.'));
    EXPECT_EQ(QLocale().decimalPoint(), ".");
  }
}

}  // namespace
