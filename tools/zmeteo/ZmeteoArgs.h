// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Command-line words of zmeteo: "--name value" options and plain operands,
// with the number parsers the subcommands share. Numbers always use the
// point, whatever the locale.

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A usage mistake: reported as one line, exit status 2.
struct TUsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A failure of the work itself (missing file, bad recording ...): exit status 1.
struct TRunError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class TZmeteoArgs {
 public:
  // valueOptions: options that take a value ("-o", "--sonde" ...);
  // flagOptions: options that stand alone. Anything else starting with "-"
  // is a usage error.
  TZmeteoArgs(const std::vector<std::string>& words, const std::vector<std::string>& valueOptions,
              const std::vector<std::string>& flagOptions);

  const std::vector<std::string>& Operands() const { return operands_; }
  bool Has(const std::string& name) const { return values_.count(name) > 0; }
  std::string Value(const std::string& name, const std::string& fallback = {}) const;
  double Number(const std::string& name, double fallback) const;
  // A value of comma-separated numbers with exactly count items.
  std::optional<std::vector<double>> Numbers(const std::string& name, size_t count) const;

 private:
  std::vector<std::string> operands_;
  std::map<std::string, std::string> values_;
};

// Parses a whole decimal number text with the point; throws TUsageError
// naming what for.
double ParseNumber(const std::string& text, const std::string& what);
// Parses a whole number 0 .. 2^64 - 1 written in decimal digits; throws
// TUsageError naming what for and the range.
std::uint64_t ParseWholeNumber(const std::string& text, const std::string& what);
std::vector<double> ParseNumberList(const std::string& text, size_t count, const std::string& what);
