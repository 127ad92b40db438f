// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Names of the flight archive: the month folder and file name of an archived
// flight, the name of its automatic TAE-3 report, and the month and day names
// of the system language that the folder and file names carry.

#include <array>
#include <string>

// Full month names (January first) and short day names (Monday first), UTF-8.
struct TArchiveDateNames {
  std::array<std::string, 12> LongMonths;
  std::array<std::string, 7> ShortDays;
};

// The Russian and the English names.
const TArchiveDateNames& RussianArchiveDateNames();
const TArchiveDateNames& EnglishArchiveDateNames();

// The names of the system language as the environment states it (LC_ALL,
// else LC_TIME, else LANG, the first one set and not empty): Russian for a
// locale whose language is "ru", English for any other. The names are the
// program's own, so a folder name does not depend on which locales the
// computer has installed.
const TArchiveDateNames& SystemArchiveDateNames();

// Day of the week of a civil date, 0 = Monday ... 6 = Sunday.
int ArchiveWeekday(int year, int month, int day);

// The archive file name of a flight that started at startTime (local
// date-time, days since 1899-12-30), relative to the archive root:
// "yyyy.mm (mmmm)/yyyy.mm.dd. ddd hh-nn-ss.zmdf". Empty for a time that is
// not a calendar date.
std::string ArchiveRelativeFileName(double startTime, const TArchiveDateNames& names);

// The name of the automatic TAE-3 report of that flight:
// "dd.mm.yyyy-hh.nn.TAE03". Empty for a time that is not a calendar date.
std::string ArchiveTae3FileName(double startTime);

// fileName when no file of that name exists; otherwise the same name with
// " (2)", " (3)" ... before its extension, the first one not taken. An
// archived flight is never overwritten by another flight that started in
// the same second.
std::string FreeArchiveFileName(const std::string& fileName);
