// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The text exports of a flight for other programs: the sounding table
// (".txt"), the flight path for map viewers (".kml") and the lower-flight
// table for unmanned aircraft (".bpla"). Each appends its extension when the
// name has none, reads the flight under its lock, writes CP1251 text with
// CR LF line ends and the point as decimal separator whatever the locale,
// and replaces the file only when all of it was written. A value a packet
// does not have (not a finite number) is an empty field in the ".txt" and
// ".bpla" tables; a packet without a finite longitude, latitude and height
// is left out of the ".kml" path. "nan" and "inf" are never written. True
// on success; on failure the reason goes to error when given.

#include <string>

#include "flight/MeteoDataRecords.h"

// The extensions appended to a file name that has none.
inline constexpr const char* kTXTfmt1Extension = ".txt";
inline constexpr const char* kKMLfmtExtension = ".kml";
inline constexpr const char* kBPLAfmt1Extension = ".bpla";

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
