// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The telegram export for the outside telegram-processing system: three
// text files beside each other, "<name>.info" (station and launch data),
// "<name>.tu" (temperature and humidity series) and "<name>.crd" (the
// sonde seen from the station). CP1251, CR LF, the point as decimal
// separator whatever the locale. A value the flight does not have (not a
// finite number) is never written as "nan" or "inf": the ".info" line keeps
// its key with an empty value, and a ".tu" or ".crd" record that lacks its
// time or one of its values is left out (those series have no mark for a
// missing value).

#include <string>
#include <vector>

#include "flight/MeteoDataRecords.h"

// The default base name of a flight's telegram: ExportPath (ending in "/")
// + the start time as "yyyy-mm-dd/d.m.yyyy-hh.nn" (a folder per day).
std::string EOLDefaultFileName(const std::string& ExportPath, double StartTime);

// The export folder used when no folder is given: "eolexport/" in the
// station folder.
std::string EOLDefaultExportPath();

// The base name ExportEOLtelegramm writes under: FileName, or when that is
// empty EOLDefaultFileName(folder, Data.FCollectStartTime), the folder being
// ExportPath, or when that is empty the data collector's EOLExportPath, or
// without a collector EOLDefaultExportPath().
std::string EOLTelegramBaseName(TMeteoDataRecords& Data, const std::string& FileName,
                                const std::string& ExportPath = {});

// The three file names of a telegram with that base name, in the order
// written: base + ".info", ".tu", ".crd".
std::vector<std::string> EOLTelegramFileNames(const std::string& base);

// Writes the telegram under EOLTelegramBaseName(Data, FileName, ExportPath)
// + ".info", ".tu" and ".crd", in this order. Missing folders are created.
// The telegram is written whole or not at all: the three files go to
// temporary files first and are renamed to their names only when all three
// were written, so a failure (a full disk) leaves no part of it and an
// older telegram of the same name as it was. True when all three were
// written. On failure error (when given) gets the reason.
bool ExportEOLtelegramm(TMeteoDataRecords& Data, const std::string& FileName,
                        const std::string& ExportPath = {}, std::string* error = nullptr);

// One file each. With uselocks the record is locked while it is read (the
// series files take the lock record by record, so a flight still being
// collected can be exported). A file that cannot be written is reported as
// "Work::Error save eol INFO file to ", "Work::Error save eol TU file to "
// or "Work::Error save eol CDR file to " + the file name.
bool ExplorEOLtele_INFO(TMeteoDataRecords& Data, const std::string& FileName, bool uselocks,
                        std::string* error = nullptr);
bool ExplorEOLtele_TU(TMeteoDataRecords& Data, const std::string& FileName, bool uselocks,
                      std::string* error = nullptr);
bool ExplorEOLtele_CRD(TMeteoDataRecords& Data, const std::string& FileName, bool uselocks,
                       std::string* error = nullptr);
