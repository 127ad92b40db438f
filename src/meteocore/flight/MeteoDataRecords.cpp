// SPDX-License-Identifier: GPL-3.0-or-later
#include "flight/MeteoDataRecords.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>

#include "core/DateTimeValue.h"
#include "core/GlobalVars.h"
#include "core/SafeLocks.h"
#include "core/TextCodec.h"
#include "core/WorkingLog.h"
#include "flight/MeteoMath.h"
#include "flight/WindLayerPerformer.h"

// ---------------------------------------------------------------- clock

namespace {

// The default "now" of the station clock; SetStationClock falls back to it whenever a replacement
// clock leaves Now empty.
double SystemNow() {
  return LocalDateValueNow();
}

// Whole hours, truncated towards zero (+5:30 gives 5, -3:30 gives -3).
int SystemUtcOffsetHours() {
  // The offset is asked for the present instant, not for any flight's date, so a record read later
  // gets the offset in force at reading time.
  return static_cast<int>(LocalUtcOffsetSeconds(static_cast<double>(std::time(nullptr))) / 3600);
}

// Guards g_clock. Readers get a copy of the clock, so the clock functions run after this mutex has
// been released.
std::mutex g_clockMutex;
TStationClock g_clock{&SystemNow, &SystemUtcOffsetHours};

// Every byte is cleared, padding included. This all-zero packet is what the out-of-range and empty
// cases of the getters return.
zpUniPacket ZeroPacket() {
  zpUniPacket p;
  std::memset(&p, 0, sizeof p);
  return p;
}

}  // namespace

// Returning by value lets StationNow call the functions without holding g_clockMutex. A
// replacement clock may then take the flight's locks without ordering trouble against this mutex.
TStationClock GetStationClock() {
  std::lock_guard<std::mutex> guard(g_clockMutex);
  return g_clock;
}

void SetStationClock(const TStationClock& clock) {
  std::lock_guard<std::mutex> guard(g_clockMutex);
  // Each member is replaced on its own, so a test can pin only the time and keep the system's time
  // zone.
  g_clock.Now = clock.Now ? clock.Now : std::function<double()>(&SystemNow);
  g_clock.UtcOffsetHours =
      clock.UtcOffsetHours ? clock.UtcOffsetHours : std::function<int()>(&SystemUtcOffsetHours);
}

double StationNow() {
  return GetStationClock().Now();
}
int StationUtcOffsetHours() {
  return GetStationClock().UtcOffsetHours();
}

// ---------------------------------------------------------------- special points

// Room for n records by the growth rule of the flight's arrays.
static std::size_t GrownRoom(int n, std::size_t extra) {
  const std::size_t count = n < 0 ? 0 : static_cast<std::size_t>(n);
  // Example: 30 records with extra 10 give 30/3 + 30 + 10 = 50 slots.
  return count / 3 + count + extra;
}

void TSpecPointsRecords::ValidateArr(int newCount) {
  // Growth happens once the count reaches the capacity. For an empty list, adding the first point
  // reserves 1/3 + 1 + 10 = 11 slots.
  if (newCount >= Capacity()) Data.reserve(GrownRoom(newCount, 10));
}

void TSpecPointsRecords::Add(const zpUniPacket& puni, std::int32_t srcIndex) {
  ValidateArr(Count() + 1);
  zpUniPacketForSpecPoint sp;
  sp.puni = puni;
  sp.srcdindex = srcIndex;
  Data.push_back(sp);
}

void TSpecPointsRecords::CopyTo(TSpecPointsRecords& dst) const {
  // Without this guard, dst.Zero() would empty the source before it was copied.
  if (&dst == this) return;
  dst.Zero();
  dst.ValidateArr(Count());
  dst.Data = Data;
  dst.lastindex = lastindex;
  dst.currentindex = currentindex;
}

void TSpecPointsRecords::Zero() {
  // Swapping with an empty array releases the memory. A clear() would keep the old capacity.
  zpUniArrayForSP().swap(Data);
  lastindex = 0;
  currentindex = 0;
}

