// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/BufferedPaintBoxLogic.h"

void TBufferedPaintBoxLogic::SetOnNeedRedraw(std::function<void()> f) {
  onNeedRedraw_ = std::move(f);
  // Flushing here delivers a redraw marked before any handler existed, including the one a new box
  // starts marked with.
  Flush();
}

void TBufferedPaintBoxLogic::SetCaption(const std::string& value) {
  // An equal value changes nothing, so repeating a setter with the same value causes no redraw.
  if (value == caption_) return;
  caption_ = value;
  Changed();
}

void TBufferedPaintBoxLogic::SetBoolProp1(bool value) {
  if (value == bool1_) return;
  bool1_ = value;
  Changed();
}

void TBufferedPaintBoxLogic::SetBoolProp2(bool value) {
  if (value == bool2_) return;
  bool2_ = value;
  Changed();
}

void TBufferedPaintBoxLogic::SetSize(int width, int height) {
  // The initial -1 × -1 differs from any size a widget reports, so the first SetSize counts as a
  // change.
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  Changed();
}

void TBufferedPaintBoxLogic::Changed() {
  needRedraw_ = true;
  Flush();
}

void TBufferedPaintBoxLogic::Flush() {
  if (!needRedraw_ || !onNeedRedraw_) return;
  // The mark is cleared before the call, so a change made inside the handler marks again and calls
  // the handler anew.
  needRedraw_ = false;
  onNeedRedraw_();
}
