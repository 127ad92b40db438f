// SPDX-License-Identifier: GPL-3.0-or-later
#include "sourceLocalNordakHardwareV1/PSULines.h"

void TLineHistoryRecord::Push(double v) {
  // Newest first: pushing 3 onto [2, 1] gives [3, 2, 1]; past ten readings the oldest is dropped,
  // and Count follows the size.
  Data.insert(Data.begin(), v);
  if (Data.size() > static_cast<std::size_t>(HistMaxRecords)) Data.resize(HistMaxRecords);
  Count = static_cast<int>(Data.size());
}

std::vector<TPSUCONTROLLINE> TPSULines::Snapshot() {
  std::lock_guard lock(cs);
  return Lines;
}

std::vector<TPSUCONTROLLINE> DefaultPSULines() {
  struct Row {
    char key;
    const char* name;
    float nominal;
    double min, max, alertMin, alertMax, koef;
    bool backup;
  };
  // Every line is alertable; D and E report half their voltage, hence koef 2, and E is the backup
  // battery, whose AlertMin of 21.5 V sits above the 21 V power-off threshold.
  static const Row rows[] = {
      {'A', "+5В", 5, 4.3, 5.7, 4.7, 5.3, 1, false}, {'B', "+12В", 12, 10, 14, 11, 13, 1, false},
      {'C', "+15В", 15, 13, 17, 14, 16, 1, false},   {'D', "+24В", 24, 21, 27, 22, 26, 2, false},
      {'E', "ВНС", 27, 20, 30, 21.5, 29, 2, true},
  };
  std::vector<TPSUCONTROLLINE> lines;
  for (const Row& r : rows) {
    TPSUCONTROLLINE l;
    l.Name = r.name;
    l.Key = r.key;
    l.nominal = r.nominal;
    l.Min = r.min;
    l.Max = r.max;
    l.isAlertable = true;
    l.AlertMin = r.alertMin;
    l.AlertMax = r.alertMax;
    l.koef = r.koef;
    l.isBackup = r.backup;
    lines.push_back(l);
  }
  return lines;
}
