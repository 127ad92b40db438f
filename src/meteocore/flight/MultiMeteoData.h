// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Flights opened for comparison beside the current one, each with the file
// it came from. Every operation takes the set's lock (identifier 37).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "flight/MeteoDataRecords.h"

// One flight of the set and the file it was read from.
struct TArchiveRecord {
  TMeteoDataRecords MDR;
  std::string Filename;
};

class TMultiMeteoData {
 public:
  // Fills a flight from a file; true when the file was read.
  using TFlightReader = std::function<bool(TMeteoDataRecords& mdr, const std::string& fileName)>;

  TMultiMeteoData() = default;
  ~TMultiMeteoData();
  TMultiMeteoData(const TMultiMeteoData&) = delete;
  TMultiMeteoData& operator=(const TMultiMeteoData&) = delete;

  void Init();      // an empty set
  void Finalize();  // deletes every flight

  int Count();
  // Appends an initialised flight record; returns its index.
  int initNewMeteoDataRecordsSet();
  // The flight read from FileName: when a flight with exactly this file name
  // is loaded already, its index (the file is not read again); otherwise a
  // new set is filled by reader and gets the file name, or is removed again
  // when reading fails (-1).
  int ImportFromFile(const std::string& FileName, const TFlightReader& reader);
  // ImportFromFile with the flight data file reader. Defined by the files
  // library (link zmfiles to call it).
  int ImportFromZMDFfile(const std::string& FileName);
  // Finalises the flight at index and moves the later ones down; other
  // indices are ignored.
  void deleteMeteoDataRecordsSet(int index);
  void deleteall();
  // The flight at index, or nullptr. The pointer stays valid while the
  // caller holds the set's lock (Lock or LockTry) and deletes nothing.
  TArchiveRecord* GetPMDR(int index);

  void Lock() { cs_.Enter(); }
  void Unlock() { cs_.Leave(); }
  // The engine's timed try (about six seconds); true when taken.
  bool LockTry() { return cs_.TryEnter(); }

 private:
  int FindFileLocked(const std::string& fileName) const;

  TSafeCriticalSection cs_{kLockIdMultiFlight};
  std::vector<std::unique_ptr<TArchiveRecord>> Data;
};