// ---------------------------------------------------------------- flight record

TMeteoDataRecords::TMeteoDataRecords() {
  Init();
}

TMeteoDataRecords::~TMeteoDataRecords() = default;

void TMeteoDataRecords::Init() {
  // The record lock is held throughout. AttsClear takes the separate attribute lock inside it, so
  // both locks are held briefly at once.
  TSafeLock guard(cs_);
  FStation = ZeroPacket();
  FProbe = TProbeParams{};
  FStartTunerFreq = 0;
  SynoptIndex.clear();
  StatDescript.clear();
  Overcast.clear();
  AttsClear();
  iscsinit = true;
  ClearFlightLocked();
}

void TMeteoDataRecords::ClearFlightLocked() {
  Tropopa1 = TROPOPAUSE{};
  Tropopa2 = TROPOPAUSE{};
  SpecPointsT.Zero();
  SpecPointsS.Zero();
  SpecPointsD.Zero();
  SpecPointsH.Zero();
  PrevIndex = 0;
  wind1km_iscalc = false;
  wind1km_value = 0;
  wind1km_angle = 0;
  NextHeight = 0;
  CurrentHeight = 0;
  FCollectStartTime = 0;
  FCollectStopTime = 0;
  MinHeight = 0;
  MaxHeight = 0;
  zpUniArray().swap(Data);  // the room is released, the next flight starts small
  // Any value below -24 makes GetGMT look the offset up again, so emptying the flight also drops
  // the cached offset.
  GMTCache = -1000;
}

void TMeteoDataRecords::Zero(bool uselocks) {
  TSafeLock guard(cs_, uselocks);
  ClearFlightLocked();
}

void TMeteoDataRecords::Finalize() {
  // Zero runs first, under the record lock. The attributes are dropped afterwards under their own
  // lock.
  Zero(true);
  iscsinit = false;
  AttsClear();
}

// The group numbers follow T, H, S, D. This order differs from the order in which the members are
// declared.
TSpecPointsRecords* TMeteoDataRecords::pSpRecs(int group) {
  switch (group) {
    case spgTemp:
      return &SpecPointsT;
    case spgHumidity:
      return &SpecPointsH;
    case spgWindSpeed:
      return &SpecPointsS;
    case spgWindDir:
      return &SpecPointsD;
    default:
      return nullptr;
  }
}

void TMeteoDataRecords::AfterMove() {
  // The special-point lists are members and need no re-pointing. The
  // tropopause search belongs to the height-grid code and is run by it.
}

void TMeteoDataRecords::AfterLoad(bool uselocks) {
  TSafeLock guard(cs_, uselocks);
  for (zpUniPacket& p : Data) {
    const double va = p.VaRad;
    const double vw = p.Vwind;
    // Adding pi turns the direction by half a turn, so the components point the way the air moves.
    // Example: VaRad 0 with Vwind 10 gives Vnorth = cos(pi)·10 = -10 and Veast about 0.
    p.Vnorth = std::cos(va + kDesignPi) * vw;
    p.Veast = std::sin(va + kDesignPi) * vw;
    // A humidity of 0 or below yields kNoDewPoint rather than a number.
    p.DewPoint = GetDewpoint(p.SRC.valTEMPgrad_radc, p.SRC.valHUMpers);
  }
  // Wind shear needs the wind limiter's layer table; without the limiter the
  // stored values stay as they were read.
  if (WindPerformer != nullptr) WindPerformer->RecalcGradientsForArray(Data, 0, Count());
}

