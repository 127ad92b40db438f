// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the flight data file reader on arbitrary bytes. It must end
// every input with a result, never crash, and never allocate beyond what
// the input's own size allows (run with -malloc_limit_mb).
#include <cstddef>
#include <cstdint>

#include "core/StationPaths.h"
#include "files/FlightFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The reader logs every header it sees; a station folder that does not
  // exist makes the working log skip those lines instead of growing.
  static const bool rooted = [] {
    SetStationRoot("/nonexistent/zm-fuzz-station");
    return true;
  }();
  (void)rooted;
  for (bool onlyAttributes : {false, true}) {
    TZmdfMemoryInput input(data, size);
    TMeteoDataRecords mdr;
    FileImportMDRfromZMDFv1(mdr, input, onlyAttributes);
  }
  return 0;
}
