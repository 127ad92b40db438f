// SPDX-License-Identifier: GPL-3.0-or-later
// The multi-flight set's loading of flight data files. It lives with the
// flight file reader, which sits above the flight record library.
#include "files/FlightFile.h"
#include "flight/MultiMeteoData.h"

int TMultiMeteoData::ImportFromZMDFfile(const std::string& FileName) {
  return ImportFromFile(FileName, [](TMeteoDataRecords& mdr, const std::string& name) {
    return FileImportMDRfromZMDF(mdr, name, false);
  });
}
