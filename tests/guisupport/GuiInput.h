// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Input for GUI tests: mouse clicks and drags with either button and any
// modifiers, wheel notches, touch taps and drags on a touch screen, keys.
// Mouse, wheel and key events go straight to the widget; touch events go
// through the window system as a touch screen's would, so the widget
// receives what Qt synthesizes from them (its window must be shown).

#include <QPoint>
#include <Qt>

class QPointingDevice;
class QWidget;

namespace guitest {

void Press(QWidget* w, QPoint at, Qt::MouseButton button = Qt::LeftButton,
           Qt::KeyboardModifiers mods = Qt::NoModifier);
// A move with `held` buttons down.
void Move(QWidget* w, QPoint to, Qt::MouseButtons held = Qt::NoButton,
          Qt::KeyboardModifiers mods = Qt::NoModifier);
void Release(QWidget* w, QPoint at, Qt::MouseButton button = Qt::LeftButton,
             Qt::KeyboardModifiers mods = Qt::NoModifier);
void Click(QWidget* w, QPoint at, Qt::MouseButton button = Qt::LeftButton,
           Qt::KeyboardModifiers mods = Qt::NoModifier);
// Press at from, `steps` moves in a straight line to to, release at to.
void Drag(QWidget* w, QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton,
          Qt::KeyboardModifiers mods = Qt::NoModifier, int steps = 4);
// notches > 0 turn the wheel away from the user (120 units each).
void Wheel(QWidget* w, QPoint at, int notches, Qt::KeyboardModifiers mods = Qt::NoModifier);
void Key(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier);

// The test touch screen (made once).
QPointingDevice* TouchScreen();
void TouchTap(QWidget* w, QPoint at);
void TouchDrag(QWidget* w, QPoint from, QPoint to, int steps = 4);

}  // namespace guitest