void TMeteoDataRecords::CopyTo(TMeteoDataRecords& mdr, bool uselocks) const {
  // Copying onto itself would run Init on the source and wipe it.
  if (&mdr == this) return;
  TSafeLock source(cs_, uselocks);
  // Init takes mdr's own locks and releases them. The target lock is then taken again for the
  // field copy, while the source lock stays held.
  mdr.Init();
  {
    TSafeLock target(mdr.cs_);
    // Example: 300 packets reserve 100 + 300 + 50 = 450 slots.
    mdr.Data.reserve(GrownRoom(Count(), 50));
    mdr.Data = Data;
    mdr.MinHeight = MinHeight;
    mdr.MaxHeight = MaxHeight;
    mdr.NextHeight = NextHeight;
    mdr.CurrentHeight = CurrentHeight;
    mdr.PrevIndex = PrevIndex;
    mdr.FStation = FStation;
    mdr.FProbe = FProbe;
    mdr.FCollectStartTime = FCollectStartTime;
    mdr.FCollectStopTime = FCollectStopTime;
    mdr.FStartTunerFreq = FStartTunerFreq;
    mdr.SynoptIndex = SynoptIndex;
    mdr.StatDescript = StatDescript;
    mdr.Overcast = Overcast;
    mdr.wind1km_iscalc = wind1km_iscalc;
    mdr.wind1km_value = wind1km_value;
    mdr.wind1km_angle = wind1km_angle;
    SpecPointsT.CopyTo(mdr.SpecPointsT);
    SpecPointsS.CopyTo(mdr.SpecPointsS);
    SpecPointsD.CopyTo(mdr.SpecPointsD);
    SpecPointsH.CopyTo(mdr.SpecPointsH);
    mdr.Tropopa1 = Tropopa1;
    mdr.Tropopa2 = Tropopa2;
    mdr.GMTCache = GMTCache;
    {
      // Both attribute mutexes are taken together with std::scoped_lock's deadlock avoidance. Two
      // copies running in opposite directions then cannot block each other.
      std::scoped_lock atts(AttsCS_, mdr.AttsCS_);
      mdr.Attributes = Attributes;
    }
  }
  mdr.AfterMove();
}

void TMeteoDataRecords::GrowFor(int newCount) {
  // This uses the same rule as GrowFor but with 50 spare slots. Example: filling past capacity at
  // 90 packets reserves 30 + 90 + 50 = 170.
  if (newCount >= Capacity()) Data.reserve(GrownRoom(newCount, 50));
}

int TMeteoDataRecords::AddElem() {
  return AddElemData(ZeroPacket());
}

int TMeteoDataRecords::AddElemData(const zpUniPacket& Elem) {
  TSafeLock guard(cs_);
  GrowFor(Count() + 1);
  Data.push_back(Elem);
  // The index is computed while the lock is still held. It is therefore this packet's index even
  // if another thread appends right after.
  return Count() - 1;
}

void TMeteoDataRecords::DelElem(int index) {
  TSafeLock guard(cs_);
  // An out-of-range index is dropped silently; no report is made.
  if (index < 0 || index >= Count()) return;
  Data.erase(Data.begin() + index);
}

void TMeteoDataRecords::SetCountZeroed(int n) {
  TSafeLock guard(cs_);
  if (n < 0) n = 0;
  // Clearing keeps the capacity, and GrowFor only adds to it. Old packets are not kept, even when
  // n is larger.
  Data.clear();
  GrowFor(n);
  Data.resize(static_cast<std::size_t>(n), ZeroPacket());
}

void TMeteoDataRecords::KeepLast(int n) {
  TSafeLock guard(cs_);
  if (n < 0) n = 0;
  if (n >= Count()) return;
  // Example: with 10 packets, KeepLast(3) erases the first 7, and packets 7..9 become 0..2.
  Data.erase(Data.begin(), Data.end() - n);
}

zpUniPacket TMeteoDataRecords::GetRecord(int index) const {
  TSafeLock guard(cs_);
  // Out-of-range indices return the all-zero packet, so the caller cannot tell them from a zeroed
  // stored packet.
  if (index < 0 || index >= Count()) return ZeroPacket();
  return Data[static_cast<std::size_t>(index)];
}

zpUniPacket TMeteoDataRecords::pLastRecord() const {
  TSafeLock guard(cs_);
  return Data.empty() ? ZeroPacket() : Data.back();
}

