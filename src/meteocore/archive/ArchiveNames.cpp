// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/ArchiveNames.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/DateTimeValue.h"
#include "files/TextOut.h"

namespace {

// "%0*d" pads with zeros to at least width digits and never cuts a wider value: Digits(5, 2) gives
// "05", Digits(12345, 4) gives "12345"; 16 bytes hold any int with its sign.
std::string Digits(int value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  return buf;
}

// The language part of a locale name: "ru" of "ru_RU.UTF-8" or "ru@latin".
std::string_view LocaleLanguage(std::string_view locale) {
  // With none of "_.@" present, find_first_of gives npos and substr keeps the whole name, so "ru"
  // stays "ru" and "C" stays "C".
  const std::size_t end = locale.find_first_of("_.@");
  return locale.substr(0, end);
}

}  // namespace

const TArchiveDateNames& RussianArchiveDateNames() {
  static const TArchiveDateNames names{
      {"Январь", "Февраль", "Март", "Апрель", "Май", "Июнь", "Июль", "Август", "Сентябрь",
       "Октябрь", "Ноябрь", "Декабрь"},
      {"Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"}};
  return names;
}

const TArchiveDateNames& EnglishArchiveDateNames() {
  static const TArchiveDateNames names{
      {"January", "February", "March", "April", "May", "June", "July", "August", "September",
       "October", "November", "December"},
      {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}};
  return names;
}

const TArchiveDateNames& SystemArchiveDateNames() {
  // The first variable that is set and not empty decides alone; the ones after it are not looked
  // at.
  for (const char* var : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(var);
    if (value == nullptr || *value == '\0') continue;
    // "ru_RU.UTF-8" gives the Russian names; "en_US.UTF-8", "C" or "russian" give the English
    // ones.
    return LocaleLanguage(value) == "ru" ? RussianArchiveDateNames() : EnglishArchiveDateNames();
  }
  return EnglishArchiveDateNames();
}

int ArchiveWeekday(int year, int month, int day) {
  // 1970-01-01 was a Thursday.
  const long long days = DaysFromCivil(year, month, day);
  // Adding 3 puts Thursday at index 3 counted from Monday: day 0 gives 3. C++ % keeps the sign of
  // a negative count, so day -4 gives -1, and the next line turns it into 6 (Sunday, 1969-12-28).
  const long long fromMonday = (days + 3) % 7;
  return static_cast<int>(fromMonday < 0 ? fromMonday + 7 : fromMonday);
}

std::string ArchiveRelativeFileName(double startTime, const TArchiveDateNames& names) {
  TDateTimeParts p;
  if (!DecodeDateTimeValue(startTime, p)) return {};
  const std::string yearMonth = Digits(p.Year, 4) + "." + Digits(p.Month, 2);
  // p.Month is taken as 1 to 12, indexing LongMonths 0 to 11.
  const std::string& month = names.LongMonths[static_cast<std::size_t>(p.Month - 1)];
  const std::string& day =
      names.ShortDays[static_cast<std::size_t>(ArchiveWeekday(p.Year, p.Month, p.Day))];
  // For 2024-03-05 14:07:09 with the English names: "2024.03 (March)/2024.03.05. Tue
  // 14-07-09.zmdf".
  return yearMonth + " (" + month + ")/" + yearMonth + "." + Digits(p.Day, 2) + ". " + day + " " +
         Digits(p.Hour, 2) + "-" + Digits(p.Minute, 2) + "-" + Digits(p.Second, 2) + ".zmdf";
}

std::string ArchiveTae3FileName(double startTime) {
  TDateTimeParts p;
  if (!DecodeDateTimeValue(startTime, p)) return {};
  // The same time gives "05.03.2024-14.07.TAE03"; seconds are left out, so two flights in one
  // minute share a name.
  return Digits(p.Day, 2) + "." + Digits(p.Month, 2) + "." + Digits(p.Year, 4) + "-" +
         Digits(p.Hour, 2) + "." + Digits(p.Minute, 2) + ".TAE03";
}

std::string FreeArchiveFileName(const std::string& fileName) {
  // A name whose existence cannot be told counts as free: the write that
  // follows then fails with the file system's own reason.
  const auto taken = [](const std::string& name) {
    std::error_code ec;
    return std::filesystem::exists(name, ec) && !ec;
  };
  if (!taken(fileName)) return fileName;
  // extension() starts at the last dot of the file name only: "a/b.zmdf" gives stem "a/b" and
  // tries "a/b (2).zmdf"; a name without an extension gets the number at its end.
  const std::string ext = std::filesystem::path(fileName).extension().string();
  const std::string stem = fileName.substr(0, fileName.size() - ext.size());
  // The count starts at 2 and has no bound; it ends at the first name not taken.
  for (int n = 2;; ++n) {
    std::string candidate = stem + " (" + std::to_string(n) + ")" + ext;
    if (!taken(candidate)) return candidate;
  }
}
