// SPDX-License-Identifier: GPL-3.0-or-later
// The control kit's gallery: every control in its telling states, with
// made-up data (nothing of the engine).

#include <QApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>
#include <vector>

#include "components/BufferedPaintBox.h"
#include "components/ControlPictures.h"
#include "components/DigitTouchControl.h"
#include "components/MegaFigure.h"
#include "components/MyOwnerDrawTable.h"
#include "components/RoundRoller.h"
#include "components/Switcher.h"
#include "components/TickSource.h"
#include "uishots/UiShotScenes.h"

namespace {

// The panel colour is also given to the switches and painted behind the keypad keys, so the
// controls blend into the background.
const QColor kPanel(0xE6, 0xE8, 0xEB);
const QColor kHighlight(0x2F, 0x6F, 0xD0);

// Each scene returns this widget as its top level; autoFillBackground is needed for the palette's
// Window colour to be painted.
std::unique_ptr<QWidget> Panel() {
  auto w = std::make_unique<QWidget>();
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, kPanel);
  w->setPalette(pal);
  w->setAutoFillBackground(true);
  return w;
}

QLabel* Caption(QWidget* parent, int x, int y, const QString& text, int width = 1000) {
  auto* label = new QLabel(text, parent);
  QFont f = label->font();
  f.setBold(true);
  label->setFont(f);
  label->setGeometry(x, y, width, 20);
  return label;
}

// A tick source that ticks only when told: the gallery freezes an
// animation half way.
class THeldTicks : public TTickSource {
 public:
  void Start(int) override { active_ = true; }
  void Stop() override { active_ = false; }
  bool Active() const override { return active_; }
  // Stops delivering once the source is inactive, so steps taken before Start or after Stop do
  // nothing.
  void Step(int n) {
    for (int i = 0; i < n && active_; ++i) Tick();
  }

 private:
  bool active_ = false;
};

void SendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button,
               Qt::MouseButtons held, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  // The local, scene and global positions are all the same point; sendEvent delivers at once, so
  // the widget's state has changed before the next call.
  QMouseEvent e(type, QPointF(at), QPointF(at), QPointF(at), button, held, mods);
  QApplication::sendEvent(w, &e);
}

// ---- tables -------------------------------------------------------------

const char* const kColumns[] = {"№",      "Время",   "Высота, м",  "Давление, гПа",
                                "T, °C",  "U, %",    "Ветер, м/с", "Напр., °",
                                "Широта", "Долгота", "Спутники",   "Сигнал, %"};

// A made-up ascent at 5 m/s, one row a second.
QString CellText(int row, int col) {
  // Row r is second r of the ascent: the height starts at 150 m and rises 5 m a second, so row 100
  // has h = 650.
  const double t = row, h = 150 + 5.0 * t;
  switch (col) {
    case 0:
      return QString::number(row);
    case 1: {
      // The clock starts at 10:00:00; row 7199 is second 45199, shown as 12:33:19.
      const int s = 36000 + row;
      return QString::asprintf("%02d:%02d:%02d", s / 3600 % 24, s / 60 % 60, s % 60);
    }
    case 2:
      return QString::number(h, 'f', 1);
    case 3:
      // Exponential fall-off from 1000 hPa with a 7990 m scale; at h = 650, 1000·e^(−0.0814) ≈
      // 921.9.
      return QString::number(1000 * std::exp(-h / 7990), 'f', 1);
    case 4:
      // Falls 6.5 °C a km up to 11 km (10.8 at h = 650), holds −56.5 above that, and warms slowly
      // only beyond 20 km.
      return QString::number(h < 11000 ? 15 - 0.0065 * h : -56.5 + 0.001 * std::max(0.0, h - 20000),
                             'f', 1);
    case 5:
      // Humidity never goes below 1 %.
      return QString::number(std::max(1.0, 80 - h / 500), 'f', 0);
    case 6:
      return QString::number(3 + h / 2000, 'f', 1);
    case 7:
      return QString::number(220 + 25 * std::sin(h / 3000), 'f', 0);
    case 8:
      return QString::number(55.75 + t * 2.1e-5, 'f', 5);
    case 9:
      return QString::number(37.62 + t * 4.3e-5, 'f', 5);
    case 10:
      return QString::number(7 + row % 5);
    default:
      return QString::number(92 - row % 9);
  }
}

