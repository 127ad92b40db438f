// SPDX-License-Identifier: GPL-3.0-or-later
// uishots: shows the registered scenes one after another on a 1024 × 768
// screen, photographs the whole screen when each is ready and writes
// OUTDIR/NN-name.png and OUTDIR/index.html. Exit status 1 when a scene
// never gets ready or its picture is one flat colour, 2 for wrong options.
//
//   uishots [--commit TEXT] [--only NAME]... [--list] [--ready-bound-ms N]
//           [--self-check] OUTDIR
//
// --self-check adds the scenes that check the tool itself ("selfcheck-…":
// a flat picture, a scene that never gets ready), which must fail.

#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QScreen>
#include <QTextStream>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <set>
#include <string>

#include "uishots/UiShotScenes.h"

namespace {

constexpr int kReadyBoundMs = 15000;  // a scene not ready by then is broken
constexpr const char* kSelfCheckPrefix = "selfcheck-";
constexpr int kScreenWidth = 1024, kScreenHeight = 768;

// Runs the event loop until pred() holds or the bound passes, looking every
// few milliseconds and after events; never sleeps blindly.
bool WaitFor(const std::function<bool()>& pred, int boundMs) {
  if (pred()) return true;
  QDeadlineTimer deadline(boundMs);
  QEventLoop loop;
  QTimer look;
  look.setInterval(5);
  QObject::connect(&look, &QTimer::timeout, &loop, [&] {
    if (pred() || deadline.hasExpired()) loop.quit();
  });
  look.start();
  loop.exec();
  return pred();
}

bool IsFlat(const QImage& img) {
  if (img.isNull()) return true;
  const QImage rgb = img.convertToFormat(QImage::Format_RGB32);
  const QRgb first = rgb.pixel(0, 0) & 0xFFFFFFu;
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x)
      if ((line[x] & 0xFFFFFFu) != first) return false;
  }
  return true;
}

QString Html(const QString& s) {
  return s.toHtmlEscaped();
}

int Usage() {
  std::fprintf(stderr,
               "usage: uishots [--commit TEXT] [--only NAME]... [--list] [--ready-bound-ms N] "
               "[--self-check] OUTDIR\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Listing the scenes needs no display.
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--list" && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
      qputenv("QT_QPA_PLATFORM", "offscreen");
    }
  }
  QApplication app(argc, argv);
  QString outDir, commit = QStringLiteral("unknown");
  std::set<std::string> only;
  bool list = false, selfCheck = false;
  int readyBoundMs = kReadyBoundMs;
  const QStringList args = QCoreApplication::arguments();
  for (int i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a == "--commit" && i + 1 < args.size()) {
      commit = args[++i];
    } else if (a == "--only" && i + 1 < args.size()) {
      only.insert(args[++i].toStdString());
    } else if (a == "--list") {
      list = true;
    } else if (a == "--self-check") {
      selfCheck = true;
    } else if (a == "--ready-bound-ms" && i + 1 < args.size()) {
      bool ok = false;
      readyBoundMs = args[++i].toInt(&ok);
      if (!ok || readyBoundMs < 0) return Usage();
    } else if (!a.startsWith("--") && outDir.isEmpty()) {
      outDir = a;
    } else {
      return Usage();
    }
  }
  std::vector<TUiShotScene> scenes;
  for (TUiShotScene& s : UiShotScenes()) {
    if (selfCheck || s.name.rfind(kSelfCheckPrefix, 0) != 0) scenes.push_back(std::move(s));
  }
  if (list) {
    for (const auto& s : scenes) std::printf("%s\n", s.name.c_str());
    return 0;
  }
  if (outDir.isEmpty()) return Usage();
  if (!QDir().mkpath(outDir)) {
    std::fprintf(stderr, "uishots: cannot make %s\n", qPrintable(outDir));
    return 1;
  }
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) {
    std::fprintf(stderr, "uishots: no screen\n");
    return 1;
  }

  int failures = 0, number = 0;
  QString rows;
  for (const TUiShotScene& scene : scenes) {
    if (!only.empty() && !only.count(scene.name)) continue;
    ++number;
    const QString name = QString::fromStdString(scene.name);
    const QString file = QStringLiteral("%1-%2.png").arg(number, 2, 10, QLatin1Char('0')).arg(name);
    TUiShot shot = scene.make();
    QWidget* w = shot.window.get();
    w->setWindowFlag(Qt::FramelessWindowHint);
    w->setGeometry(0, 0, kScreenWidth, kScreenHeight);
    w->show();
    const bool ready = WaitFor(
        [&] {
          return w->windowHandle() && w->windowHandle()->isExposed() &&
                 (!shot.ready || shot.ready());
        },
        readyBoundMs);
    QString problem;
    if (!ready) {
      problem = QStringLiteral("never got ready");
    } else {
      // Let the last paints reach the screen before the photograph.
      QCoreApplication::processEvents();
      const QImage picture = screen->grabWindow(0).toImage();
      if (IsFlat(picture)) {
        problem = QStringLiteral("the picture is one flat colour");
      } else if (!picture.save(QDir(outDir).filePath(file))) {
        problem = QStringLiteral("cannot write ") + file;
      }
    }
    if (!problem.isEmpty()) {
      ++failures;
      std::fprintf(stderr, "uishots: scene %s: %s\n", scene.name.c_str(), qPrintable(problem));
      rows += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>\n")
                  .arg(number)
                  .arg(Html(name), Html(problem));
    } else {
      std::printf("%s\n", qPrintable(QDir(outDir).filePath(file)));
      rows += QStringLiteral(
                  "<tr><td>%1</td><td>%2</td><td><a href=\"%3\"><img src=\"%3\" width=\"512\" "
                  "alt=\"%2\"></a></td></tr>\n")
                  .arg(number)
                  .arg(Html(name), Html(file));
    }
    w->close();
    shot.window.reset();
    QCoreApplication::processEvents();
  }

  QFile index(QDir(outDir).filePath(QStringLiteral("index.html")));
  if (!index.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
    std::fprintf(stderr, "uishots: cannot write index.html\n");
    return 1;
  }
  QTextStream html(&index);
  const QString date = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
  html << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>ZaldekMeteo screenshots"
       << "</title></head><body>\n<h1>ZaldekMeteo screenshots</h1>\n<p>Commit " << Html(commit)
       << ", taken " << Html(date) << " (UTC), screen " << kScreenWidth << "&times;"
       << kScreenHeight << ".</p>\n<table border=\"1\" cellpadding=\"4\">\n"
       << "<tr><th>No.</th><th>Scene</th><th>Picture</th></tr>\n"
       << rows << "</table>\n</body></html>\n";
  if (number == 0) {
    std::fprintf(stderr, "uishots: no scene to show\n");
    return 1;
  }
  return failures == 0 ? 0 : 1;
}
