// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pictures of the touch controls, drawn by the program itself: the
// seven-segment digit strip (DSEG7 of fonts-dseg), the arrow buttons, the
// N-state lamp and switch strips and the knob's dial and roller. No
// picture of any other product is used.

#include <QColor>
#include <QImage>
#include <QString>

class TControlPictures {
 public:
  // The seven-segment family ("DSEG7 Classic"), loaded from fonts-dseg's
  // folder when the font system does not know it yet.
  static QString DigitFontFamily();

  // Ten cells of cellWidth × cellHeight, 9 at the top down to 0: a lit
  // digit over its unlit "8" on a dark face (TDigitTouchControl.DigitsSet).
  static QImage DigitStrip(int cellWidth, int cellHeight, const QColor& lit = QColor(90, 255, 130),
                           const QColor& face = QColor(14, 22, 16));
  // Two buttons of width × height side by side: "up" on the left, "down"
  // on the right (TDigitTouchControl.ArrowButtons).
  static QImage ArrowButtons(int width, int height);
  // `states` lamps of width × height one above the other: off, then lit
  // green, yellow, red, blue … (TSwitcher.ButtonsImg for indicators).
  static QImage LampStrip(int states, int width, int height);
  // `states` pictures of a slide switch, the knob from the left end (state
  // 1, off) to the right end (TSwitcher.ButtonsImg for buttons).
  static QImage SwitchStrip(int states, int width, int height);
  // The knob's dial with its scale, size × size, transparent outside.
  static QImage KnobBackground(int size);
  // The knob itself with its pointer at the top, size × size, transparent
  // outside: turned about the centre over KnobBackground.
  static QImage KnobRoller(int size);
};