void DrawTableCell(TMyOwnerDrawTable* sender, QPainter* p, const QRect& r, int row, int col) {
  // Row 0 is the header and gets a gradient and bold titles instead of data.
  if (row == 0) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor(0xFA, 0xFA, 0xFA));
    g.setColorAt(1, QColor(0xD8, 0xDB, 0xE0));
    p->fillRect(r, g);
    QFont f = p->font();
    f.setBold(true);
    p->setFont(f);
    p->setPen(Qt::black);
    // kColumns has 12 names; any column past them gets an empty title.
    const QString text = col < 12 ? QString::fromUtf8(kColumns[col]) : QString();
    p->drawText(r.adjusted(3, 0, -3, 0), Qt::AlignVCenter | Qt::AlignLeft,
                p->fontMetrics().elidedText(text, Qt::ElideRight, r.width() - 6));
    return;
  }
  const bool selected = sender->Selected(row);
  // Selected rows use the highlight; the others alternate white and light grey by row parity.
  p->fillRect(r, selected ? kHighlight : (row % 2 ? QColor(Qt::white) : QColor(0xF4, 0xF6, 0xF8)));
  p->setPen(selected ? Qt::white : Qt::black);
  // Only the time column is left-aligned; the numbers are right-aligned so their digits line up.
  p->drawText(r.adjusted(3, 0, -4, 0),
              Qt::AlignVCenter | (col == 1 ? Qt::AlignLeft : Qt::AlignRight),
              p->fontMetrics().elidedText(CellText(row, col), Qt::ElideRight, r.width() - 7));
}

// The set-up is wrapped in BeginUpdate/EndUpdate. Widths beyond cols are ignored, and columns
// without a width keep the table's own.
TMyOwnerDrawTable* Table(QWidget* parent, const QRect& geometry, int cols,
                         const std::vector<int>& widths) {
  auto* t = new TMyOwnerDrawTable(parent);
  t->setGeometry(geometry);
  t->BeginUpdate();
  t->SetColCount(cols);
  for (int c = 0; c < cols && c < static_cast<int>(widths.size()); ++c)
    t->SetColWidth(c, widths[c]);
  t->SetGridColor(QColor(0xB8, 0xBC, 0xC4));
  t->SetOnCellDraw(&DrawTableCell);
  t->EndUpdate();
  return t;
}

// The click point for a row: 1, plus 18 for each row from ScrollY to it, plus 9 for the middle of
// the 18-pixel row; row 7188 with ScrollY 7180 gives 154.
int RowY(const TMyOwnerDrawTable* t, int row) {
  return 1 + 18 * (row - t->ScrollY()) + 9;
}

}  // namespace

