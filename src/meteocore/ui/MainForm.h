// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The station program's main window.

#include <QMainWindow>
#include <string>

#include "AppStartup.h"

class TfrmMainZMet : public QMainWindow {
  Q_OBJECT
 public:
  explicit TfrmMainZMet(QWidget* parent = nullptr);

  // Opens a flight file given on the command line once the window exists.
  void InitiateDataFileOpen(const std::string& fileName);
  const std::string& PendingDataFile() const { return pendingDataFile_; }

 private:
  std::string pendingDataFile_;
};

// The hooks through which the start-up code creates, shows and closes it.
TMainFormHooks MainFormHooks();
