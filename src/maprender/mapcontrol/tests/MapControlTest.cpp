// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include "core/tests/TestSupport.h"
#include "mapcontrol/GUITiledMapRenderer.h"
#include "mapcontrol/MapIcon.h"
#include "mapdraw/tests/MapTestSupport.h"

namespace {

// Input is sent straight to the control (it need not be on the screen).
void SendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
  QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}
void Press(QWidget* w, QPoint at) {
  SendMouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
}
void Move(QWidget* w, QPoint at, Qt::MouseButtons held = Qt::NoButton) {
  SendMouse(w, QEvent::MouseMove, at, Qt::NoButton, held);
}
void Release(QWidget* w, QPoint at) {
  SendMouse(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

// A control on an offline source (nothing leaves the test), centred on
// (50 N, 10 E) at zoom 10, active.
class MapControlTest : public ::testing::Test {
 protected:
  // The fixture puts the offline source at index 0 and shows it. Tests that change the size, zoom
  // or centre tick once before they read results, as the setup does here.
  void SetUp() override {
    map = std::make_unique<TGUITiledMapRenderer>();
    auto params = std::make_shared<TMapNetworkParams>();
    params->SetOfflineMode(true);
    map->SetNetworkParams(params);
    // By NoAnimationAtTheLimits, 18 is the highest level this source allows. 256 is the tile size
    // in pixels.
    map->AddTileSrc("Offline", {"http://127.0.0.1:9/<Z>/<X>/<Y>.png"}, 18, 256);
    map->SetTileSource(0);
    // A 400 x 300 control has its middle at (200, 150), which is where Wheel sends by default and
    // which several tests use as a reference pixel.
    map->resize(400, 300);
    map->SetMapZoom(10);
    map->SetMapCenter(50, 10);
    map->SetActive(true);
    map->tick();
  }
  // Qt counts 120 as one wheel notch, so Wheel(360) is three notches in a single message. The
  // first test shows that this still zooms one level only.
  void Wheel(int delta, QPoint at = {200, 150}) {
    QWheelEvent e(at, map->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(map.get(), &e);
  }
  TempStationRoot station;
  std::unique_ptr<TGUITiledMapRenderer> map;
};

TEST_F(MapControlTest, OneLevelPerWheelMessageAndATwoStepAnimation) {
  // Three notches take the zoom from 10 to just 11.
  Wheel(360);
  EXPECT_EQ(map->MapZoom(), 11);
  EXPECT_TRUE(map->ZoomAnimating());
  Wheel(120);  // ignored while the animation runs
  EXPECT_EQ(map->MapZoom(), 11);
  // Zooming in needs two ticks to finish: the animation is still running after the first tick and
  // is over after the second.
  map->tick();
  EXPECT_TRUE(map->ZoomAnimating());
  map->tick();
  EXPECT_FALSE(map->ZoomAnimating());
  // Zooming out takes one tick.
  Wheel(-120);
  // Zooming out changes the level as soon as the message arrives (11 back to 10), like zooming in
  // does, but its animation ends after one tick.
  EXPECT_EQ(map->MapZoom(), 10);
  map->tick();
  EXPECT_FALSE(map->ZoomAnimating());
  // A double click zooms in one level.
  SendMouse(map.get(), QEvent::MouseButtonDblClick, QPoint(100, 100), Qt::LeftButton,
            Qt::LeftButton);
  // No ticks are needed before the double click, because the zoom-out animation ended at the
  // previous tick.
  EXPECT_EQ(map->MapZoom(), 11);
}

TEST_F(MapControlTest, NoAnimationAtTheLimits) {
  map->SetMapZoom(18);
  map->tick();
  // At 18, the source's maximum, a step up is refused outright and no animation starts. Step 89
  // shows the same at level 1 going down.
  Wheel(120);
  EXPECT_EQ(map->MapZoom(), 18);
  EXPECT_FALSE(map->ZoomAnimating());
  map->SetMapZoom(1);
  map->tick();
  Wheel(-120);
  EXPECT_EQ(map->MapZoom(), 1);
  EXPECT_FALSE(map->ZoomAnimating());
  // A level above the maximum is clamped to 18, not rejected.
  map->SetMapZoom(40);
  EXPECT_EQ(map->MapZoom(), 18);
}

TEST_F(MapControlTest, ZoomingAboutTheMouseKeepsThePointUnderIt) {
  const QPoint at(90, 70);
  // Moving the mouse first gives MapMouseLat and MapMouseLon the geographic point under (90, 70).
  Move(map.get(), at);
  const double lat = map->MapMouseLat(), lon = map->MapMouseLon();
  Wheel(120, at);
  // Three ticks are more than the two a zoom-in animation needs, so the view has settled before
  // the point is projected back.
  map->tick();
  map->tick();
  map->tick();
  const QPoint p = map->ToControl(lat, lon);
  // One pixel of tolerance covers the rounding of the projected point to whole control pixels.
  EXPECT_LE(std::abs(p.x() - at.x()), 1);
  EXPECT_LE(std::abs(p.y() - at.y()), 1);
}

TEST_F(MapControlTest, AFollowedPointEndsTwoPixelsInsideTheMargin) {
  map->SetPointViewMargin(60);
  map->tick();
  // The point 10 pixels from the left edge, on the middle row.
  double lat = 0, lon = 0;
  const QPoint ov = map->Overscan();
  // Renderer pixels include the overscan border, so control pixel (10, 150) is renderer pixel (10
  // + ov.x, 150 + ov.y). The other tests convert the same way.
  map->Renderer().GetLatLonFromPixelXY(10 + ov.x(), 150 + ov.y(), lat, lon);
  map->MoveMapToPointView(lat, lon);
  // Five ticks give the scrolling time to reach its end position.
  for (int i = 0; i < 5; ++i) map->tick();
  // Worked number: a 60-pixel margin plus 2 gives x = 62. The point stops two pixels inside the
  // margin line, not on it.
  EXPECT_EQ(map->ToControl(lat, lon).x(), 62);
  // A point inside the margins moves nothing.
  const double cLat = map->MapCenterLat(), cLon = map->MapCenterLon();
  // The second call comes with the point already inside the margins.
  map->MoveMapToPointView(lat, lon);
  map->tick();
  EXPECT_EQ(map->MapCenterLat(), cLat);
  EXPECT_EQ(map->MapCenterLon(), cLon);
}

TEST_F(MapControlTest, InAControlNarrowerThanTwoMarginsTheFollowedPointIsCentred) {
  // 100 pixels is less than two 60-pixel margins (120), so no position keeps the point inside
  // both.
  map->resize(100, 100);
  map->SetPointViewMargin(60);
  map->tick();
  double lat = 0, lon = 0;
  const QPoint ov = map->Overscan();
  // Control pixel (5, 90) is near the bottom-left corner, outside both the left and bottom
  // margins.
  map->Renderer().GetLatLonFromPixelXY(5 + ov.x(), 90 + ov.y(), lat, lon);
  // 1000 is beyond any longitude, so it marks that no longitude has been read yet.
  double lastLon = 1000;
  for (int i = 0; i < 10; ++i) {
    map->MoveMapToPointView(lat, lon);
    map->tick();
    // The first five ticks may still move the view. From the sixth on, the centre must stay the
    // same from one tick to the next.
    if (i >= 5) {
      // Settled: no swinging from one side to the other.
      if (lastLon != 1000) {
        EXPECT_EQ(map->MapCenterLon(), lastLon);
      }
      lastLon = map->MapCenterLon();
    }
  }
  const QPoint p = map->ToControl(lat, lon);
  // The point ends within 2 pixels across and 3 down of the middle of the 100 x 100 control, (50,
  // 50).
  EXPECT_LE(std::abs(p.x() - 50), 2);
  EXPECT_LE(std::abs(p.y() - 50), 3);
}

TEST_F(MapControlTest, TwoPointsCloserThanThreePixelsAreBothDrawn) {
  const QPoint ov = map->Overscan();
  double lat1 = 0, lon1 = 0, lat2 = 0, lon2 = 0;
  map->Renderer().GetLatLonFromPixelXY(200 + ov.x(), 150 + ov.y(), lat1, lon1);
  // The two points lie two pixels apart on the middle row, at x 200 and x 202.
  map->Renderer().GetLatLonFromPixelXY(202 + ov.x(), 150 + ov.y(), lat2, lon2);
  auto line = map->PolyLine(0);
  line.MakeIndexValid();
  // By the checks below, the first colour is the outline and the second the front line. A row 3
  // pixels off the line is outside the 4-wide stroke but inside the 8-wide one.
  line.DefValues(0xFF003000, 0xFFFF0000, 8.0f, 4.0f);
  line.AddPoint(lat1, lon1, 0, kMapDefaultColor, kMapDefaultColor, kMapDefaultColor, 0, 0);
  line.AddPoint(lat2, lon2, 0, kMapDefaultColor, kMapDefaultColor, kMapDefaultColor, 0, 0);
  map->tick();
  // Masking with 0xFFFFFF drops the alpha byte, so only the RGB value is compared.
  EXPECT_EQ(map->BufCanvas().pixel(201, 150) & 0xFFFFFF, 0xFF0000u);  // the front line
  EXPECT_EQ(map->BufCanvas().pixel(201, 153) & 0xFFFFFF, 0x003000u);  // its outline
  // The second point's control x is 202: it was projected on its own and not merged into the
  // first.
  EXPECT_EQ(line.GetPoint(1).GUICoords.x, 202);
}

TEST_F(MapControlTest, DenseTracksAreThinnedButKeepTheirEnds) {
  auto line = map->PolyLine(0);
  line.MakeIndexValid();
  line.DefValues(0xFF003000, 0xFF50FF45, 4.6f, 2.0f);
  const QPoint ov = map->Overscan();
  // 200 points one pixel apart along a row; a point-specific colour on the
  // second one only, which the thinning skips.
  for (int i = 0; i < 200; ++i) {
    double lat = 0, lon = 0;
    // The points run from x 100 to x 299 on row 100.
    map->Renderer().GetLatLonFromPixelXY(100 + i + ov.x(), 100 + ov.y(), lat, lon);
    line.AddPoint(lat, lon, 0, i == 1 ? 0xFF0000FF : kMapDefaultColor, kMapDefaultColor,
                  kMapDefaultColor, 0, 0);
  }
  map->tick();
  // Thinning only affects what is drawn. The line's stored points are not reduced.
  EXPECT_EQ(line.PointsCount(), 200);  // every point is kept
  // The second point sits at x 101. No blue is drawn there, so the skipped point's own colour
  // never reached the canvas.
  EXPECT_NE(map->BufCanvas().pixel(101, 100) & 0xFFFFFF, 0x0000FFu);
  // Point 199 is at x 299, so x 298 lies in the last segment, and the drawn track therefore
  // reaches the end.
  EXPECT_EQ(map->BufCanvas().pixel(298, 100) & 0xFFFFFF, 0x50FF45u);  // the end is reached
}

TEST_F(MapControlTest, IconsSitOnTheirAnchors) {
  QImage img(20, 30, QImage::Format_ARGB32);
  img.fill(Qt::blue);
  struct Case {
    const char* label;
    TMapIconOffsetType offset;
    bool geographic;
    TPositionValue x, y;
    QRect expected;
  };
  double lat = 0, lon = 0;
  const QPoint ov = map->Overscan();
  map->Renderer().GetLatLonFromPixelXY(100 + ov.x(), 80 + ov.y(), lat, lon);
  // Worked numbers for a 20 x 30 image. Bottom centre at (100, 80) gives x 100 - 10 = 90 and y 80
  // - 30 = 50. Icon centre gives y 80 - 15 = 65. Centre at (40, 50) from the left and top gives
  // (30, 35). From the right and bottom, the anchor is at 400 - 40 = 360 and 300 - 50 = 250, and
  // bottom centre then gives (350, 220).
  const Case cases[] = {
      {"pin at a point", miotBottomCenter, true, {}, {}, QRect(90, 50, 20, 30)},
      {"centred at a point", miotIconCenter, true, {}, {}, QRect(90, 65, 20, 30)},
      {"from the left and top",
       miotIconCenter,
       false,
       {true, 40},
       {true, 50},
       QRect(30, 35, 20, 30)},
      {"from the right and bottom",
       miotBottomCenter,
       false,
       {false, 40},
       {false, 50},
       QRect(350, 220, 20, 30)},
  };
  for (const auto& c : cases) {
    // Creating an icon with the control as its owner puts it in the control's list, at index 0
    // here.
    auto* icon = new TMapIconClass(map.get());
    icon->SetImage(img);
    icon->SetDrawOffset(c.offset);
    if (c.geographic)
      icon->SetLatLon(lat, lon);
    else
      icon->SetScreenPos(c.x, c.y);
    // The tick works out guirect and draws the icon onto BufCanvas.
    map->tick();
    EXPECT_EQ(icon->guirect, c.expected) << c.label;
    // A blue pixel in the middle of the expected rectangle shows that the image was drawn there,
    // not just placed there.
    EXPECT_EQ(map->BufCanvas().pixel(c.expected.center()) & 0xFFFFFF, 0x0000FFu) << c.label;
    delete icon;  // leaves its owner's list
    // After the delete, slot 0 is empty again, so each case starts with no icons.
    EXPECT_EQ(map->IconFromIndex(0), nullptr);
  }
  // An icon whose file cannot be read has no picture and is never drawn.
  TMapIconClass* broken = map->IconAddFromFile("/nonexistent/Station.png");
  EXPECT_TRUE(broken->IsEmptyImage());
  EXPECT_EQ(map->IconIndex(broken), 0);
  EXPECT_EQ(map->IconFromIndex(0), broken);
  EXPECT_EQ(map->IconFromIndex(1), nullptr);
}

TEST_F(MapControlTest, IconsMoveBetweenOwners) {
  TGUITiledMapRenderer other;
  auto* icon = new TMapIconClass(map.get());
  EXPECT_EQ(map->IconIndex(icon), 0);
  // SetOwner takes the icon out of this control's list and puts it in the other control's list.
  icon->SetOwner(&other);
  EXPECT_EQ(map->IconIndex(icon), -1);
  EXPECT_EQ(other.IconIndex(icon), 0);
  // IconAdd takes the icon back from the other control.
  map->IconAdd(icon);
  EXPECT_EQ(map->IconIndex(icon), 0);
  EXPECT_EQ(other.IconIndex(icon), -1);
  map->IconAdd(icon);  // already listed
  // Adding an icon a second time creates no second entry.
  EXPECT_EQ(map->IconFromIndex(1), nullptr);
  map->IconDelete(icon);
  // IconDelete takes the icon out of the list and clears its owner. The test then deletes the
  // object itself.
  EXPECT_EQ(icon->Owner(), nullptr);
  delete icon;
}

TEST_F(MapControlTest, DraggingPansAndTellsTheHost) {
  int moves = 0;
  map->OnMapMoveByUserMouse = [&] { ++moves; };
  const double lon = map->MapCenterLon();
  Press(map.get(), QPoint(200, 150));
  EXPECT_TRUE(map->Dragging());
  Move(map.get(), QPoint(250, 150), Qt::LeftButton);
  Move(map.get(), QPoint(300, 150), Qt::LeftButton);
  Release(map.get(), QPoint(300, 150));
  EXPECT_FALSE(map->Dragging());
  // Each move with the button held calls the host once, giving 2 here. The press and the release
  // add no calls.
  EXPECT_EQ(moves, 2);
  EXPECT_LT(map->MapCenterLon(), lon);  // content right: the centre went west
  Press(map.get(), QPoint(200, 150));
  // mouseCancel ends a drag without any release event.
  map->mouseCancel();
  EXPECT_FALSE(map->Dragging());
}

TEST_F(MapControlTest, ArrowKeysPanOnlyWithTheFocus) {
  // Not focused: the key is forgotten at the next tick.
  QTest::keyPress(map.get(), Qt::Key_Left);
  const double lon = map->MapCenterLon();
  map->tick();
  map->tick();
  EXPECT_EQ(map->MapCenterLon(), lon);

  // Focused: 16 pixels a tick while the key is held; Left shows more of the west.
  map->show();
  map->activateWindow();
  map->setFocus();
  // The window must be active before the control really holds the keyboard focus, so both
  // conditions are asserted before keys are sent.
  ASSERT_TRUE(QTest::qWaitForWindowActive(map.get()));
  ASSERT_TRUE(map->hasFocus());
  QTest::keyPress(map.get(), Qt::Key_Left);
  map->tick();
  const double afterOne = map->MapCenterLon();
  EXPECT_LT(afterOne, lon);
  map->tick();
  // The pan per tick is constant, so after two ticks the total distance is exactly twice the first
  // step.
  EXPECT_NEAR(lon - map->MapCenterLon(), 2 * (lon - afterOne), 1e-9);
  QTest::keyRelease(map.get(), Qt::Key_Left);
  const double released = map->MapCenterLon();
  map->tick();
  // Once the key is released, a further tick moves nothing.
  EXPECT_EQ(map->MapCenterLon(), released);
  // Losing the focus with the key held stops the panning at the next tick.
  QTest::keyPress(map.get(), Qt::Key_Up);
  // The focus is taken away while Up is still held.
  map->clearFocus();
  const double lat = map->MapCenterLat();
  map->tick();
  map->tick();
  EXPECT_EQ(map->MapCenterLat(), lat);
}

TEST_F(MapControlTest, KeypadPlusAndMinusZoomAboutTheCentre) {
  const double lat = map->MapCenterLat(), lon = map->MapCenterLon();
  // The keypad plus changes the level immediately and leaves the centre exactly as it was.
  QTest::keyClick(map.get(), Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_EQ(map->MapZoom(), 11);
  EXPECT_EQ(map->MapCenterLat(), lat);
  EXPECT_EQ(map->MapCenterLon(), lon);
  map->tick();
  // Two ticks let the zoom-in animation finish before the zoom-out key is sent.
  map->tick();
  QTest::keyClick(map.get(), Qt::Key_Minus, Qt::KeypadModifier);
  EXPECT_EQ(map->MapZoom(), 10);
  QTest::keyClick(map.get(), Qt::Key_Plus);  // not the keypad's
  map->tick();
  // After a tick the level is still 10, so the main keyboard's plus did nothing.
  EXPECT_EQ(map->MapZoom(), 10);
}

TEST_F(MapControlTest, GesturesGoToTheDiagnosticCallbackOnly) {
  std::vector<std::string> msgs;
  map->OnDbgMsg = [&](const std::string& m) {
    msgs.push_back(m);
    // The handler throws on purpose. The test carries on after both the touch event and DebgMsg,
    // so neither path lets the exception out of the control.
    throw std::runtime_error("swallowed");
  };
  QPointingDevice* device = QTest::createTouchDevice();
  const QList<QEventPoint> points = {
      QEventPoint(0, QEventPoint::Pressed, QPointF(10, 10), QPointF(10, 10)),
      QEventPoint(1, QEventPoint::Pressed, QPointF(20, 20), QPointF(20, 20))};
  QTouchEvent touch(QEvent::TouchBegin, device, Qt::NoModifier, points);
  QApplication::sendEvent(map.get(), &touch);
  ASSERT_FALSE(msgs.empty());
  // "multi c:2" is the message for two touch points pressed at once.
  EXPECT_EQ(msgs.front(), "multi c:2");
  map->DebgMsg("direct");
  EXPECT_EQ(msgs.back(), "direct");
}

TEST(MapControlSize, AFiftyPixelControlKeepsItsCentreInTheMiddle) {
  TempStationRoot station;
  TGUITiledMapRenderer map;
  auto params = std::make_shared<TMapNetworkParams>();
  params->SetOfflineMode(true);
  map.SetNetworkParams(params);
  map.AddTileSrc("Offline", {"http://127.0.0.1:9/<Z>/<X>/<Y>.png"}, 18, 256);
  map.SetTileSource(0);
  map.resize(50, 50);
  map.SetActive(true);
  map.SetMapCenter(59.9, 30.3);
  map.SetMapZoom(12);
  map.tick();
  // The renderer is 480 pixels wide while the canvas stays 50 x 50. The control shows a crop of a
  // larger picture, and the crop must be centred on the renderer's middle.
  EXPECT_EQ(map.Renderer().Width(), 480);  // the renderer's minimum
  EXPECT_EQ(map.BufCanvas().size(), QSize(50, 50));
  const QPoint c = map.ToControl(59.9, 30.3);
  EXPECT_LE(std::abs(c.x() - 25), 1);
  // The tolerance is 1 pixel across and 2 down from the middle (25, 25).
  EXPECT_LE(std::abs(c.y() - 25), 2);
}

}  // namespace
