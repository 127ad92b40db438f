// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The record of one flight: the packets in order of arrival, the station's
// ground data, the probe, times, special points, tropopauses and free named
// attributes, with the locks that let the decoder thread append while the
// user interface reads. Also the height-grid step table.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/SafeLocks.h"
#include "core/TextCodec.h"
#include "flight/UniFields.h"
#include "flight/UniPacket.h"

// Lock identifiers of this unit (they name the call site in lock reports).
inline constexpr int kLockIdFlightRecord = 36;
inline constexpr int kLockIdMultiFlight = 37;
inline constexpr int kLockIdHeightSteps = 38;

// The station computer's clock as the flight records see it: the flight's
// "now". Replaceable so that tests can pin the time and the time zone, and
// so that a replayed recording runs on the recording's own clock. The
// functions may be called from any thread, with the flight's locks held:
// they must not take a lock of their own that is held while a flight lock is
// taken.
struct TStationClock {
  std::function<double()> Now;          // local date-time, days since 1899-12-30
  std::function<int()> UtcOffsetHours;  // whole hours east of UTC, now
};
// The clock in use (the system clock unless replaced).
TStationClock GetStationClock();
// Replaces the clock; a null member restores the system's for that member.
void SetStationClock(const TStationClock& clock);
// Local date-time now (days since 1899-12-30), through the clock in use.
double StationNow();
// The computer's time-zone offset in whole hours east of UTC, through the
// clock in use.
int StationUtcOffsetHours();

// CutToUtf16Units (TextCodec.h) keeps the flight's texts within their
// fixed UTF-16 widths in the files.

// The sonde in use. Texts are UTF-8; the widths are in UTF-16 units.
struct TProbeParams {
  static constexpr std::size_t kSerialUnits = 16;
  static constexpr std::size_t kSensorSerialUnits = 16;
  static constexpr std::size_t kDateUnits = 32;
  std::string Serial;
  std::string SensorSerial;
  std::string Date;            // manufacturing date as text
  double A = 0, B = 0, C = 0;  // temperature sensor coefficients
};

// A list of special points. Data holds Count() points.
struct TSpecPointsRecords {
  std::int32_t lastindex = 0;
  std::int32_t currentindex = 0;
  zpUniArrayForSP Data;

  int Count() const { return static_cast<int>(Data.size()); }
  int Capacity() const { return static_cast<int>(Data.capacity()); }
  // Makes room for newCount points: when full, the capacity grows to
  // newCount div 3 + newCount + 10.
  void ValidateArr(int newCount);
  // Appends a point taken from record srcIndex.
  void Add(const zpUniPacket& puni, std::int32_t srcIndex);
  // Copies the points and both indices into dst.
  void CopyTo(TSpecPointsRecords& dst) const;
  // Empties the list and both indices.
  void Zero();
};

struct TROPOPAUSE {
  bool isFound = false;
  double HeightFrom = 0;  // metres
  double HeightTo = 0;
  std::int32_t indexfrom = 0;  // record indices
  std::int32_t indexto = 0;
};

// A named attribute of a flight; Data is owned.
struct TMeteoDataRecordsAttribute {
  static constexpr std::size_t kNameUnits = 64;      // AttName width, UTF-16
  static constexpr std::size_t kMnemonicUnits = 11;  // key characters used
  std::string AttName;                               // label shown to the operator (UTF-8)
  std::string AttMnemonic;                           // the key
  std::vector<std::uint8_t> Data;
  tudtfr DataType = udtBinary;
  std::int32_t DataSize() const { return static_cast<std::int32_t>(Data.size()); }
};

struct TMeteoDataRecordsAttributes {
  std::vector<TMeteoDataRecordsAttribute> Items;
  int Count() const { return static_cast<int>(Items.size()); }
};

// Special-point groups (also the order of pSpRecs).
enum TSpecPointGroup : int { spgTemp = 0, spgHumidity = 1, spgWindSpeed = 2, spgWindDir = 3 };

// The record of one flight. Not copyable: copies are deep (CopyTo).
//
// Thread rules: every reader or writer of Count() or Data holds Lock() (the
// lock is re-entrant), or calls one of the methods below that take it
// themselves. Attributes are guarded by their own lock inside the Att*
// methods. Derived fields (heights, special points, tropopauses, the 1 km
// wind) are guarded by Lock() as well.
class TMeteoDataRecords {
 public:
  // Attribute keys and their labels.
  static constexpr const char* kAttProbeSerial = "znd:sn";
  static constexpr const char* kAttProbeSensorSerial = "znd:sensn";
  static constexpr const char* kAttProbeDate = "znd:mfd";
  static constexpr const char* kAttProbeType = "znd:typ";
  static constexpr const char* kAttGmt = "gmt";
  static constexpr std::size_t kSynoptIndexUnits = 11;
  static constexpr std::size_t kStatDescriptUnits = 32;
  static constexpr std::size_t kOvercastUnits = 6;

