// SPDX-License-Identifier: GPL-3.0-or-later
#include "guisupport/ScopedDecimalSeparator.h"

#include <stdexcept>

namespace guitest {

// saved_ is default-constructed before this body runs, so it copies the default locale from before
// the change; the destructor restores it.
TScopedDecimalSeparator::TScopedDecimalSeparator(QChar sep) {
  QLocale locale;
  if (sep == QLatin1Char(',')) {
    // This locale's decimal separator is ',', which the tests check through
    // QLocale().decimalPoint().
    locale = QLocale(QLocale::Russian, QLocale::Russia);
  } else if (sep == QLatin1Char('.')) {
    locale = QLocale(QLocale::English, QLocale::UnitedStates);
  } else {
    // The throw comes before setDefault, so a rejected separator leaves the default untouched. No
    // destructor runs for the unfinished object.
    throw std::invalid_argument("decimal separator must be ',' or '.'");
  }
  QLocale::setDefault(locale);
}

TScopedDecimalSeparator::~TScopedDecimalSeparator() {
  QLocale::setDefault(saved_);
}

}  // namespace guitest