int TMeteoDataRecords::GetRecordIndexByNearestGeoidHeight(bool uselocks, double Height) const {
  TSafeLock guard(cs_, uselocks);
  // -1 means nothing chosen yet. The first finite distance is always taken; after that only a
  // strictly smaller one replaces it.
  int best = -1;
  double bestDistance = 0;
  for (int i = 0; i < Count(); ++i) {
    const double d = std::fabs(Data[static_cast<std::size_t>(i)].HeightGeoid - Height);
    // Strictly nearer only: of equally near packets the earlier one wins. A
    // packet with a non-finite height is never chosen over a real one.
    if (best < 0 ? !std::isnan(d) : d < bestDistance) {
      // Example: heights 100, 200 and 300 with Height 150 give distances 50, 50 and 150. Index 0
      // stays chosen.
      best = i;
      bestDistance = d;
    }
  }
  // If every height is non-finite but packets exist, the first packet is returned.
  if (best < 0 && Count() > 0) best = 0;
  return best;
}

zpUniPacket TMeteoDataRecords::GetRecordByNearestGeoidHeight(bool uselocks, double Height) const {
  TSafeLock guard(cs_, uselocks);
  // False is passed because this method already holds the lock when uselocks is set.
  const int index = GetRecordIndexByNearestGeoidHeight(false, Height);
  return index >= 0 ? Data[static_cast<std::size_t>(index)] : ZeroPacket();
}

double TMeteoDataRecords::GetDataFieldAsDouble(const TUniFieldRecords& fields, int IndexOfField,
                                               int Dataindex) const {
  TSafeLock guard(cs_);
  // An out-of-range packet index gives 0 without consulting the field catalogue.
  if (Dataindex < 0 || Dataindex >= Count()) return 0.0;
  return fields.GetPuniFieldAsDouble(Data[static_cast<std::size_t>(Dataindex)], IndexOfField);
}

double TMeteoDataRecords::GetSPRDataRecord(const zpUniPacket& puni, int sgtype) {
  switch (sgtype) {
    case spgTemp:
      return puni.SRC.valTEMPgrad_radc;
    case spgHumidity:
      return puni.SRC.valHUMpers;
    case spgWindSpeed:
      return puni.Vwind;
    case spgWindDir:
      // The direction is read in degrees (VaGrad), not the radians used by AfterLoad.
      return puni.VaGrad;
    default:
      return 0.0;
  }
}

double TMeteoDataRecords::GetCollectStartTime() const {
  return FCollectStartTime > 0 ? FCollectStartTime : StationNow();
}

double TMeteoDataRecords::GetCollectStopTime() const {
  // Example: a start of 45000.5 days with a last flytime of 7200 s gives 45000.5 + 7200/86400 ≈
  // 45000.5833.
  if (FCollectStopTime > 0) return FCollectStopTime;
  TSafeLock guard(cs_);
  const double flytime = Data.empty() ? 0.0 : Data.back().SRC.flytime;
  // Flight time is in seconds; a day has 86 400 of them.
  return GetCollectStartTime() + flytime / kSecondsPerDay;
}

int TMeteoDataRecords::GetGMT() {
  TSafeLock cache(cs_);
  // Any value from -24 up counts as already looked up. This also covers a genuine 0 offset, so it
  // is not looked up again.
  if (GMTCache >= -24) return GMTCache;
  int result = 0;
  bool fromAttribute = false;
  {
    std::lock_guard<std::recursive_mutex> guard(AttsCS_);
    const TMeteoDataRecordsAttribute* att = FindAttLocked(kAttGmt);
    // Only an attribute of type udtInt32 holding exactly 4 bytes is used. memcpy reads it from the
    // byte vector without alignment assumptions.
    if (att && att->DataType == udtInt32 && att->DataSize() == 4) {
      std::int32_t v;
      std::memcpy(&v, att->Data.data(), 4);
      result = v;
      fromAttribute = true;
    }
  }
  // The computer's offset is cached as well. A later change of the station clock is not seen until
  // Zero resets GMTCache.
  if (!fromAttribute) result = StationUtcOffsetHours();
  GMTCache = result;
  return result;
}

