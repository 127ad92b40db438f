// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small reader of INI files as the station's data files use them:
// "[section]" lines, "key=value" lines, comment lines beginning with ";" or
// "#". Section and key names are matched without regard to case; names and
// values are trimmed of spaces and tabs, and a value wholly inside one pair
// of double or single quotes loses them. Everything else of a value is kept
// as it is ("," and "\" included). For a name given twice the first one
// counts. The text is UTF-8 (a byte-order mark is skipped); a file that is
// not valid UTF-8 is read as CP1251. Not thread-safe; read once, then query.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class TIniFile {
 public:
  TIniFile() = default;
  // Parses the text of a file (raw bytes).
  explicit TIniFile(std::string_view bytes);
  // Reads the file; a missing or unreadable file gives an empty INI and
  // false.
  bool LoadFromFile(const std::filesystem::path& path);

  bool HasSection(std::string_view section) const;
  // The value, or def when the section or key is absent.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view def = {}) const;
  // The leading decimal integer of the value (an optional sign, then
  // digits; "12px" reads 12), or def when absent or without digits.
  long long ReadInteger(std::string_view section, std::string_view key, long long def = 0) const;

 private:
  struct Entry {
    std::string key, value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };
  void Parse(std::string_view bytes);
  const Section* FindSection(std::string_view name) const;
  std::vector<Section> sections_;
};

// True when bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);
