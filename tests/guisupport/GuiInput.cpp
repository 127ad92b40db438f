// SPDX-License-Identifier: GPL-3.0-or-later
#include "guisupport/GuiInput.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

namespace guitest {

namespace {

void SendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
  // The event goes straight to w through sendEvent and skips the window system, so w needs no
  // shown window. `at` serves as both the local and the scene position.
  const QPointF local(at);
  QMouseEvent e(type, local, local, QPointF(w->mapToGlobal(at)), button, buttons, mods);
  QApplication::sendEvent(w, &e);
}

// A point i/steps of the way along, divided after multiplying. From (0, 0) to (40, 80) with steps
// 4 and i 1, this is (40, 80) / 4 = (10, 20).
QPoint Between(QPoint from, QPoint to, int i, int steps) {
  return from + (to - from) * i / steps;
}

}  // namespace

void Press(QWidget* w, QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
  // During a press, the pressed button is also among the held buttons.
  SendMouse(w, QEvent::MouseButtonPress, at, button, button, mods);
}

void Move(QWidget* w, QPoint to, Qt::MouseButtons held, Qt::KeyboardModifiers mods) {
  // A move has no button of its own, only the held ones.
  SendMouse(w, QEvent::MouseMove, to, Qt::NoButton, held, mods);
}

void Release(QWidget* w, QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
  // After a release, no button is held any more.
  SendMouse(w, QEvent::MouseButtonRelease, at, button, Qt::NoButton, mods);
}

void Click(QWidget* w, QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
  Press(w, at, button, mods);
  Release(w, at, button, mods);
}

void Drag(QWidget* w, QPoint from, QPoint to, Qt::MouseButton button, Qt::KeyboardModifiers mods,
          int steps) {
  // Fewer than one step would divide by zero in Between, so it becomes one move.
  if (steps < 1) steps = 1;
  Press(w, from, button, mods);
  // The last move, with i equal to steps, lands exactly on `to`, so the release happens where the
  // last move ended.
  for (int i = 1; i <= steps; ++i) Move(w, Between(from, to, i, steps), button, mods);
  Release(w, to, button, mods);
}

void Wheel(QWidget* w, QPoint at, int notches, Qt::KeyboardModifiers mods) {
  const QPointF local(at);
  // Each notch is 120 units of vertical angle delta; no pixel delta is given and the direction is
  // not inverted.
  QWheelEvent e(local, QPointF(w->mapToGlobal(at)), QPoint(), QPoint(0, 120 * notches),
                Qt::NoButton, mods, Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &e);
}

void Key(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods) {
  QTest::keyClick(w, key, mods);
}

QPointingDevice* TouchScreen() {
  // A function-local static, made on the first call and shared by every touch helper afterwards.
  static QPointingDevice* device = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
  return device;
}

void TouchTap(QWidget* w, QPoint at) {
  // Touch point 0 each time. Each touchEvent sequence is sent when it ends with its statement, so
  // press and release arrive as separate events.
  QTest::touchEvent(w, TouchScreen()).press(0, at, w);
  QTest::touchEvent(w, TouchScreen()).release(0, at, w);
}

void TouchDrag(QWidget* w, QPoint from, QPoint to, int steps) {
  // Same clamp as in Drag, for the same division.
  if (steps < 1) steps = 1;
  QTest::touchEvent(w, TouchScreen()).press(0, from, w);
  for (int i = 1; i <= steps; ++i)
    QTest::touchEvent(w, TouchScreen()).move(0, Between(from, to, i, steps), w);
  QTest::touchEvent(w, TouchScreen()).release(0, to, w);
}

}  // namespace guitest
