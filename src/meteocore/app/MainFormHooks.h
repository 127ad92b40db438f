// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the start-up code needs of the station program's main form. The
// windowed build implements it over the Qt Widgets form (ui/MainForm.h); a
// build without widgets has none and runs the engine with the message loop
// alone. All methods are called on the application's thread.

#include <string>

class QObject;

class TMainFormHooks {
 public:
  virtual ~TMainFormHooks() = default;

  // Creates the main form, not shown yet; nullptr when there is none (the
  // program then runs without a window).
  virtual QObject* Create() = 0;
  // Puts the form on screen.
  virtual void Show(QObject* form) = 0;
  // Brings the form to the front (another start asked for it).
  virtual void Restore(QObject* form) = 0;
  // Opens a flight file into the current flight; false (reported to the
  // operator) when it could not be read.
  virtual bool OpenFlightFile(QObject* form, const std::string& fileName) = 0;
  // Closes the form, which ends the message loop.
  virtual void Close(QObject* form) = 0;
  // Shows an error box, also before any main form exists; false when there
  // is no screen to show it on (the caller writes the text to stderr
  // instead).
  virtual bool ShowError(const std::string& caption, const std::string& text,
                         const std::string& details) = 0;
};
