// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A decimal comma for every C++ stream (the global locale) and for the
// program's own operator texts, for one scope.

#include <locale>
#include <string>

#include "flight/PacketFormat.h"

struct TCommaNumpunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return ' '; }
  std::string do_grouping() const override { return "\3"; }
};

class CommaLocale {
 public:
  CommaLocale() : previous_(std::locale::global(std::locale(std::locale(), new TCommaNumpunct))) {
    previousSeparator_ = GetUserDecimalSeparator();
    SetUserDecimalSeparator(',');
  }
  ~CommaLocale() {
    std::locale::global(previous_);
    SetUserDecimalSeparator(previousSeparator_);
  }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

 private:
  std::locale previous_;
  char previousSeparator_;
};
