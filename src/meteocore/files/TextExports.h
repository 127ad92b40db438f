// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The text exports of a flight for other programs: the sounding table
// (".txt"), the flight path for map viewers (".kml") and the lower-flight
// table for unmanned aircraft (".bpla"). Each appends its extension when the
// name has none, reads the flight under its lock, writes CP1251 text with
// CR LF line ends and the point as decimal separator whatever the locale,
// and replaces the file only when all of it was written. True on success;
// on failure the reason goes to error when given.

#include <string>

#include "MeteoDataRecords.h"

bool FileExportMDRtoTXTfmt1(TMeteoDataRecords& mdr, const std::string& FileName,
                            std::string* error = nullptr);
bool FileExportMDRtoKMLfmt(TMeteoDataRecords& mdr, const std::string& FileName,
                           std::string* error = nullptr);
bool FileExportMDRtoBPLAfmt1(TMeteoDataRecords& mdr, const std::string& FileName,
                             std::string* error = nullptr);

// The file texts themselves (CP1251 bytes), for the writers above and the
// print and preview code. The caller holds the flight's lock.
std::string TXTfmt1Text(const TMeteoDataRecords& mdr);
std::string KMLfmtText(const TMeteoDataRecords& mdr);
std::string BPLAfmt1Text(const TMeteoDataRecords& mdr);
