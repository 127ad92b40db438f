// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The five supply lines the power-supply unit reports, with their limits
// and a short history of readings.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Readings kept per line, newest first.
inline constexpr int HistMaxRecords = 10;

struct TLineHistoryRecord {
  std::vector<double> Data;  // newest first, at most HistMaxRecords
  int Count = 0;
  void Push(double v);
};

struct TPSUCONTROLLINE {
  std::string Name;   // display name ("+5В")
  char Key = 0;       // the line's letter in the unit's messages
  float nominal = 0;  // V
  double Value = 0;   // V, last reading (0 before the first)
  double Min = 0;     // V, fault limits
  double Max = 0;
  bool isAlertable = false;
  double AlertMax = 0;  // V, warning limits
  double AlertMin = 0;
  double koef = 1;        // multiplier of the reported figure
  bool isBackup = false;  // the backup battery
  TLineHistoryRecord History;
  bool inAllert = false;  // an alert is active
};

// The lines with their lock. Readers (the window) take cs; guilflag is set
// after every reading so that a display refreshes.
struct TPSULines {
  std::recursive_mutex cs;
  std::vector<TPSUCONTROLLINE> Lines;
  int Count = 0;
  bool guilflag = false;

  // A copy of the lines under the lock.
  std::vector<TPSUCONTROLLINE> Snapshot();
};

// The unit's five lines in their order: A "+5В", B "+12В", C "+15В",
// D "+24В" (readings × 2), E "ВНС" (the backup battery, readings × 2).
std::vector<TPSUCONTROLLINE> DefaultPSULines();
