// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainForm.h"

#include <QFontDatabase>

#include "WorkingLog.h"

namespace {
// Seven-segment and LCD looks of the displays, from the system's font packages.
void RegisterDisplayFonts() {
  for (const char* f : {"/usr/share/fonts/truetype/dseg/DSEG7Classic-Regular.ttf",
                        "/usr/share/fonts/truetype/dseg/DSEG14Classic-Regular.ttf"}) {
    QFontDatabase::addApplicationFont(QString::fromLatin1(f));
  }
}
}  // namespace

TfrmMainZMet::TfrmMainZMet(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("TfrmMainZMet"));
  setWindowTitle(QStringLiteral("ZMeteo Nordak"));
  resize(1024, 768);
}

void TfrmMainZMet::InitiateDataFileOpen(const std::string& fileName) {
  pendingDataFile_ = fileName;
  LogMsg("Open data file: " + fileName);
}

TMainFormHooks MainFormHooks() {
  TMainFormHooks h;
  h.create = [] {
    RegisterDisplayFonts();
    return static_cast<QObject*>(new TfrmMainZMet());
  };
  h.show = [](QObject* o) { static_cast<TfrmMainZMet*>(o)->show(); };
  h.restore = [](QObject* o) {
    auto* w = static_cast<TfrmMainZMet*>(o);
    w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    w->show();
    w->raise();
    w->activateWindow();
  };
  h.openFlightFile = [](QObject* o, const std::string& f) {
    static_cast<TfrmMainZMet*>(o)->InitiateDataFileOpen(f);
  };
  h.close = [](QObject* o) { static_cast<TfrmMainZMet*>(o)->close(); };
  return h;
}
