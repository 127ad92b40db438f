// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/MainForm.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QMessageBox>
#include <cstdio>

#include "core/GlobalVars.h"
#include "core/WorkingLog.h"
#include "files/FlightFile.h"
#include "flight/DataCollector.h"

namespace {
// An error box, or the text on stderr when the program runs without a
// window or there is no screen (a box nobody sees would wait forever).
bool ShowErrorBox(QWidget* parent, const std::string& caption, const std::string& text,
                  const std::string& details) {
  // Returning false tells the caller to print to stderr; this happens with no GUI or on the
  // offscreen platform, where a modal box would block with nobody to press OK.
  if (isNotGui || QGuiApplication::platformName() == QLatin1String("offscreen")) return false;
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(caption),
                  QString::fromStdString(text), QMessageBox::Ok, parent);
  if (!details.empty()) box.setInformativeText(QString::fromStdString(details));
  // exec blocks until the box is closed.
  box.exec();
  return true;
}

// Seven-segment and LCD looks of the displays, from the system's font packages.
void RegisterDisplayFonts() {
  // Fixed system paths; addApplicationFont's result is ignored, so if the package is missing the
  // displays fall back to Qt's default fonts.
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

bool TfrmMainZMet::InitiateDataFileOpen(const std::string& fileName) {
  constexpr const char* kOpenFailed = "Не удалось открыть файл.";
  LogMsg("Open data file: " + fileName);
  // This text is reported only when DataCollector is null, since the import is then skipped and
  // never overwrites error.
  std::string error = "the data collector does not exist";
  // The reader hands the flight to the collector itself (completed state).
  if (DataCollector && FileImportMDRfromZMDF(DataCollector->Data, fileName, false, &error)) {
    LogMsg("Data file opened: " + fileName + ", " + std::to_string(DataCollector->Data.Count()) +
           " records");
    return true;
  }
  LogMsg("Open data file failed: " + fileName + ": " + error);
  // The same failure goes to stderr whenever no box could be shown.
  if (!ShowErrorBox(this, windowTitle().toStdString(), kOpenFailed, fileName + "\n" + error)) {
    std::fprintf(stderr, "%s\n%s: %s\n", kOpenFailed, fileName.c_str(), error.c_str());
  }
  return false;
}

QObject* TfrmMainZMetHooks::Create() {
  // Fonts are registered before the form is built, so its widgets can use them from the start.
  RegisterDisplayFonts();
  return new TfrmMainZMet();
}

void TfrmMainZMetHooks::Show(QObject* form) {
  // Each hook casts without checking, so form must be the object returned by Create.
  static_cast<TfrmMainZMet*>(form)->show();
}

void TfrmMainZMetHooks::Restore(QObject* form) {
  auto* w = static_cast<TfrmMainZMet*>(form);
  // Clears only the minimized bit, so a maximized or full-screen state survives, and adds the
  // active flag.
  w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  w->show();
  w->raise();
  w->activateWindow();
}

bool TfrmMainZMetHooks::OpenFlightFile(QObject* form, const std::string& fileName) {
  return static_cast<TfrmMainZMet*>(form)->InitiateDataFileOpen(fileName);
}

void TfrmMainZMetHooks::Close(QObject* form) {
  static_cast<TfrmMainZMet*>(form)->close();
}

bool TfrmMainZMetHooks::ShowError(const std::string& caption, const std::string& text,
                                  const std::string& details) {
  // No parent widget, so the box can be shown before the form exists.
  return ShowErrorBox(nullptr, caption, text, details);
}
