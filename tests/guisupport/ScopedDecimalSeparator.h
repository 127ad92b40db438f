// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The user's decimal separator for the length of a test.

#include <QChar>
#include <QLocale>

namespace guitest {

// Makes the default locale one whose decimal separator is sep ("," or
// "."); the earlier default comes back at the end of the scope.
class TScopedDecimalSeparator {
 public:
  explicit TScopedDecimalSeparator(QChar sep);
  ~TScopedDecimalSeparator();
  TScopedDecimalSeparator(const TScopedDecimalSeparator&) = delete;
  TScopedDecimalSeparator& operator=(const TScopedDecimalSeparator&) = delete;

 private:
  QLocale saved_;
};

}  // namespace guitest
