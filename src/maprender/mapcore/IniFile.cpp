// SPDX-License-Identifier: GPL-3.0-or-later
#include "mapcore/IniFile.h"

#include <cctype>
#include <fstream>
#include <iterator>

#include "core/TextCodec.h"

namespace {

std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

// The check follows the standard UTF-8 encoding rules. Parse uses it to decide whether the bytes
// need converting.
bool IsValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    int extra;
    char32_t cp;
    if (b0 < 0x80) {
      ++i;
      continue;
    } else if ((b0 & 0xE0) == 0xC0) {
      extra = 1;
      cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
      extra = 2;
      cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
      extra = 3;
      cp = b0 & 0x07;
    } else {
      return false;
    }
    // The whole sequence, bytes i + 1 to i + extra, must lie inside the string. A lead byte too
    // close to the end makes the text invalid.
    if (i + static_cast<std::size_t>(extra) >= s.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
      return false;
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

TIniFile::TIniFile(std::string_view bytes) {
  Parse(bytes);
}

bool TIniFile::LoadFromFile(const std::filesystem::path& path) {
  // The sections are cleared first, so a file that cannot be opened leaves the object empty and
  // not holding the old data.
  sections_.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return false;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  Parse(bytes);
  return true;
}

void TIniFile::Parse(std::string_view bytes) {
  sections_.clear();
  // A UTF-8 byte-order mark is skipped. Any text that is not valid UTF-8 is run through
  // Cp1251ToUtf8, and converted keeps those bytes alive while bytes points into them.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  std::string converted;
  if (!IsValidUtf8(bytes)) {
    converted = Cp1251ToUtf8(bytes);
    bytes = converted;
  }
  Section* current = nullptr;
  std::size_t pos = 0;
  // The loop runs while pos <= size so that a last line without a newline is still read. After a
  // final newline it sees one empty line and skips it.
  while (pos <= bytes.size()) {
    std::size_t end = bytes.find('\n', pos);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view line = Trim(bytes.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      if (close == std::string_view::npos) {
        // A header without ']' ends the current section, so the keys that follow are dropped until
        // the next valid header.
        current = nullptr;
        continue;
      }
      sections_.push_back({std::string(Trim(line.substr(1, close - 1))), {}});
      // current points into sections_. It is only used until the next push_back, and it is taken
      // again after each one.
      current = &sections_.back();
      continue;
    }
    if (current == nullptr) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = Trim(line.substr(0, eq));
    std::string_view value = Trim(line.substr(eq + 1));
    // The quotes are removed only when the same kind of quote both opens and closes the value.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    // Duplicate sections and keys are all kept, but FindSection and ReadString return the first
    // match.
    if (!key.empty()) current->entries.push_back({std::string(key), std::string(value)});
  }
}

const TIniFile::Section* TIniFile::FindSection(std::string_view name) const {
  for (const Section& s : sections_)
    if (EqualNoCase(s.name, name)) return &s;
  return nullptr;
}

bool TIniFile::HasSection(std::string_view section) const {
  return FindSection(section) != nullptr;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view def) const {
  if (const Section* s = FindSection(section))
    for (const Entry& e : s->entries)
      if (EqualNoCase(e.key, key)) return e.value;
  return std::string(def);
}

long long TIniFile::ReadInteger(std::string_view section, std::string_view key,
                                long long def) const {
  // An optional sign is read, then the leading digits. Trailing text is ignored, so "12px" gives
  // 12. A value with no digits, or an empty one, gives def.
  const std::string v = ReadString(section, key, {});
  std::size_t i = 0;
  bool negative = false;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
  if (i >= v.size() || !std::isdigit(static_cast<unsigned char>(v[i]))) return def;
  long long n = 0;
  for (; i < v.size() && std::isdigit(static_cast<unsigned char>(v[i])); ++i) {
    // Stopping once the value exceeds 10^11 keeps n * 10 + 9 far inside the range of long long.
    if (n > 100000000000LL) break;  // far beyond any value an INI of ours holds
    n = n * 10 + (v[i] - '0');
  }
  return negative ? -n : n;
}
