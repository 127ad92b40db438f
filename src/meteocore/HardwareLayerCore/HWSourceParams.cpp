// SPDX-License-Identifier: GPL-3.0-or-later
#include "HardwareLayerCore/HWSourceParams.h"

#include <type_traits>

#include "core/GlobalVars.h"
#include "core/Options.h"
#include "core/TextCodec.h"

// The preset value is replaced only when the option key is set, a store exists and the store holds
// a value under that key. Strings are cut to kHWParamMaxChars UTF-16 units, and list parameters
// ignore the stored option.
void THWSRCCFGParamRecord::endparam() {
  if (OptionsKeyName.empty() || !Options) return;
  bool hasValue = false;
  Options->Records.GetString(OptionsKeyName, &hasValue);
  if (!hasValue) return;  // keep the source's preset value
  switch (ptype) {
    case hcpbtString:
      Value.strval = CutToUtf16Units(Options->GetString(OptionsKeyName, {}), kHWParamMaxChars);
      break;
    case hcpbtInteger:
      Value.ordval = Options->Getinteger(OptionsKeyName, 0);
      break;
    case hcpbtCardinal:
      // The stored integer is reinterpreted as unsigned, so a stored -1 reads as 4294967295.
      Value.ordval = static_cast<uint32_t>(Options->Getinteger(OptionsKeyName, 0));
      break;
    case hcpbtFloat:
      Value.extval = Options->getflo(OptionsKeyName);
      break;
    case hcpbtBoolean:
      Value.boolval = Options->getBoolean(OptionsKeyName);
      break;
    case hcpbtList:
      break;
  }
}

// The record is appended under the lock, with caption and category cut to kHWParamMaxChars UTF-16
// units. Value, the option key and the callbacks are left for the caller to fill through the
// returned pointer.
THWSRCCFGParamRecord* THWSRCCFGParamRecords::AddParam(THWSRCCFGParamBaseType ptype,
                                                      std::string_view caption,
                                                      std::string_view category) {
  std::lock_guard guard(cs);
  THWSRCCFGParamRecord& rec = records.emplace_back();
  rec.Caption = CutToUtf16Units(caption, kHWParamMaxChars);
  rec.CatName = CutToUtf16Units(category, kHWParamMaxChars);
  rec.ptype = ptype;
  return &rec;
}

int32_t THWSRCCFGParamRecords::Count() {
  std::lock_guard guard(cs);
  return static_cast<int32_t>(records.size());
}

THWSRCCFGParamRecord* THWSRCCFGParamRecords::GetpParamByIndex(int32_t index) {
  std::lock_guard guard(cs);
  // Negative and too-large indices both give nullptr.
  if (index < 0 || static_cast<std::size_t>(index) >= records.size()) return nullptr;
  return &records[static_cast<std::size_t>(index)];
}

namespace {

// The ordinal an argument stands for, when it is a number.
bool ArgAsOrdinal(const THWParamValueArg& v, int64_t& out) {
  if (const auto* i = std::get_if<int64_t>(&v)) {
    out = *i;
    return true;
  }
  // A float is truncated toward zero, so 3.9 gives 3 and -3.9 gives -3. It is accepted only
  // strictly inside ±9.2e18, which keeps the conversion within int64's range of about ±9.22e18.
  // Other argument kinds, strings and bools, are refused.
  if (const auto* f = std::get_if<long double>(&v)) {
    if (!(*f > -9.2e18L && *f < 9.2e18L)) return false;  // also refuses NaN
    out = static_cast<int64_t>(*f);
    return true;
  }
  return false;
}

}  // namespace

// Under the lock, a bad index or an argument that does not fit the parameter's type returns false
// and leaves both the value and OnValueChanged untouched.
bool THWSRCCFGParamRecords::SetParamValue(int32_t index, const THWParamValueArg& value) {
  std::lock_guard guard(cs);
  if (index < 0 || static_cast<std::size_t>(index) >= records.size()) return false;
  THWSRCCFGParamRecord& rec = records[static_cast<std::size_t>(index)];
  int64_t ord = 0;
  switch (rec.ptype) {
    case hcpbtString: {
      const auto* s = std::get_if<std::string>(&value);
      if (!s) return false;
      rec.Value.strval = CutToUtf16Units(*s, kHWParamMaxChars);
      break;
    }
    case hcpbtInteger:
      if (!ArgAsOrdinal(value, ord)) return false;
      // Only the low 32 bits are kept, read as signed: 4294967295 becomes -1 and 4294967301
      // becomes 5.
      rec.Value.ordval = static_cast<int32_t>(static_cast<uint32_t>(ord));
      break;
    case hcpbtCardinal:
      // A cardinal is unsigned: widening it with its sign would turn values
      // above 2^31 negative and out of the record's own bounds.
      if (!ArgAsOrdinal(value, ord)) return false;
      // A negative argument wraps here, so -1 is stored as 4294967295.
      rec.Value.ordval = static_cast<uint32_t>(ord);
      break;
    case hcpbtFloat:
      if (const auto* f = std::get_if<long double>(&value)) {
        rec.Value.extval = *f;
      } else if (const auto* i = std::get_if<int64_t>(&value)) {
        rec.Value.extval = static_cast<long double>(*i);
      } else {
        return false;
      }
      break;
    case hcpbtBoolean: {
      const auto* b = std::get_if<bool>(&value);
      if (!b) return false;
      rec.Value.boolval = *b;
      break;
    }
    // The ordinal selects an entry through OnGetList. The whole value is replaced only when the
    // callback reports success; without OnGetList the value stays as it was. In every case
    // OnValueChanged below still runs and true is returned.
    case hcpbtList: {
      if (!ArgAsOrdinal(value, ord)) return false;
      if (rec.OnGetList) {
        THWSRCCFGParamVariantRec cell;
        if (rec.OnGetList(static_cast<int32_t>(ord), &cell)) rec.Value = std::move(cell);
      }
      break;
    }
  }
  // The change callback runs while cs is still held, after every accepted argument, even when a
  // list lookup left the value unchanged.
  if (rec.OnValueChanged) rec.OnValueChanged(&rec);
  return true;
}
