// SPDX-License-Identifier: GPL-3.0-or-later
// zmeteo options get|set: one setting of a station folder's options store,
// read or written as the station program keeps it (its type included), so
// that a script can prepare a station before starting it.
#include <charconv>
#include <cstdio>
#include <limits>

#include "cli/ToolErrors.h"
#include "core/Options.h"
#include "core/TextCodec.h"
#include "zmeteo/ZmeteoCommands.h"
#include "zmeteo/ZmeteoStation.h"

namespace {

// Unlike info and export, --root is required here. Options kept in a temporary folder would be
// removed with it at the end of the run.
TToolOption RootOption() {
  return {.name = "--root",
          .valueName = "DIR",
          .help = "the station folder whose options are meant",
          .required = true};
}

// Frees the options store at the end of the command.
struct TOptionsSession {
  // Pairs initializeOptions with finalizeOptions, so the store is freed on return and on every
  // exception. Each command declares this after its TZmeteoStation, so the store is finalized
  // before the station object is destroyed.
  TOptionsSession() { initializeOptions(); }
  ~TOptionsSession() { finalizeOptions(); }
};

// Only these exact lowercase spellings are accepted. "TRUE" or an empty text returns false and
// leaves value unchanged.
bool ParseBool(const std::string& text, bool& value) {
  for (const char* t : {"1", "true", "yes", "on"})
    if (text == t) return value = true, true;
  for (const char* f : {"0", "false", "no", "off"})
    if (text == f) return value = false, true;
  return false;
}

// The stored type of key, ortNone when it holds no value.
TOptionRecordType StoredType(const std::string& key) {
  // A key longer than kOptionsMaxKeyChars UTF-16 units is compared by its first
  // kOptionsMaxKeyChars units only. Records without a value are skipped, so such a key reads as
  // ortNone.
  std::u16string name = Utf8ToUtf16(key);
  if (name.size() > kOptionsMaxKeyChars) name.resize(kOptionsMaxKeyChars);
  for (const TCOptionsRecord& r : Options->Records.Snapshot())
    if (r.ORec.name == name && r.HasValue()) return static_cast<TOptionRecordType>(r.ORec.oType);
  return ortNone;
}

}  // namespace

TToolCommand OptionsGetCommand() {
  TToolCommand c;
  c.name = "options get";
  c.operands = {"KEY"};
  c.description =
      "Prints the value a station folder's options hold under KEY (keys are case-sensitive), "
      "as its type says: text as it is, integers and numbers in decimal with the point, "
      "Booleans as true or false. Exit status 1 when the key holds no value.";
  c.options = {RootOption()};
  return c;
}

TToolCommand OptionsSetCommand() {
  TToolCommand c;
  c.name = "options set";
  c.operands = {"KEY", "VALUE"};
  c.description =
      "Stores VALUE under KEY in a station folder's options, with the type the station program "
      "reads it as (for example \"$psu.com\" and \"linein.device\" text, \"linein.pace\" a "
      "number, \"psu.shutdown.dryrun\" a Boolean). Run it while the station program is not "
      "running: the program rewrites its options when it ends.";
  c.options = {
      RootOption(),
      {.name = "--type",
       .valueName = "TYPE",
       .help = "the value's type",
       .range = "text, integer, number, boolean",
       .defaultValue = "text"},
  };
  return c;
}

// Reads the value as a string first, then lets the stored type decide how to print it. A missing
// value and ortNone both end with status 1, and binary data is refused. A Boolean is read again
// with getBoolean, so it always prints as true or false.
int ZmeteoOptionsGet(const std::vector<std::string>& words) {
  const TToolArgs a(OptionsGetCommand(), words);
  const std::string key = a.Operands()[0];
  TZmeteoStation station(a.Text("--root"));
  TOptionsSession session;
  bool has = false;
  std::string text = Options->Records.GetString(key, &has);
  const TOptionRecordType type = StoredType(key);
  if (!has || type == ortNone) throw TRunError(key + " holds no value");
  if (type == ortBinary) throw TRunError(key + " holds binary data");
  if (type == ortBoolean) text = Options->getBoolean(key) ? "true" : "false";
  std::printf("%s\n", text.c_str());
  return kToolExitOk;
}

// Every value and --type is parsed before the station folder is opened, so bad input never touches
// the folder.
int ZmeteoOptionsSet(const std::vector<std::string>& words) {
  const TToolArgs a(OptionsSetCommand(), words);
  const std::string key = a.Operands()[0];
  const std::string value = a.Operands()[1];
  const std::string type = a.Text("--type");
  if (key.empty()) throw TUsageError("the key is empty");
  bool b = false;
  std::int64_t i = 0;
  double f = 0;
  if (type == "boolean") {
    if (!ParseBool(value, b))
      throw TUsageError("a boolean is true or false, not \"" + value + "\"");
  } else if (type == "integer") {
    // from_chars reads into a 64-bit integer, so a value just outside the 32-bit range is caught
    // by the bounds test rather than by overflow. For example, 2147483648 parses but fails the max
    // test. Trailing text such as "12x" leaves r.ptr short of the end and is refused too.
    const auto r = std::from_chars(value.data(), value.data() + value.size(), i);
    if (value.empty() || r.ec != std::errc() || r.ptr != value.data() + value.size() ||
        i < std::numeric_limits<std::int32_t>::min() ||
        i > std::numeric_limits<std::int32_t>::max())
      throw TUsageError("an integer from -2147483648 to 2147483647, not \"" + value + "\"");
  } else if (type == "number") {
    f = ParseNumber(value, "the value");
  } else if (type != "text") {
    throw TUsageError("--type takes text, integer, number or boolean, not \"" + type + "\"");
  }
  TZmeteoStation station(a.Text("--root"));
  TOptionsSession session;
  // Exactly one setter runs, because type was checked above to be one of the four names.
  if (type == "boolean") Options->setBoolean(key, b);
  if (type == "integer") Options->setint(key, static_cast<std::int32_t>(i));
  if (type == "number") Options->setflo(key, f);
  if (type == "text") Options->setstr(key, value);
  // If the store cannot be written back, the command ends with status 1 and names the options
  // file.
  if (!Options->Resaveoptions()) throw TRunError("cannot write " + Options->CfgPath());
  return kToolExitOk;
}