  TMeteoDataRecords();  // ready to use, as after Init
  ~TMeteoDataRecords();
  TMeteoDataRecords(const TMeteoDataRecords&) = delete;
  TMeteoDataRecords& operator=(const TMeteoDataRecords&) = delete;

  // --- fields (see the thread rules above) ---
  zpUniArray Data;  // the packets; Count() of them
  double MinHeight = 0, MaxHeight = 0;
  double NextHeight = 0, CurrentHeight = 0;
  std::int32_t PrevIndex = 0;
  zpUniPacket FStation{};  // station position and ground observations
  TProbeParams FProbe;
  double FCollectStartTime = 0;  // date-time; 0 = not started
  double FCollectStopTime = 0;   // date-time; 0 = not completed
  double FStartTunerFreq = 0;    // Hz
  std::string SynoptIndex;       // at most kSynoptIndexUnits UTF-16 units
  std::string StatDescript;      // at most kStatDescriptUnits
  std::string Overcast;          // at most kOvercastUnits
  bool wind1km_iscalc = false;
  double wind1km_value = 0, wind1km_angle = 0;
  TSpecPointsRecords SpecPointsT, SpecPointsS, SpecPointsD, SpecPointsH;
  bool iscsinit = false;  // Init was called and Finalize was not (the locks
                          // themselves live as long as the object)
  TROPOPAUSE Tropopa1, Tropopa2;
  std::int32_t GMTCache = -1000;  // below -24: not looked up yet

  // --- life cycle ---
  // Zeroes the whole record (station, probe, texts and attributes too).
  void Init();
  // Empties the flight: tropopauses, special points, heights, times, the 1 km
  // wind and all packets (memory released). Station, probe, station texts and
  // attributes are kept. With uselocks the record lock is held throughout.
  void Zero(bool uselocks = true);
  // Zero, drop the attributes, iscsinit := false.
  void Finalize();
  // The special-point list of a group (T, H, S, D), or nullptr.
  TSpecPointsRecords* pSpRecs(int group);
  // After a copy of the record: re-derives what depends on the record's own
  // lists. The lists are members, so nothing needs re-pointing here.
  void AfterMove();
  // After a file was read: recomputes each packet's wind components from its
  // direction and speed, its dew point and, when the wind limiter exists,
  // its wind shear. (Tropopauses belong to the height-grid code.)
  void AfterLoad(bool uselocks = true);
  // Deep copy into mdr (which is initialised first): packets, heights,
  // station, probe, times, tuner frequency, texts, 1 km wind, special points,
  // tropopauses and attributes. A copy onto itself does nothing.
  void CopyTo(TMeteoDataRecords& mdr, bool uselocks = true) const;

  // --- packets ---
  void Lock() const { cs_.Enter(); }
  void Unlock() const { cs_.Leave(); }
  TSafeCriticalSection& RecordLock() const { return cs_; }
  // Caller holds the lock for a stable answer.
  int Count() const { return static_cast<int>(Data.size()); }
  int Capacity() const { return static_cast<int>(Data.capacity()); }

  // Appends a zeroed packet; returns its index.
  int AddElem();
  // Appends a copy of Elem; returns its index.
  int AddElemData(const zpUniPacket& Elem);
  // Removes the packet at index (later ones move down); other indices are
  // ignored.
  void DelElem(int index);
  // Sets the packet count to n (n < 0 counts as 0), every packet zeroed, room
  // made by the growth rule. For readers that fill a flight in place.
  void SetCountZeroed(int n);
  // Keeps only the last min(Count(), n) packets, moved to the front.
  void KeepLast(int n);
  // Copy of the packet at index; zeros outside the range.
  zpUniPacket GetRecord(int index) const;
  // Copy of the last packet; zeros when empty.
  zpUniPacket pLastRecord() const;
  // Index of the first packet whose |HeightGeoid - Height| is smallest; -1
  // when empty.
  int GetRecordIndexByNearestGeoidHeight(bool uselocks, double Height) const;
  // Copy of that packet; zeros when there is none.
  zpUniPacket GetRecordByNearestGeoidHeight(bool uselocks, double Height) const;
  // Field IndexOfField of the catalogue read from the packet at Dataindex as
  // a double; 0 when either index is out of range. Takes the lock.
  double GetDataFieldAsDouble(const TUniFieldRecords& fields, int IndexOfField,
                              int Dataindex) const;
  // The value a special-point group looks at (0 temperature, 1 humidity,
  // 2 wind speed, 3 wind direction in degrees); other groups give 0.
  static double GetSPRDataRecord(const zpUniPacket& puni, int sgtype);

