// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ToolOptions.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "cli/ToolErrors.h"

namespace {

bool LooksLikeOption(const std::string& w) {
  // "-5" and "-0.5" are taken as values or operands, not options, and "-" alone is an operand.
  return w.size() > 1 && w[0] == '-' && !std::isdigit(static_cast<unsigned char>(w[1]));
}

// Checks the form of a value as its option's kind takes it.
void CheckForm(const TToolOption& o, const std::string& value) {
  // Parses only to throw on a bad form and discards the result; Flag and Text take any word.
  switch (o.kind) {
    case TOptionKind::Number:
      ParseNumber(value, o.name);
      break;
    case TOptionKind::WholeNumber:
      ParseWholeNumber(value, o.name);
      break;
    case TOptionKind::Numbers:
      ParseNumberList(value, static_cast<std::size_t>(o.count), o.name, o.separator);
      break;
    case TOptionKind::Flag:
    case TOptionKind::Text:
      break;
  }
}

std::string OperandsText(const std::vector<std::string>& names) {
  // One operand reads "one FILE"; more read, for example, "2 operands: IN OUT".
  if (names.size() == 1) return "one " + names[0];
  std::string text = std::to_string(names.size()) + " operands:";
  for (const std::string& n : names) text += " " + n;
  return text;
}

}  // namespace

TToolArgs::TToolArgs(const TToolCommand& command, const std::vector<std::string>& words)
    : options_(command.options) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    // Names are matched exactly; "--name=value" is not split, so it is reported as unknown.
    const auto it = std::find_if(options_.begin(), options_.end(),
                                 [&w](const TToolOption& o) { return o.name == w; });
    if (it == options_.end()) {
      // Any other word keeps its place in the operand list.
      if (LooksLikeOption(w)) throw TUsageError("unknown option " + w);
      operands_.push_back(w);
      continue;
    }
    // A flag stores "1" as its value.
    std::string value = "1";
    if (it->kind != TOptionKind::Flag) {
      // An option other than a flag given as the last word has no value to take.
      if (i + 1 >= words.size()) throw TUsageError(w + " needs a value");
      // The next word is always taken as the value, even one starting with '-', so "-o -x" gives
      // -o the value "-x".
      value = words[++i];
      CheckForm(*it, value);
    }
    auto& list = values_[w];
    // For an option that is not repeatable, a later occurrence replaces the earlier one; a
    // repeatable option keeps every value in order.
    if (!it->repeatable) list.clear();
    list.push_back(value);
  }
  for (const TToolOption& o : options_) {
    // Required options are checked only after all words are read, so their position does not
    // matter.
    if (o.required && !Has(o.name)) {
      throw TUsageError(command.name + " needs " + o.name +
                        (o.valueName.empty() ? "" : " " + o.valueName));
    }
  }
  if (operands_.size() != command.operands.size()) {
    if (command.operands.empty()) {
      // The sizes differ and the command takes none, so at least one operand was given and
      // operands_[0] exists.
      throw TUsageError(command.name + " takes no operand: " + operands_[0]);
    }
    throw TUsageError(command.name + " takes exactly " + OperandsText(command.operands));
  }
}

const TToolOption& TToolArgs::Option(const std::string& name) const {
  const auto it = std::find_if(options_.begin(), options_.end(),
                               [&name](const TToolOption& o) { return o.name == name; });
  // A name missing from the table is a programming error, not a usage error, so RunTool reports it
  // with status 1.
  if (it == options_.end()) throw std::logic_error("no option " + name + " in the table");
  return *it;
}

bool TToolArgs::Knows(const std::string& name) const {
  return std::any_of(options_.begin(), options_.end(),
                     [&name](const TToolOption& o) { return o.name == name; });
}

std::string TToolArgs::Text(const std::string& name) const {
  const auto it = values_.find(name);
  // Gives the last value given, or else the table's default, which may be empty.
  return it == values_.end() ? Option(name).defaultValue : it->second.back();
}

std::string TToolArgs::ValueOrDefault(const std::string& name) const {
  // An empty default counts as no default here.
  if (!Has(name) && Option(name).defaultValue.empty()) {
    throw std::logic_error(name + " has neither a value nor a default");
  }
  return Text(name);
}

double TToolArgs::Number(const std::string& name) const {
  // The text is parsed again on every call.
  return ParseNumber(ValueOrDefault(name), name);
}

std::uint64_t TToolArgs::WholeNumber(const std::string& name) const {
  return ParseWholeNumber(ValueOrDefault(name), name);
}