ZM_UISHOT_SCENE(kit_table, "kit-table") {
  auto w = Panel();
  QWidget* root = w.get();
  Caption(root, 12, 6,
          "TMyOwnerDrawTable: a flight of 7 200 rows followed to its end; rows "
          "selected with Shift and Ctrl");
  auto* big =
      Table(root, {12, 28, 1000, 416}, 12, {62, 70, 84, 104, 70, 60, 88, 76, 90, 90, 80, 90});
  big->SetRowCount(7200);  // grown while at the end: the view follows the newest row
  // RowY is evaluated after SetRowCount, so it uses the scroll position at the end of the flight.
  SendMouse(big, QEvent::MouseButtonPress, {20, RowY(big, 7188)}, Qt::LeftButton, Qt::LeftButton);
  SendMouse(big, QEvent::MouseButtonPress, {20, RowY(big, 7192)}, Qt::LeftButton, Qt::LeftButton,
            Qt::ShiftModifier);
  SendMouse(big, QEvent::MouseButtonPress, {20, RowY(big, 7196)}, Qt::LeftButton, Qt::LeftButton,
            Qt::ControlModifier);

  Caption(root, 12, 452, "Five rows: no scroll bar", 490);
  auto* small = Table(root, {12, 474, 490, 150}, 6, {62, 70, 84, 104, 70, 60});
  small->SetRowCount(5);
  small->SetSelectedItem(2);

  Caption(root, 522, 452, "Header of column 1 dragged over column 4: drop marker", 490);
  auto* drag = Table(root, {522, 474, 490, 150}, 6, {62, 70, 84, 104, 70, 60});
  drag->SetRowCount(40);
  // Scrolling up by more than the 40 rows leaves the view at its top before the header is dragged.
  drag->ScrollVertocal(-100);
  // The widths put column 1 at x 63…133 and column 4 at 321…391, so the drag goes from 100 into
  // 340. No release is sent, so the drop marker stays painted.
  SendMouse(drag, QEvent::MouseButtonPress, {100, 9}, Qt::LeftButton, Qt::LeftButton);
  SendMouse(drag, QEvent::MouseMove, {300, 9}, Qt::NoButton, Qt::LeftButton);
  SendMouse(drag, QEvent::MouseMove, {340, 9}, Qt::NoButton, Qt::LeftButton);

  Caption(root, 12, 632,
          "Column 2 sized down to its 20-pixel least; rows 150 … 154 painted with "
          "the right button; scrolled to the middle");
  auto* mid =
      Table(root, {12, 654, 1000, 108}, 12, {62, 70, 84, 104, 70, 60, 88, 76, 90, 90, 80, 90});
  mid->SetRowCount(300);
  // Scrolling up far past the start first makes the scroll of 148 start from a known place.
  mid->ScrollVertocal(-1000);
  mid->ScrollVertocal(148);
  // The border of column 2 is at x = 1 + 62 + 70 + 84 - 1.
  SendMouse(mid, QEvent::MouseButtonPress, {215, 9}, Qt::LeftButton, Qt::LeftButton);
  // Moving 75 pixels left would leave column 2 with 84 − 75 = 9 pixels, below the 20-pixel least
  // named in the caption.
  SendMouse(mid, QEvent::MouseMove, {140, 9}, Qt::NoButton, Qt::LeftButton);
  SendMouse(mid, QEvent::MouseButtonRelease, {140, 9}, Qt::LeftButton, Qt::NoButton);
  // A right-button press, move and release that sweep from row 150 to row 154.
  SendMouse(mid, QEvent::MouseButtonPress, {20, RowY(mid, 150)}, Qt::RightButton, Qt::RightButton);
  SendMouse(mid, QEvent::MouseMove, {20, RowY(mid, 154)}, Qt::NoButton, Qt::RightButton);
  SendMouse(mid, QEvent::MouseButtonRelease, {20, RowY(mid, 154)}, Qt::RightButton, Qt::NoButton);
  // No readiness check: the scene is finished as soon as it is built.
  return {std::move(w), nullptr};
}

