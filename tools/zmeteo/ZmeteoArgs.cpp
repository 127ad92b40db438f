// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZmeteoArgs.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {
bool Contains(const std::vector<std::string>& list, const std::string& w) {
  return std::find(list.begin(), list.end(), w) != list.end();
}
}  // namespace

// Options are matched before the dash test, so a value option takes the next word even if that
// word starts with "-". A repeated option keeps its last value, and a flag is stored as "1" so
// that Has() finds it.
TZmeteoArgs::TZmeteoArgs(const std::vector<std::string>& words,
                         const std::vector<std::string>& valueOptions,
                         const std::vector<std::string>& flagOptions) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (Contains(valueOptions, w)) {
      if (i + 1 >= words.size()) throw TUsageError(w + " needs a value");
      values_[w] = words[++i];
    } else if (Contains(flagOptions, w)) {
      values_[w] = "1";
    } else if (w.size() > 1 && w[0] == '-' && !std::isdigit(static_cast<unsigned char>(w[1]))) {
      throw TUsageError("unknown option " + w);
    } else {
      operands_.push_back(w);
    }
  }
}

std::string TZmeteoArgs::Value(const std::string& name, const std::string& fallback) const {
  auto it = values_.find(name);
  return it == values_.end() ? fallback : it->second;
}

double TZmeteoArgs::Number(const std::string& name, double fallback) const {
  // A value that is present but malformed throws rather than falling back.
  return Has(name) ? ParseNumber(Value(name), name) : fallback;
}

std::optional<std::vector<double>> TZmeteoArgs::Numbers(const std::string& name,
                                                        size_t count) const {
  if (!Has(name)) return std::nullopt;
  return ParseNumberList(Value(name), count, name);
}

double ParseNumber(const std::string& text, const std::string& what) {
  double v = 0;
  const char* end = text.data() + text.size();
  auto r = std::from_chars(text.data(), end, v);
  // from_chars reads no leading "+" or space and ignores the locale. The r.ptr != end test rejects
  // trailing text such as "1.5x", and isfinite rejects "inf" and "nan", which from_chars accepts.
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
  if (text.empty() || r.ec != std::errc() || r.ptr != end) {
    throw TUsageError(what + " must be a whole number from 0 to 18446744073709551615, not " +
                      (text.empty() ? "empty" : "\"" + text + "\""));
  }
  return v;
}

std::vector<double> ParseNumberList(const std::string& text, size_t count,
                                    const std::string& what) {
  std::vector<double> out;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    // For the last item comma is npos, and npos - start still reaches past the end, so substr
    // takes the rest of the text. An empty item, as in "1,,2" or after a trailing comma, fails in
    // ParseNumber.
    out.push_back(ParseNumber(text.substr(start, comma - start), what));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // The count is checked only after every item has parsed, so "1,x" reports the bad number rather
  // than the count.
  if (out.size() != count) {
    throw TUsageError(what + " needs " + std::to_string(count) + " comma-separated numbers");
  }
  return out;
}