std::vector<double> TToolArgs::Numbers(const std::string& name) const {
  const TToolOption& o = Option(name);
  // How many numbers are needed and what separates them both come from the option's table entry.
  return ParseNumberList(ValueOrDefault(name), static_cast<std::size_t>(o.count), name,
                         o.separator);
}

std::vector<std::string> TToolArgs::All(const std::string& name) const {
  // Called only to throw logic_error for a name that is not in the table.
  Option(name);
  const auto it = values_.find(name);
  return it == values_.end() ? std::vector<std::string>{} : it->second;
}

bool AsksForHelp(const std::vector<std::string>& words) {
  // A help word counts wherever it stands, even as another option's value.
  return std::any_of(words.begin(), words.end(),
                     [](const std::string& w) { return w == "--help" || w == "-h"; });
}

double ParseNumber(const std::string& text, const std::string& what) {
  double v = 0;
  const char* end = text.data() + text.size();
  // from_chars ignores the locale and takes no leading '+' or spaces. "inf" and "nan" parse here
  // but fail the isfinite test, and "1e999" fails as out of range.
  auto r = std::from_chars(text.data(), end, v);
  // r.ptr != end rejects trailing characters, such as "1.5x".
  if (text.empty() || r.ec != std::errc() || r.ptr != end || !std::isfinite(v)) {
    throw TUsageError(what + ": \"" + text + "\" is not a number");
  }
  return v;
}

std::uint64_t ParseWholeNumber(const std::string& text, const std::string& what) {
  std::uint64_t v = 0;
  const char* end = text.data() + text.size();
  // from_chars takes no sign for an unsigned number: "-1" fails here
  // instead of wrapping round to the largest value.
  auto r = std::from_chars(text.data(), end, v);
  // Values above 2^64 - 1 fail as out of range, and trailing characters fail as in ParseNumber.
  if (text.empty() || r.ec != std::errc() || r.ptr != end) {
    throw TUsageError(what + " must be a whole number from 0 to 18446744073709551615, not " +
                      (text.empty() ? "empty" : "\"" + text + "\""));
  }
  return v;
}

std::vector<double> ParseNumberList(const std::string& text, std::size_t count,
                                    const std::string& what, char separator) {
  std::vector<double> out;
  std::size_t start = 0;
  while (true) {
    // The last piece ends at npos, so substr takes the rest. "1,2," leaves an empty last piece,
    // which ParseNumber rejects before the count is checked; empty text is one empty piece.
    const std::size_t at = text.find(separator, start);
    out.push_back(ParseNumber(text.substr(start, at - start), what));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  // Only after every piece has parsed: "1,2" for a count of 3 fails here.
  if (out.size() != count) {
    throw TUsageError(what + " needs " + std::to_string(count) +
                      (separator == ','
                           ? std::string(" comma-separated numbers")
                           : std::string(" numbers separated by '") + separator + "'"));
  }
  return out;
}

std::string NumberText(double v) {
  char buf[64];
  // Whole values below 1e15 are printed without a point: 3.0 gives "3".
  if (v == std::trunc(v) && std::fabs(v) < 1e15) {
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 0);
    return std::string(buf, r.ptr);
  }
  // As %g with the fewest digits that read back; the point whatever the
  // locale.
  for (int digits = 1; digits <= 17; ++digits) {
    // Tries more significant digits until the text parses back to the same double. 0.1 stops at 1
    // digit as "0.1", and 1e15 gives "1e+15".
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits);
    double back = 0;
    std::from_chars(buf, r.ptr, back);
    // 17 significant digits are enough to read back any double, so the loop always returns by
    // then.
    if (back == v || digits == 17) return std::string(buf, r.ptr);
  }
  return {};
}

// The no-break spaces keep a range on one line when ToolHelp wraps the text; Shown there turns
// them back into plain spaces.
std::string Unbroken(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch == ' ') {
      out += "\u00a0";
    } else {
      out += ch;
    }
  }
  return out;
}

std::string RangeText(double low, double high, const std::string& unit) {
  // For example, 0, 1.5 and "s" give "0 .. 1.5 s", with every space unbreakable.
  return Unbroken(NumberText(low) + " .. " + NumberText(high) + (unit.empty() ? "" : " " + unit));
}

std::string AboveAtMostText(double low, double high, const std::string& unit) {
  // For example, 0, 10 and "dB" give "above 0, at most 10 dB".
  return Unbroken("above " + NumberText(low) + ", at most " + NumberText(high) +
                  (unit.empty() ? "" : " " + unit));
}
