// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "HardwareLayerCore/HWSourceParams.h"
#include "core/Options.h"
#include "core/TextCodec.h"
#include "core/tests/TestSupport.h"

// AddParam hands back a pointer into the list, and this test holds that pointer across 5000 more
// additions, so the list must keep every record at the same address as it grows; any index outside
// 0..Count()-1 gives nullptr instead of a record.
TEST(HWSourceParams, RecordPointersStayValidWhileTheListGrows) {
  THWSRCCFGParamRecords list;
  THWSRCCFGParamRecord* first = list.AddParam(hcpbtString, "Адрес", "Сеть");
  first->Value.strval = "127.0.0.1";
  for (int i = 0; i < 5000; ++i) list.AddParam(hcpbtInteger, "n" + std::to_string(i), "c");
  EXPECT_EQ(list.Count(), 5001);
  EXPECT_EQ(list.GetpParamByIndex(0), first);
  EXPECT_EQ(first->Value.strval, "127.0.0.1");
  EXPECT_EQ(first->Caption, "Адрес");
  EXPECT_EQ(list.GetpParamByIndex(-1), nullptr);
  EXPECT_EQ(list.GetpParamByIndex(5001), nullptr);
}

// The limit is counted in UTF-16 units, not bytes: "Ж" is one unit but two UTF-8 bytes, so the
// 200-character caption keeps 127 characters, which is 254 bytes.
TEST(HWSourceParams, TextsAreCutTo127Utf16Units) {
  THWSRCCFGParamRecords list;
  std::string caption;
  for (int i = 0; i < 200; ++i) caption += "Ж";
  auto* p = list.AddParam(hcpbtString, caption, "x");
  EXPECT_EQ(p->Caption.size(), 127u * 2);  // 127 two-byte characters
  // A character outside the basic plane is never split.
  std::string withEmoji(126, 'a');
  // Four UTF-8 bytes that need two UTF-16 units: 126 + 2 = 128 passes the limit of 127, so the
  // whole character is dropped rather than half of it kept.
  withEmoji += "\xF0\x9F\x98\x80";
  EXPECT_EQ(CutToUtf16Units(withEmoji, 127), std::string(126, 'a'));
  // Values set as text pass the same cut: 300 one-byte characters become 127.
  ASSERT_TRUE(list.SetParamValue(0, std::string(300, 'b')));
  EXPECT_EQ(p->Value.strval, std::string(127, 'b'));
}

// Each parameter kind takes only its own alternative of THWParamValueArg; a text value for an
// integer, or an index outside 0..Count()-1, makes SetParamValue return false.
TEST(HWSourceParams, ProgrammaticSetsByKind) {
  THWSRCCFGParamRecords list;
  list.AddParam(hcpbtInteger, "i", "c");
  list.AddParam(hcpbtCardinal, "u", "c");
  list.AddParam(hcpbtFloat, "f", "c");
  list.AddParam(hcpbtBoolean, "b", "c");
  int changed = 0;
  for (int i = 0; i < 4; ++i)
    list.GetpParamByIndex(i)->OnValueChanged = [&](THWSRCCFGParamRecord*) { ++changed; };

  struct Case {
    const char* name;
    int index;
    THWParamValueArg arg;
    bool ok;
  } cases[] = {
      {"integer widened with its sign", 0, int64_t{0xFFFFFFFF}, true},
      {"cardinal widened without sign", 1, int64_t{0xFFFFFFF0}, true},
      {"float", 2, 2.5L, true},
      {"boolean", 3, true, true},
      {"text for an integer", 0, std::string("5"), false},
      {"index out of range", 4, int64_t{1}, false},
      {"negative index", -1, int64_t{1}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(list.SetParamValue(c.index, c.arg), c.ok);
  }
  // The integer kind reads the low 32 bits as signed, so 0xFFFFFFFF comes back as -1; the cardinal
  // kind keeps 0xFFFFFFF0 unsigned, which is 4294967280.
  EXPECT_EQ(list.GetpParamByIndex(0)->Value.ordval, -1);
  EXPECT_EQ(list.GetpParamByIndex(1)->Value.ordval, 0xFFFFFFF0LL);
  EXPECT_EQ(list.GetpParamByIndex(2)->Value.extval, 2.5L);
  EXPECT_TRUE(list.GetpParamByIndex(3)->Value.boolval);
  // Four sets were accepted and three refused, and the handlers together ran four times.
  EXPECT_EQ(changed, 4);
}

// For a list parameter the stored value is whatever OnGetList writes for the requested index, both
// ordval and strval; index 2 gives 9600 << 2 = 38400.
TEST(HWSourceParams, ListSetTakesTheEntryTheListAnswers) {
  THWSRCCFGParamRecords list;
  auto* p = list.AddParam(hcpbtList, "Скорость", "Порт");
  p->OnGetList = [](int32_t index, THWSRCCFGParamVariantRec* v) {
    if (index < 0 || index > 2) return false;
    v->ordval = index;
    v->strval = std::to_string(9600 << index);
    return true;
  };
  ASSERT_TRUE(list.SetParamValue(0, int64_t{2}));
  EXPECT_EQ(p->Value.ordval, 2);
  EXPECT_EQ(p->Value.strval, "38400");
  // OnGetList refuses 7 here, yet SetParamValue still reports success.
  ASSERT_TRUE(list.SetParamValue(0, int64_t{7}));  // past the end: unchanged
  EXPECT_EQ(p->Value.strval, "38400");
}

// endparam reads a stored value from Options under OptionsKeyName, using the record's kind to
// decide how to read it; a key with nothing stored leaves the preset value in place.
TEST(HWSourceParams, EndparamLoadsStoredValuesAndKeepsPresetsOtherwise) {
  TempStationRoot root;
  initializeOptions();
  Options->setint("src.int", -5);
  Options->setint("src.card", -1);  // stored as 32 bits: reads as 4294967295
  Options->setflo("src.flo", 1.25);
  Options->setBoolean("src.bool", true);
  Options->setstr("src.str", "ttyUSB0");

  THWSRCCFGParamRecords list;
  auto add = [&](THWSRCCFGParamBaseType t, const char* key) {
    auto* p = list.AddParam(t, key, "c");
    p->OptionsKeyName = key;
    return p;
  };
  auto* i = add(hcpbtInteger, "src.int");
  auto* u = add(hcpbtCardinal, "src.card");
  auto* f = add(hcpbtFloat, "src.flo");
  auto* b = add(hcpbtBoolean, "src.bool");
  auto* s = add(hcpbtString, "src.str");
  auto* absent = add(hcpbtInteger, "src.none");
  absent->Value.ordval = 115200;
  // This list record shares the key "src.int" with the integer record, but it keeps its preset 1
  // instead of taking -5.
  auto* lst = add(hcpbtList, "src.int");
  lst->Value.ordval = 1;
  for (auto* p : {i, u, f, b, s, absent, lst}) p->endparam();
  finalizeOptions();

  EXPECT_EQ(i->Value.ordval, -5);
  EXPECT_EQ(u->Value.ordval, 4294967295LL);
  EXPECT_EQ(f->Value.extval, 1.25L);
  EXPECT_TRUE(b->Value.boolval);
  EXPECT_EQ(s->Value.strval, "ttyUSB0");
  EXPECT_EQ(absent->Value.ordval, 115200);
  EXPECT_EQ(lst->Value.ordval, 1);  // lists are not loaded
}
