// SPDX-License-Identifier: GPL-3.0-or-later
// The control kit, offscreen with the pinned fonts:
//  - a full repaint of a 1024 × 600 table of 12 catalogue columns of a
//    7 200-packet flight, each cell formatted through the field catalogue;
//  - scrolling by one row and by a page, and growth by one row at the end,
//    at 100, 7 200 and 100 000 rows (the cost must not grow with the rows);
//  - a redraw of the trajectory figure at 800 × 600 with a 7 200-point
//    track and 30 whole-kilometre marks.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <vector>

#include "components/MegaFigure.h"
#include "components/MyOwnerDrawTable.h"
#include "flight/PacketFormat.h"
#include "flight/UniFields.h"
#include "syntheticflight/ProfileSyntheticFlight.h"

namespace {

constexpr int kFlightPackets = 7200;

// The 12 columns of a telemetry table.
const char* const kColumnNames[] = {"drt", "He",   "prsr", "tmp1", "hym1", "dpt",
                                    "hsp", "vspa", "Lat",  "Lon",  "sats", "vspd"};

struct TTableBench {
  TUniFieldRecords fields;
  std::vector<const TUniFieldRecord*> columns;
  std::vector<zpUniPacket> packets;
  TMyOwnerDrawTable table;
  QImage screen{1024, 600, QImage::Format_RGB32};

  TTableBench() {
    FillStandardUniFields(fields);
    for (const char* name : kColumnNames) columns.push_back(fields.Field(fields.IndexOfName(name)));
    synth::TFlightShape shape;
    packets.reserve(kFlightPackets);
    for (int i = 0; i < kFlightPackets; ++i) {
      packets.push_back(synth::Record(shape, shape.ground + shape.climb * i, i));
    }
    table.resize(1024, 600);
    table.BeginUpdate();
    table.SetColCount(12);
    for (int c = 0; c < 12; ++c) table.SetColWidth(c, 82);
    table.SetOnCellDraw([this](TMyOwnerDrawTable*, QPainter* p, const QRect& r, int row, int col) {
      const TUniFieldRecord* field = columns[static_cast<std::size_t>(col)];
      const std::string text =
          row == 0 ? field->Caption
                   : GetPuniFieldAsString(
                         packets[static_cast<std::size_t>((row - 1) % kFlightPackets)], *field);
      p->drawText(r.adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::AlignRight,
                  QString::fromStdString(text));
    });
    table.EndUpdate();
  }
  // The picture of the table as painting shows it.
  void Show() { table.render(&screen); }
};

void BM_TableFullRepaint(benchmark::State& state) {
  TTableBench b;
  b.table.SetRowCount(kFlightPackets + 1);
  b.table.ScrollVertocal(-kFlightPackets / 2);
  for (auto _ : state) {
    b.table.BeginUpdate();
    b.table.EndUpdate();  // the whole picture again
    b.Show();
  }
}
BENCHMARK(BM_TableFullRepaint)->Unit(benchmark::kMillisecond);

void BM_TableScrollOneRow(benchmark::State& state) {
  TTableBench b;
  b.table.SetRowCount(static_cast<int>(state.range(0)));
  b.table.ScrollVertocal(-b.table.SCrollYMax() / 2);
  int dir = 1;
  for (auto _ : state) {
    b.table.ScrollVertocal(dir);
    dir = -dir;
    b.Show();
  }
}
BENCHMARK(BM_TableScrollOneRow)->Arg(100)->Arg(7200)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_TableScrollPage(benchmark::State& state) {
  TTableBench b;
  b.table.SetRowCount(static_cast<int>(state.range(0)));
  b.table.ScrollVertocal(-b.table.SCrollYMax());
  const int page = b.table.Logic().DataLinesShown() - 1;
  int dir = 1;
  for (auto _ : state) {
    b.table.ScrollVertocal(dir * page);
    dir = -dir;
    b.Show();
  }
}
BENCHMARK(BM_TableScrollPage)->Arg(100)->Arg(7200)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_TableGrowByOneAtTheEnd(benchmark::State& state) {
  TTableBench b;
  const int rows = static_cast<int>(state.range(0));
  b.table.SetRowCount(rows);
  for (auto _ : state) {
    b.table.SetRowCount(rows + 1);  // follows the new row
    b.Show();
    state.PauseTiming();
    b.table.SetRowCount(rows);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TableGrowByOneAtTheEnd)
    ->Arg(100)
    ->Arg(7200)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

// A two-hour sounding seen from above, a mark at every whole kilometre up
// to 30 km.
void FillTrack(TMegaFigure& f) {
  double x = 0, y = 0;
  int nextKm = 1;
  for (int t = 0; t < kFlightPackets; ++t) {
    const bool up = t < 6000;
    const double h = up ? 5.0 * t : 30000 - 25.0 * (t - 6000);
    const double speed = 3 + h / 1800;
    const double dir = (70 + 50 * std::sin(h / 7000)) * M_PI / 180;
    x += speed * std::sin(dir);
    y += speed * std::cos(dir);
    const QColor col = up ? Qt::blue : Qt::red;
    if (up && h >= nextKm * 1000.0 && nextKm <= 30) {
      f.AddXYCMI(x, y, col, 1, 0, QString("%1 км").arg(nextKm++));
    } else {
      f.AddXYCI(x, y, col, 0);
    }
  }
}

void BM_FigureRedraw(benchmark::State& state) {
  TMegaFigure f;
  f.resize(800, 600);
  f.SetGridStep(50);
  f.SetLineWidth(2);
  FillTrack(f);
  QImage screen(800, 600, QImage::Format_RGB32);
  for (auto _ : state) {
    f.invalidateall();
    f.render(&screen);
  }
}
BENCHMARK(BM_FigureRedraw)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Offscreen with the project's fonts unless told otherwise.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("FONTCONFIG_FILE")) qputenv("FONTCONFIG_FILE", ZM_GUI_FONTS_CONF);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
