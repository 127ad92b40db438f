// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The station program's main window.

#include <QMainWindow>
#include <string>

#include "app/MainFormHooks.h"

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

// The start-up code's hooks over TfrmMainZMet: it creates, shows, raises
// and closes the form through them, and shows its error boxes.
class TfrmMainZMetHooks final : public TMainFormHooks {
 public:
  QObject* Create() override;
  void Show(QObject* form) override;
  void Restore(QObject* form) override;
  bool OpenFlightFile(QObject* form, const std::string& fileName) override;
  void Close(QObject* form) override;
  bool ShowError(const std::string& caption, const std::string& text,
                 const std::string& details) override;
};