ZM_UISHOT_SCENE(kit_touch, "kit-touch") {
  auto w = Panel();
  QWidget* root = w.get();
  // One digit strip and one arrow picture are shared by all seven digit controls.
  const QImage strip = TControlPictures::DigitStrip(44, 64);
  const QImage arrows = TControlPictures::ArrowButtons(44, 28);

  Caption(root, 12, 6,
          "TDigitTouchControl: 403.125 MHz digit by digit; the last one rolling from "
          "2 to 3 (frozen half way)");
  const int digits[] = {4, 0, 3, 1, 2, 5};
  int x = 12;
  for (int i = 0; i < 6; ++i) {
    // The decimal point goes before the fourth digit, giving 403.125.
    if (i == 3) {
      auto* point = new QLabel(".", root);
      QFont f = point->font();
      f.setPixelSize(40);
      f.setBold(true);
      point->setFont(f);
      point->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
      point->setGeometry(x, 60, 16, 52);
      x += 18;
    }
    auto* d = new TDigitTouchControl(root);
    d->SetDigitsSet(strip);
    d->SetArrowButtons(arrows);
    d->SetArrowsHeight(28);
    d->NoAnimDigit(digits[i]);
    d->setGeometry(x, 30, 44, 120);
    x += 50;
  }
  auto* mhz = new QLabel("МГц", root);
  mhz->setGeometry(x + 6, 78, 60, 24);
  auto* rolling = new TDigitTouchControl(root);
  // A raw pointer is kept before ownership moves into the control, so the ticks can be stepped
  // later; it stays valid while rolling lives.
  auto held = std::make_unique<THeldTicks>();
  THeldTicks* ticks = held.get();
  rolling->SetTickSource(std::move(held));
  rolling->SetDigitsSet(strip);
  rolling->SetArrowButtons(arrows);
  rolling->SetArrowsHeight(28);
  rolling->NoAnimDigit(2);
  rolling->SetDigit(3);
  // Four ticks after SetDigit(3) freeze the roll from 2 to 3 part way.
  ticks->Step(4);
  rolling->setGeometry(x + 90, 30, 44, 120);

  Caption(root, 12, 168,
          "TSwitcher: slide switches (2 states: off, on; 3 states), lamps in four "
          "states, a disabled lamp set by the program");
  const QImage two = TControlPictures::SwitchStrip(2, 84, 36);
  const QImage three = TControlPictures::SwitchStrip(3, 110, 36);
  const QImage lamps = TControlPictures::LampStrip(4, 36, 36);
  int sx = 12;
  // The states are numbered from 1.
  for (int state : {1, 2}) {
    auto* s = new TSwitcher(root);
    s->SetButtonsImg(two);
    s->SetState(state);
    s->SetColor(kPanel);
    s->setGeometry(sx, 194, 84, 36);
    sx += 96;
  }
  for (int state : {1, 2, 3}) {
    auto* s = new TSwitcher(root);
    s->SetStateCount(3);
    s->SetButtonsImg(three);
    s->SetState(state);
    s->SetColor(kPanel);
    s->setGeometry(sx, 194, 110, 36);
    sx += 122;
  }
  for (int state = 1; state <= 4; ++state) {
    auto* s = new TSwitcher(root);
    s->SetStateCount(4);
    s->SetButtonsImg(lamps);
    s->SetOrientation(soAllField);
    // The lamps are disabled, so their state is the one set here by the program.
    s->SetEnabled(false);
    s->SetState(state);
    s->SetColor(kPanel);
    s->setGeometry(sx, 194, 36, 36);
    sx += 44;
  }

  Caption(root, 12, 256, "TRoundRoller: the knob at 0°, 135° and 300°", 500);
  const QImage dial = TControlPictures::KnobBackground(140);
  const QImage knob = TControlPictures::KnobRoller(140);
  int kx = 12;
  for (double angle : {0.0, 135.0, 300.0}) {
    auto* r = new TRoundRoller(root);
    r->SetBackground(dial);
    r->SetRoller(knob);
    r->SetAngle(angle);
    r->setGeometry(kx, 282, 140, 140);
    auto* label = new QLabel(QString::number(angle, 'f', 0) + "°", root);
    // The label is placed 56 pixels in under its 140-pixel knob.
    label->setGeometry(kx + 56, 426, 60, 20);
    kx += 160;
  }

  Caption(root, 520, 256, "TBufferedPaintBox: keypad keys, \"5\" pressed", 490);
  const char* keys[] = {"7", "8", "9", "4", "5", "6", "1", "2", "3", ".", "0", "←"};
  for (int i = 0; i < 12; ++i) {
    auto* b = new TBufferedPaintBox(root);
    // Paints the key into the buffer and returns early when there is no canvas; BoolProp2 selects
    // the pressed colours.
    b->SetOnNeedRedraw([](TBufferedPaintBox* sender) {
      QPainter* p = sender->BufCanvas();
      if (!p) return;
      const QRect r = sender->BufImage().rect();
      p->fillRect(r, kPanel);
      p->setRenderHint(QPainter::Antialiasing);
      const bool pressed = sender->BoolProp2();
      QLinearGradient g(r.topLeft(), r.bottomLeft());
      g.setColorAt(0, pressed ? QColor(0x3A, 0x60, 0x9A) : QColor(0x5A, 0x62, 0x6E));
      g.setColorAt(1, pressed ? QColor(0x24, 0x40, 0x70) : QColor(0x30, 0x34, 0x3A));
      p->setPen(QPen(QColor(0x18, 0x1A, 0x1E), 1));
      p->setBrush(g);
      p->drawRoundedRect(QRectF(r).adjusted(1.5, 1.5, -1.5, -1.5), 6, 6);
      QFont f = p->font();
      f.setPixelSize(24);
      f.setBold(true);
      p->setFont(f);
      p->setPen(Qt::white);
      p->drawText(r, Qt::AlignCenter, sender->Caption());
    });
    b->SetCaption(QString::fromUtf8(keys[i]));
    // Index 4 is "5", the only key shown pressed.
    b->SetBoolProp2(i == 4);
    // Three keys a row with a 72 by 60 pixel step; index 4 lands at (592, 342).
    b->setGeometry(520 + (i % 3) * 72, 282 + (i / 3) * 60, 66, 54);
  }
  return {std::move(w), nullptr};
}

