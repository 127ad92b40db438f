// SPDX-License-Identifier: GPL-3.0-or-later
// ZaldekMeteo: the station program.
#include <memory>

#include "app/AppStartup.h"

#ifdef ZM_WITH_GUI
#include <QApplication>

#include "ui/MainForm.h"
#else
#include <QCoreApplication>
#endif

int main(int argc, char** argv) {
#ifdef ZM_WITH_GUI
  std::unique_ptr<QApplication> app;
  // argc is captured by reference because QApplication keeps referring to it; ZaldekMeteoMain
  // decides when makeApp runs.
  auto makeApp = [&] { app = std::make_unique<QApplication>(argc, argv); };
  TfrmMainZMetHooks mainForm;
  TMainFormHooks* hooks = &mainForm;
#else
  std::unique_ptr<QCoreApplication> app;
  auto makeApp = [&] { app = std::make_unique<QCoreApplication>(argc, argv); };
  // With null hooks, RunApplication runs without a window, and errors go to stderr instead of
  // error boxes.
  TMainFormHooks* hooks = nullptr;  // no main form
#endif
  return ZaldekMeteoMain(argc, argv, makeApp, hooks);
}
