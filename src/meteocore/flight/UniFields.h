// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The field catalogue: the packet fields that tables, graphs, printouts and
// the flight file address by index or by name, with caption, unit, data type
// and output format. The index of a field is its place in the catalogue.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "flight/UniPacket.h"

// Data type of a field (also the item type byte of the flight file).
enum tudtfr : std::uint8_t {
  udtUint8 = 0,
  udtUint16 = 1,
  udtUint32 = 2,
  udtInt16 = 3,
  udtInt32 = 4,
  udtInt64 = 5,
  udtAnsiString = 6,
  udtWideString = 7,
  udtBoolean = 8,
  udtReal = 9,     // 8-byte float
  udtDouble = 10,  // 8-byte float
  udtSingle = 11,  // 4-byte float
  udtBinary = 12,
};

// Output form of a floating field.
enum TSpecFormatType : std::uint8_t {
  sfDate = 0,
  sfTime = 1,
  sfDateTime = 2,
  sfGrad = 3,
  sfWindDirection = 4,
  sfLatitude = 5,
  sfLongitude = 6,
  sfNormal = 7,
};

// Decimals of an sfNormal field.
enum TAccuracyState : std::uint8_t {
  asNormal = 0,  // shortest decimal form
  asFp2 = 1,
  asFp1 = 2,
  asfp0 = 3,
  asAuto = 4,  // decimals chosen by magnitude (FormatFloatAuto)
};

struct TUniFieldRecord {
  tudtfr DataType = udtBinary;
  std::int32_t Offset = 0;  // byte offset in zpUniPacket
  std::int32_t Size = 0;    // bytes
  TSpecFormatType OutFormat = sfNormal;
  TAccuracyState Accuracy = asNormal;
  std::string OutUnit;              // UTF-8
  std::string Name;                 // unique key
  std::string Caption;              // label shown to the operator
  bool guiuse = false;              // offered in column and graph choices
  std::int32_t _guiAttr_Width = 0;  // column width kept by the user interface
};

// True when the descriptor names a numeric field of a width that matches its
// type and lies wholly inside a zpUniPacket. Readers use it so that a bad
// descriptor can never read outside the packet.
bool IsReadableUniField(const TUniFieldRecord& field);

// The field's value as a double: integer types by value, udtReal/udtDouble as
// the 8-byte value, udtSingle widened; text, Boolean, binary types and
// unreadable descriptors give 0.
double GetPuniFieldValue(const zpUniPacket& puni, const TUniFieldRecord& field);

class TUniFieldRecords {
 public:
  std::vector<TUniFieldRecord> Records;

  int Count() const { return static_cast<int>(Records.size()); }

  // Appends a field. A name already present is a programming error: reports
  // "Name already exists: <name>" through the assertion hook and throws
  // std::invalid_argument with the same text; the catalogue is unchanged.
  void AdduniField(tudtfr DataType, std::int32_t Offset, std::string_view OutUnit,
                   TSpecFormatType OutFormat, TAccuracyState Accuracy, bool guiuse,
                   std::string_view Caption, std::string_view Name, std::int32_t Size);

  // Index of the field with exactly this name, or -1.
  int IndexOfName(std::string_view name) const;
  // The field at index, or nullptr outside 0..Count()-1.
  const TUniFieldRecord* Field(int index) const;

  // The field at IndexOfField read as a double; 0 for an index outside
  // 0..Count()-1 (see GetPuniFieldValue for the types).
  double GetPuniFieldAsDouble(const zpUniPacket& puni, int IndexOfField) const;
};

// Fills an empty catalogue with the station's 40 standard fields, in their
// fixed order ("Sct" at 0 ... "gpsfx" at 39).
void FillStandardUniFields(TUniFieldRecords& fields);

// Number of fields of the standard catalogue.
inline constexpr int kStandardUniFieldCount = 40;
