// SPDX-License-Identifier: GPL-3.0-or-later
#include "flight/MultiMeteoData.h"

TMultiMeteoData::~TMultiMeteoData() {
  Finalize();
}

void TMultiMeteoData::Init() {
  deleteall();
}

void TMultiMeteoData::Finalize() {
  deleteall();
}

int TMultiMeteoData::Count() {
  TSafeLock guard(cs_);
  return static_cast<int>(Data.size());
}

// ImportFromFile calls this while already holding the set's lock, so on that path the lock is
// entered a second time by the same thread. Indices are positions in Data, so the returned index
// is Count() - 1 at the time of the call.
int TMultiMeteoData::initNewMeteoDataRecordsSet() {
  TSafeLock guard(cs_);
  // The set grows in steps of 10 flights.
  if (Data.size() == Data.capacity()) Data.reserve(Data.capacity() + 10);
  Data.push_back(std::make_unique<TArchiveRecord>());
  return static_cast<int>(Data.size()) - 1;
}

// Takes no lock, so the caller must already hold cs_. The comparison is exact and case-sensitive,
// and the first match wins.
int TMultiMeteoData::FindFileLocked(const std::string& fileName) const {
  for (std::size_t i = 0; i < Data.size(); ++i)
    if (Data[i]->Filename == fileName) return static_cast<int>(i);
  return -1;
}

int TMultiMeteoData::ImportFromFile(const std::string& FileName, const TFlightReader& reader) {
  TSafeLock guard(cs_);
  // A file name that is already loaded returns the existing index, and reader is never called.
  const int loaded = FindFileLocked(FileName);
  if (loaded >= 0) return loaded;
  const int index = initNewMeteoDataRecordsSet();
  TArchiveRecord& rec = *Data[static_cast<std::size_t>(index)];
  bool ok = false;
  // An empty reader gives ok == false, so the new record is removed and -1 returned. A throwing
  // reader also has its record removed before the exception goes on to the caller.
  try {
    ok = reader && reader(rec.MDR, FileName);
  } catch (...) {
    deleteMeteoDataRecordsSet(index);
    throw;
  }
  if (!ok) {
    deleteMeteoDataRecordsSet(index);
    return -1;
  }
  rec.Filename = FileName;
  return index;
}

void TMultiMeteoData::deleteMeteoDataRecordsSet(int index) {
  TSafeLock guard(cs_);
  // Erasing moves every later flight down one place, so any index a caller kept for a later flight
  // now names the next one.
  if (index < 0 || index >= static_cast<int>(Data.size())) return;
  Data[static_cast<std::size_t>(index)]->MDR.Finalize();
  Data.erase(Data.begin() + index);
}

void TMultiMeteoData::deleteall() {
  TSafeLock guard(cs_);
  for (auto& rec : Data) rec->MDR.Finalize();
  Data.clear();
}

// The lock taken here ends when this returns, so the pointer is only kept alive by the caller's
// own Lock/LockTry.
TArchiveRecord* TMultiMeteoData::GetPMDR(int index) {
  TSafeLock guard(cs_);
  if (index < 0 || index >= static_cast<int>(Data.size())) return nullptr;
  return Data[static_cast<std::size_t>(index)].get();
}
