// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The options of a command-line program as one table: what the parser
// accepts and what --help shows come from the same entries (names, value
// kinds, ranges, defaults). "--name value" options and plain operands;
// numbers always use the point, whatever the locale. The parser checks the
// form of each value (a number, a whole number, a list of numbers); what a
// value means (its range) is checked by the program, against the same
// constants its table's range text is made from.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

enum class TOptionKind {
  Flag,         // stands alone
  Text,         // any text: a file name, a format, a date
  Number,       // a finite decimal number
  WholeNumber,  // 0 .. 2^64 - 1 in decimal digits
  Numbers,      // `count` numbers with `separator` between them
};

struct TToolOption {
  std::string name{};  // "--seconds", "-o"
  TOptionKind kind = TOptionKind::Text;
  std::string valueName{};     // shown after the name: "S", "FILE.zmsl", "LAT,LON,H"
  std::string help{};          // what it is for
  std::string range{};         // the values taken, as --help shows them
  std::string defaultValue{};  // read as if given when the option is not given
  std::string defaultText{};   // shown as the default when that is no value ("no noise")
  int count = 1;               // Numbers: how many
  char separator = ',';        // Numbers: what stands between them
  bool required = false;       // the program needs it given
  bool repeatable = false;     // every value counts (else the last one given)
};

using TToolOptions = std::vector<TToolOption>;

// A command (or a whole program without commands): its name in messages,
// the names of its operands, a description and its options.
struct TToolCommand {
  std::string name{};                   // "decode"; the program's name for a program
  std::vector<std::string> operands{};  // "INPUT": exactly these many are taken
  std::string description{};            // what it does, for --help
  TToolOptions options{};
};

// The words of one command line read against a command's table. Throws
// TUsageError for an unknown option, a missing value, a value of the wrong
// form, a missing required option, or the wrong number of operands. A word
// that begins with "-" and a digit is an operand (a negative number).
class TToolArgs {
 public:
  TToolArgs(const TToolCommand& command, const std::vector<std::string>& words);

  const std::vector<std::string>& Operands() const { return operands_; }
  // The command's table has the option.
  bool Knows(const std::string& name) const;
  // Given on the command line (a default does not count).
  bool Has(const std::string& name) const { return values_.count(name) > 0; }
  // The value given last, else the table's default, else empty.
  std::string Text(const std::string& name) const;
  // The value given or the default, read as the option's kind. Asking for
  // an option that has neither is a mistake of the program (std::logic_error).
  double Number(const std::string& name) const;
  std::uint64_t WholeNumber(const std::string& name) const;
  std::vector<double> Numbers(const std::string& name) const;
  // Every value given, in order (a repeatable option).
  std::vector<std::string> All(const std::string& name) const;

 private:
  const TToolOption& Option(const std::string& name) const;
  // The text a value is read from: given, else default; logic_error if none.
  std::string ValueOrDefault(const std::string& name) const;

  TToolOptions options_;
  std::vector<std::string> operands_;
  std::map<std::string, std::vector<std::string>> values_;
};

// True when a word asks for help ("--help" or "-h").
bool AsksForHelp(const std::vector<std::string>& words);

// Reads a whole decimal number text with the point; throws TUsageError
// naming what for.
double ParseNumber(const std::string& text, const std::string& what);
// Reads a whole number 0 .. 2^64 - 1 written in decimal digits; throws
// TUsageError naming what for and the range.
std::uint64_t ParseWholeNumber(const std::string& text, const std::string& what);
// Reads exactly count numbers with separator between them; throws
// TUsageError naming what for.
std::vector<double> ParseNumberList(const std::string& text, std::size_t count,
                                    const std::string& what, char separator = ',');

// The shortest text that reads back as v ("-5", "6350000", "0.5",
// "1e+308"): for ranges and defaults in help texts and messages.
std::string NumberText(double v);
// text with its spaces made no-break spaces (U+00A0): --help keeps it on
// one line and shows plain spaces ("300 .. 1100 hPa", "48 000").
std::string Unbroken(const std::string& text);
// "LOW .. HIGH UNIT" and "above LOW, at most HIGH UNIT" (no unit: none),
// Unbroken: for the ranges shown by --help.
std::string RangeText(double low, double high, const std::string& unit = {});
std::string AboveAtMostText(double low, double high, const std::string& unit = {});
