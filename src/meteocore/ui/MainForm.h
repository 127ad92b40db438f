// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The station program's main window.

#include <QMainWindow>
#include <string>

#include "app/AppStartup.h"

class TfrmMainZMet : public QMainWindow {
  Q_OBJECT
 public:
  explicit TfrmMainZMet(QWidget* parent = nullptr);

  // Opens a flight file given on the command line into the data
  // collector's current flight. On failure logs the reason, shows
  // "Не удалось открыть файл." (on stderr without a window) and returns
  // false; the flight is then unchanged.
  bool InitiateDataFileOpen(const std::string& fileName);
};

// The hooks through which the start-up code creates, shows and closes it.
TMainFormHooks MainFormHooks();
