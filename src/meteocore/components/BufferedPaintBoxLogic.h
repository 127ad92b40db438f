// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// When the buffered paint box asks its owner to redraw: once per change of
// its size or of one of its free properties. Not thread-safe.

#include <functional>
#include <string>

class TBufferedPaintBoxLogic {
 public:
  // Set: called once for each change (and at once for a change that came
  // before any handler was set).
  void SetOnNeedRedraw(std::function<void()> f);

  const std::string& Caption() const { return caption_; }  // UTF-8
  void SetCaption(const std::string& value);
  bool BoolProp1() const { return bool1_; }
  void SetBoolProp1(bool value);
  bool BoolProp2() const { return bool2_; }
  void SetBoolProp2(bool value);
  void SetSize(int width, int height);

  // Marked for a redraw that no handler has done yet.
  bool NeedsRedraw() const { return needRedraw_; }
  // Calls the handler when marked.
  void Flush();

 private:
  void Changed();

  std::function<void()> onNeedRedraw_;
  std::string caption_;
  bool bool1_ = false, bool2_ = false;
  int width_ = -1, height_ = -1;
  bool needRedraw_ = true;  // a new box has never been drawn
};
