// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Source configuration parameters: the typed, captioned, optionally
// persisted settings that each data source publishes for the hardware
// parameter editor.
//
// THWSRCCFGParamRecords keeps its records in stable storage: a pointer
// returned by AddParam or GetpParamByIndex stays valid until the list is
// destroyed, however many records are added after it.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>

// Value kind of a parameter (one byte).
enum THWSRCCFGParamBaseType : uint8_t {
  hcpbtString = 0,
  hcpbtInteger = 1,
  hcpbtCardinal = 2,
  hcpbtFloat = 3,
  hcpbtBoolean = 4,
  hcpbtList = 5,
};

// Longest text kept in a caption, category, key or string value, in UTF-16
// code units (the stored cells hold 128 units with a terminator).
inline constexpr std::size_t kHWParamMaxChars = 127;

// The value cell: all members side by side; only the member of the
// parameter's kind is meaningful. Texts are UTF-8, at most kHWParamMaxChars
// UTF-16 units.
struct THWSRCCFGParamVariantRec {
  bool inlistSelected = false;  // carried for list entries, not read
  bool boolval = false;
  int64_t ordval = 0;      // integer, cardinal, list index
  long double extval = 0;  // float
  std::string strval;      // string
  std::string ValName;     // carried for list entries, not read
};

struct THWSRCCFGParamRecord;

// Enumerates list entries: fills Value for entry Index; false past the end.
using THWParamGetListEvent = std::function<bool(int32_t Index, THWSRCCFGParamVariantRec* Value)>;
// Told after a programmatic change.
using THWParamChangedEvent = std::function<void(THWSRCCFGParamRecord* Param)>;
// Editor hooks; Editor is the editor's control, opaque to the engine.
using THWParamEditorEvent = std::function<void(void* Editor, THWSRCCFGParamRecord* Param)>;

struct THWSRCCFGParamRecord {
  std::string Caption;  // label shown in the editor
  THWSRCCFGParamBaseType ptype = hcpbtString;
  THWSRCCFGParamVariantRec Value;
  int64_t MinOrdinal = 0;  // bounds of integer and cardinal values
  int64_t MaxOrdinal = 0;
  long double MaxFloat = 0;  // bounds of float values
  long double MinFloat = 0;
  int32_t StrMaxLen = 0;  // not consulted
  THWParamGetListEvent OnGetList;
  THWParamChangedEvent OnValueChanged;
  THWParamEditorEvent OnGetValue;  // fills Value (or clears isValidValue) before showing
  THWParamEditorEvent OnSetValue;  // told after the editor stored a new value
  std::string OptionsKeyName;      // options key the value persists under; empty = none
  std::string CatName;             // category heading
  bool isValidValue = false;

  // Ends the source's setup of this record: when OptionsKeyName is set and
  // the options store holds a value under it, loads that value into the
  // member of ptype (integer sign-extended and cardinal zero-extended from
  // 32 bits; lists are not loaded). A key without value keeps the value the
  // source preset. Does nothing without an options store.
  void endparam();
};

// Argument of a programmatic set: an ordinal (integer, cardinal, list
// index), a float, a Boolean or a text.
using THWParamValueArg = std::variant<int64_t, long double, bool, std::string>;

class THWSRCCFGParamRecords {
 public:
  THWSRCCFGParamRecords() = default;
  THWSRCCFGParamRecords(const THWSRCCFGParamRecords&) = delete;
  THWSRCCFGParamRecords& operator=(const THWSRCCFGParamRecords&) = delete;

  // Appends a zeroed record with ptype, caption and category (each text cut
  // to kHWParamMaxChars units) and returns it. Thread-safe.
  THWSRCCFGParamRecord* AddParam(THWSRCCFGParamBaseType ptype, std::string_view caption,
                                 std::string_view category);

  int32_t Count();
  // nullptr when index is outside 0..Count-1.
  THWSRCCFGParamRecord* GetpParamByIndex(int32_t index);

  // Sets a record's value as the program would (not the editor): string →
  // strval (cut); integer → ordval sign-extended from the low 32 bits;
  // cardinal → ordval zero-extended from the low 32 bits; float → extval;
  // boolean → boolval; list → asks OnGetList for entry number value and, when
  // it answers true, replaces Value whole. Then calls OnValueChanged.
  // An ordinal argument is accepted for a float and a float (truncated) for
  // an ordinal; any other mismatch changes nothing. Returns false when index
  // is out of range or the argument does not fit the kind.
  bool SetParamValue(int32_t index, const THWParamValueArg& value);

  // The list lock (re-entrant), for a caller that reads several records as
  // one step.
  void lock() { cs.lock(); }
  void unlock() { cs.unlock(); }

 private:
  std::recursive_mutex cs;
  std::deque<THWSRCCFGParamRecord> records;  // deque: references survive growth
};