double TMeteoDataRecords::GetGrounErrorTemp() const {
  TSafeLock guard(cs_);
  if (Data.empty()) return 0.0;
  // The station temperature counts as a reference only when its valTEMPgrad_src is non-zero;
  // otherwise the raw first-packet temperature is returned.
  const double reference = FStation.SRC.valTEMPgrad_src != 0 ? FStation.SRC.valTEMPgrad_radc : 0.0;
  return Data.front().SRC.valTEMPgrad_radc - reference;
}

double TMeteoDataRecords::GetGrounErrorHymi() const {
  TSafeLock guard(cs_);
  if (Data.empty()) return 0.0;
  return Data.front().SRC.valHUMpers - FStation.SRC.valHUMpers;
}

// ---------------------------------------------------------------- attributes

std::string TMeteoDataRecords::DefaultAttName(std::string_view Mnemo) {
  // Keys match after cutting to 11 UTF-16 units. Two keys that agree in their first 11 units
  // therefore name the same attribute.
  const std::string key = CutToUtf16Units(Mnemo, TMeteoDataRecordsAttribute::kMnemonicUnits);
  if (key == kAttProbeSerial) return "Серийный номер зонда";
  if (key == kAttProbeSensorSerial) return "Серийный номер датчиков зонда";
  if (key == kAttProbeDate) return "Дата изготовления зонда";
  if (key == kAttProbeType) return "Тип используемого зонда";
  return {};
}

const TMeteoDataRecordsAttribute* TMeteoDataRecords::FindAttLocked(std::string_view key) const {
  const std::string cut = CutToUtf16Units(key, TMeteoDataRecordsAttribute::kMnemonicUnits);
  // The search is linear and returns the first match. FindOrAddAttLocked keeps keys unique, so
  // there is only one.
  for (const TMeteoDataRecordsAttribute& a : Attributes.Items)
    if (a.AttMnemonic == cut) return &a;
  return nullptr;
}

TMeteoDataRecordsAttribute* TMeteoDataRecords::FindAttLocked(std::string_view key) {
  // The non-const overload reuses the const search. Casting away const is allowed here because the
  // object itself is non-const.
  return const_cast<TMeteoDataRecordsAttribute*>(
      static_cast<const TMeteoDataRecords*>(this)->FindAttLocked(key));
}

TMeteoDataRecordsAttribute& TMeteoDataRecords::FindOrAddAttLocked(std::string_view key) {
  // An existing attribute is returned unchanged, including its name, type and data.
  if (TMeteoDataRecordsAttribute* found = FindAttLocked(key)) return *found;
  // The list grows in steps of 10.
  std::vector<TMeteoDataRecordsAttribute>& items = Attributes.Items;
  // Example: a full list with capacity 10 grows to 20. Pointers obtained earlier from
  // FindAttLocked become invalid once this reserve runs.
  if (items.size() == items.capacity()) items.reserve(items.capacity() + 10);
  TMeteoDataRecordsAttribute att;
  att.AttMnemonic = CutToUtf16Units(key, TMeteoDataRecordsAttribute::kMnemonicUnits);
  att.AttName = DefaultAttName(att.AttMnemonic);
  // A new attribute starts as binary with no data, until the caller stores its value and type.
  att.DataType = udtBinary;
  items.push_back(std::move(att));
  return items.back();
}

std::optional<TMeteoDataRecordsAttribute> TMeteoDataRecords::AttsFind(
    std::string_view Mnemo) const {
  std::lock_guard<std::recursive_mutex> guard(AttsCS_);
  const TMeteoDataRecordsAttribute* att = FindAttLocked(Mnemo);
  if (!att) return std::nullopt;
  return *att;
}