namespace {

// A made-up two-hour sounding seen from above: 6 000 s up at 5 m/s to
// 30 km with the wind turning with height, then 1 200 s down; a mark at
// every whole kilometre of the ascent.
void AddTrack(TMegaFigure* f, double eastShift = 0, double northShift = 0, bool marks = true) {
  // x runs east and y north, in metres, with one step for each second.
  double x = eastShift, y = northShift;
  int nextKm = 1;
  for (int t = 0; t < 7200; ++t) {
    const bool up = t < 6000;
    // Climbs at 5 m/s to 30 000 m at t = 6000, then falls at 25 m/s back to 0 at t = 7200.
    const double h = up ? 5.0 * t : 30000 - 25.0 * (t - 6000);
    // The wind grows from 3 m/s at the ground to about 19.7 m/s at 30 km.
    const double speed = 3 + h / 1800;
    // The bearing swings 70 ± 50° from north, so sin gives the east step and cos the north step.
    const double dir = (70 + 50 * std::sin(h / 7000)) * M_PI / 180;
    x += speed * std::sin(dir);
    y += speed * std::cos(dir);
    const QColor col = up ? QColor(0x20, 0x50, 0xC0) : QColor(0xD0, 0x30, 0x30);
    // Each kilometre is marked at the first second of the ascent that reaches it; t = 200 gives h
    // = 1000 and the "1 км" mark.
    if (marks && up && h >= nextKm * 1000.0) {
      f->AddXYCMI(x, y, col, 1, 0, QString("%1 км").arg(nextKm));
      ++nextKm;
    } else {
      f->AddXYCI(x, y, col, 0);
    }
  }
}

TMegaFigure* Figure(QWidget* parent, const QRect& geometry) {
  auto* f = new TMegaFigure(parent);
  f->setGeometry(geometry);
  f->SetGridColor(Qt::gray);
  f->SetGridStyle(fpsDot);
  f->SetGridStep(50);
  f->SetLineWidth(2);
  return f;
}

}  // namespace

ZM_UISHOT_SCENE(kit_figure, "kit-figure") {
  auto w = Panel();
  QWidget* root = w.get();
  Caption(root, 12, 6,
          "TMegaFigure: a two-hour track around the station, marks at whole "
          "kilometres (overlapping captions left out), descent in red",
          1000);
  std::vector<TMegaFigure*> figures;
  figures.push_back(Figure(root, {12, 30, 640, 728}));
  AddTrack(figures.back());

  Caption(root, 670, 30 - 2, "One point only", 340);
  figures.push_back(Figure(root, {670, 50, 342, 180}));
  // A single point only, to show that one point is enough to draw the figure.
  figures.back()->AddXYCI(1000, 2000, Qt::blue, 0);

  Caption(root, 670, 236, "Wholly east of the station", 340);
  figures.push_back(Figure(root, {670, 258, 342, 260}));
  figures.back()->SetCaption("Восток");
  // 201 points with x from 20 000 to 60 000 m, all east of the station.
  for (int i = 0; i <= 200; ++i) {
    figures.back()->AddXYCI(20000 + 200.0 * i, -5000 + 15000 * std::sin(i / 60.0), Qt::darkGreen,
                            0);
  }

  Caption(root, 670, 524, "Cartesian grid with the pointer's read-out", 340);
  figures.push_back(Figure(root, {670, 546, 342, 212}));
  TMegaFigure* decart = figures.back();
  decart->SetGridType(gtDecart);
  for (int i = 0; i <= 100; ++i)
    decart->AddXYCI(-500 + 10.0 * i, 300 * std::sin(i / 12.0), Qt::blue, 0);
  // Places the pointer at (200, 80) so the read-out is drawn without a real mouse.
  decart->Model().SetMouse(true, 200, 80);
  // The figures vector is copied into the check, which reports the scene ready only once every
  // figure has a non-null buffer.
  return {std::move(w), [figures] {
            for (TMegaFigure* f : figures)
              if (f->Buf().isNull()) return false;
            return true;
          }};
}
