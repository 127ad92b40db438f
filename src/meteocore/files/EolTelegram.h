// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The telegram export for the outside telegram-processing system: three
// text files beside each other, "<name>.info" (station and launch data),
// "<name>.tu" (temperature and humidity series) and "<name>.crd" (the
// sonde seen from the station). CP1251, CR LF, the point as decimal
// separator whatever the locale. Each file replaces an older one of the
// same name only when it was written whole.

#include <string>

#include "MeteoDataRecords.h"

// The default base name of a flight's telegram: ExportPath (ending in "/")
// + the start time as "yyyy-mm-dd/d.m.yyyy-hh.nn" (a folder per day).
std::string EOLDefaultFileName(const std::string& ExportPath, double StartTime);

// The export folder used when no folder is given: "eolexport/" in the
// station folder.
std::string EOLDefaultExportPath();

// Writes FileName + ".info", ".tu" and ".crd" in this order, each only when
// the one before succeeded; an empty FileName means
// EOLDefaultFileName(folder, Data.FCollectStartTime), the folder being
// ExportPath, or when that is empty the data collector's EOLExportPath, or
// without a collector EOLDefaultExportPath(). Missing folders are created. True when all three
// were written; the files written before a failure stay. On failure error
// (when given) gets the reason.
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