void TMeteoDataRecords::Att_Str_Set(std::string_view Mnemo, std::string_view value) {
  // The text is converted before the lock is taken, so the lock covers only the lookup and the
  // store.
  const std::string bytes = Utf16ToLEBytes(Utf8ToUtf16(value));
  std::lock_guard<std::recursive_mutex> guard(AttsCS_);
  TMeteoDataRecordsAttribute& att = FindOrAddAttLocked(Mnemo);
  att.Data.assign(bytes.begin(), bytes.end());
  att.DataType = udtWideString;
}

std::string TMeteoDataRecords::Att_Str_Get(std::string_view Mnemo) const {
  std::lock_guard<std::recursive_mutex> guard(AttsCS_);
  const TMeteoDataRecordsAttribute* att = FindAttLocked(Mnemo);
  // Empty data, an odd byte count or another type all give an empty string.
  if (!att || att->DataType != udtWideString || att->Data.empty() || att->Data.size() % 2 != 0)
    return {};
  const std::string_view bytes(reinterpret_cast<const char*>(att->Data.data()), att->Data.size());
  return Utf16ToUtf8(LEBytesToUtf16(bytes));
}

void TMeteoDataRecords::Att_Ptr_Set(std::string_view Mnemo, const void* ptr, tudtfr type,
                                    std::int32_t size) {
  if (size < 0 || (ptr == nullptr && size > 0)) {
    ZM_ASSERT_MSG("Att_Ptr_Set: bad data block for attribute " + std::string(Mnemo));
    return;
  }
  std::lock_guard<std::recursive_mutex> guard(AttsCS_);
  TMeteoDataRecordsAttribute& att = FindOrAddAttLocked(Mnemo);
  const auto* bytes = static_cast<const std::uint8_t*>(ptr);
  // With size 0 and a null ptr, the range is empty. The attribute then exists with no data and the
  // given type.
  att.Data.assign(bytes, bytes + size);
  att.DataType = type;
}

bool TMeteoDataRecords::Att_SetName(std::string_view Mnemo, std::string_view name) {
  std::lock_guard<std::recursive_mutex> guard(AttsCS_);
  TMeteoDataRecordsAttribute* att = FindAttLocked(Mnemo);
  if (!att) return false;
  // One unit less than kNameUnits is kept, for 63 units in all.
  att->AttName = CutToUtf16Units(name, TMeteoDataRecordsAttribute::kNameUnits - 1);
  return true;
}

int TMeteoDataRecords::AttsCount() const {
  std::lock_guard<std::recursive_mutex> guard(AttsCS_);
  return Attributes.Count();
}

std::vector<TMeteoDataRecordsAttribute> TMeteoDataRecords::AttsSnapshot() const {
  std::lock_guard<std::recursive_mutex> guard(AttsCS_);
  return Attributes.Items;
}

void TMeteoDataRecords::AttsClear() {
  std::lock_guard<std::recursive_mutex> guard(AttsCS_);
  // The swap frees the list's memory, not just its elements.
  std::vector<TMeteoDataRecordsAttribute>().swap(Attributes.Items);
}

// ---------------------------------------------------------------- height steps

void THdataParamsRecords::Init() {
  SetSteps({});
}

void THdataParamsRecords::Finalize() {
  SetSteps({});
}

void THdataParamsRecords::SetSteps(const std::vector<THeightStepParams>& steps) {
  TSafeLock guard(cs_);
  HSelectRecords = steps;
}

std::vector<THeightStepParams> THdataParamsRecords::GetSteps() {
  TSafeLock guard(cs_);
  return HSelectRecords;
}

double THdataParamsRecords::StepForHeight(double Hei) {
  TSafeLock guard(cs_);
  // The table is read in its stored order. Example: entries {1000 m → 10, 5000 m → 50} with Hei
  // 1000 give 50, because 1000 is not above 1000.
  for (const THeightStepParams& s : HSelectRecords)
    if (s.HeightTo > Hei) return s.Step;
  // Heights at or above every HeightTo, and an empty table, get a 10 m step.
  return 10.0;
}