  // --- times and ground errors ---
  bool isHaveDataStarts() const { return FCollectStartTime > 0; }
  // FCollectStartTime when set, otherwise now.
  double GetCollectStartTime() const;
  // FCollectStopTime when set; otherwise the start time plus the last
  // packet's flight time.
  double GetCollectStopTime() const;
  // The flight's time-zone offset in hours: the "gmt" attribute when present,
  // else the computer's current offset. Cached until Zero.
  int GetGMT();
  // First packet's temperature minus the station's reference temperature
  // (its valTEMPgrad_radc when its valTEMPgrad_src is non-zero, else 0); 0
  // without packets.
  double GetGrounErrorTemp() const;
  // First packet's humidity minus the station's; 0 without packets.
  double GetGrounErrorHymi() const;

  // --- attributes (each call takes the attribute lock) ---
  // Copy of the attribute whose key equals the first 11 characters of Mnemo.
  std::optional<TMeteoDataRecordsAttribute> AttsFind(std::string_view Mnemo) const;
  // Stores text as UTF-16LE without terminator, type udtWideString.
  void Att_Str_Set(std::string_view Mnemo, std::string_view value);
  // The stored text of a udtWideString attribute with data of even size;
  // otherwise empty.
  std::string Att_Str_Get(std::string_view Mnemo) const;
  // Stores a copy of size bytes with the given type. A negative size, or a
  // null ptr with a positive size, is reported and changes nothing.
  void Att_Ptr_Set(std::string_view Mnemo, const void* ptr, tudtfr type, std::int32_t size);
  // Sets the label of an existing attribute (cut to 63 UTF-16 units). False
  // when no attribute has that key.
  bool Att_SetName(std::string_view Mnemo, std::string_view name);
  int AttsCount() const;
  // Copy of all attributes, in order of creation.
  std::vector<TMeteoDataRecordsAttribute> AttsSnapshot() const;
  // Drops all attributes.
  void AttsClear();
  // The label a new attribute with this key gets ("" for unknown keys).
  static std::string DefaultAttName(std::string_view Mnemo);

 private:
  // Grows the packet room when newCount reaches it: newCount div 3 +
  // newCount + 50. Caller holds the lock.
  void GrowFor(int newCount);
  TMeteoDataRecordsAttribute* FindAttLocked(std::string_view key);
  const TMeteoDataRecordsAttribute* FindAttLocked(std::string_view key) const;
  TMeteoDataRecordsAttribute& FindOrAddAttLocked(std::string_view key);
  void ClearFlightLocked();

  mutable TSafeCriticalSection cs_{kLockIdFlightRecord};
  mutable std::recursive_mutex AttsCS_;  // plain lock of the attributes
  TMeteoDataRecordsAttributes Attributes;
};

// One entry of the height-grid step table.
struct THeightStepParams {
  double HeightTo = 0;  // metres
  double Step = 0;      // metres
};

// The height-grid step table, under its own lock (identifier 38).
class THdataParamsRecords {
 public:
  THdataParamsRecords() = default;
  THdataParamsRecords(const THdataParamsRecords&) = delete;
  THdataParamsRecords& operator=(const THdataParamsRecords&) = delete;

  std::vector<THeightStepParams> HSelectRecords;  // caller holds Lock()
  int HSelectCount() const { return static_cast<int>(HSelectRecords.size()); }

  void Init();      // empty table
  void Finalize();  // empty table
  void Lock() { cs_.Enter(); }
  void Unlock() { cs_.Leave(); }
  // Replaces the table (under the lock).
  void SetSteps(const std::vector<THeightStepParams>& steps);
  // Copy of the table (under the lock).
  std::vector<THeightStepParams> GetSteps();
  // The Step of the first entry whose HeightTo lies above Hei; 10 m when
  // none does. Takes the lock.
  double StepForHeight(double Hei);

 private:
  TSafeCriticalSection cs_{kLockIdHeightSteps};
};
