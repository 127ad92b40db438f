// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The options store: every persistent setting of the station program as a
// flat table of named, typed values kept in zmetsysdata/config.dat.
//
// Keys are case-sensitive UTF-8 strings, matched exactly after conversion to
// UTF-16 and cutting to 255 code units. A key that holds no value reads as the
// caller's default. Every typed get or set is safe from any thread; loading
// happens once, in the constructor, before other threads use the store.
//
// The file is rewritten only by Resaveoptions (at shutdown and when the
// hardware complex changes); the previous file is kept as config.bak. Both
// are created mode 0600. Floats read as text use "." and are read from text
// with "." or ",".

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/GlobalVars.h"  // the process-wide `Options` pointer

// Value types of an entry, as stored in the file (one byte).
enum TOptionRecordType : std::uint8_t {
  ortNone = 0,  // entry exists, no value
  ortString = 1,
  ortBinary = 2,
  ortInt64 = 3,
  ortBoolean = 4,
  ortFloat = 5,
};

// The longest key kept, in UTF-16 code units; longer keys are cut.
inline constexpr std::size_t kOptionsMaxKeyChars = 255;

// Layout of config.dat: a 1028-byte header (record count, then 1024 random
// filler bytes), then one zlib stream holding the records. The count is
// XORed with the four filler bytes that start kOptionsCountXorOffset bytes
// into the filler.
inline constexpr std::size_t kOptionsFillerSize = 1024;
inline constexpr std::size_t kOptionsHeaderSize = 4 + kOptionsFillerSize;
inline constexpr std::size_t kOptionsCountXorOffset = 317;
static_assert(kOptionsCountXorOffset + 4 <= kOptionsFillerSize);

// Fixed part of one entry.
struct TOptionsRecord {
  std::u16string name;  // at most kOptionsMaxKeyChars units
  std::uint8_t oType = ortNone;
  std::int32_t dlen = 0;  // length of Data in bytes
};

// One entry: its fixed part and the value bytes (empty when there is none).
// Encodings: string = UTF-16LE units without terminator; int64 = 8 bytes LE
// two's complement; boolean = 1 byte (0/1); float = 8 bytes IEEE 754 double;
// binary = the caller's bytes.
struct TCOptionsRecord {
  TOptionsRecord ORec;
  std::vector<std::uint8_t> Data;
  bool HasValue() const { return ORec.dlen > 0 && !Data.empty(); }
};

// A rectangle as the window code uses it; stored as "Left,Top,Width,Height".
struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  bool operator==(const TRect&) const = default;
};

// The table of entries, in order of first use, with its lock.
// Typed gets and sets lock the table for their whole duration.
class TCOptionsREcords {
 public:
  TCOptionsREcords() = default;
  ~TCOptionsREcords() = default;
  TCOptionsREcords(const TCOptionsREcords&) = delete;
  TCOptionsREcords& operator=(const TCOptionsREcords&) = delete;

  // Prepares the table for use / empties it. Kept for callers that follow
  // the object's life explicitly; construction and destruction do the same.
  void Init();
  void finalize();

  // Index of the entry named Key; an absent key gets a new empty entry.
  // Does not lock: call under Lock or during load.
  int GetRecId(std::string_view Key);
  int GetRecId(const std::u16string& Key);

  void SetString(std::string_view Key, std::string_view Value);
  void SetInt64(std::string_view Key, std::int64_t Value);
  void SetBool(std::string_view Key, bool Value);
  void SetFloat(std::string_view Key, double Value);
  void SetBin(std::string_view Key, const void* Buffer, std::size_t Size);

  // Reads with conversion from the stored type. hasValue (when given) tells
  // whether the key held a value; without one the result is the type's empty
  // value ("", 0, 0.0, false).
  std::string GetString(std::string_view Key, bool* hasValue = nullptr);
  std::int64_t GetInt64(std::string_view Key, bool* hasValue = nullptr);
  bool GetBool(std::string_view Key);
  double GetFloat(std::string_view Key);
  // Copies min(Size, stored length) raw bytes whatever the type; returns the count.
  std::size_t GetBin(std::string_view Key, void* Buffer, std::size_t Size);

  // Replaces the table with the file's records. A missing file leaves the
  // table untouched; a bad one is reported and leaves the table empty.
  // Returns true when the file was read completely.
  bool LoadFromFile(const std::filesystem::path& FileName);
  // Writes the table; the previous file becomes FileName with ".bak".
  // On failure the previous file is put back. Returns true on success.
  bool SaveToFile(const std::filesystem::path& FileName);

  void Zero();  // frees every entry
  // The table lock (re-entrant). ID names the call site for lock debugging.
  void Lock(int ID);
  void Unlock(int ID);
  // XORs dlen bytes of dstbuf in place with the bytes of xorbuf.
  static void xorbuf(void* dstbuf, const void* xorbuf, std::size_t dlen);

  int Count();                              // entries, with or without value
  int ValueCount();                         // entries that hold a value
  std::vector<TCOptionsRecord> Snapshot();  // a copy of the table, for tests and dumps

 private:
  std::vector<TCOptionsRecord> Records;
  std::recursive_mutex cs;
};

// The store object. One per process: the global `Options`.
class TOptions {
 public:
  // Loads <station folder>/zmetsysdata/config.dat; when that yields no
  // records (missing, damaged or empty), loads config.bak instead. Only a
  // damaged file is reported as an error: a new station has none yet.
  // okey is kept as `key`.
  explicit TOptions(std::string_view okey);
  ~TOptions();  // frees the table; does not save
  TOptions(const TOptions&) = delete;
  TOptions& operator=(const TOptions&) = delete;

  // Writes the whole table to CfgPath(). Returns true on success. The
  // previous file becomes config.bak, except a damaged config.dat whose
  // good backup was loaded instead: that backup stays, and the damaged file
  // is kept as config.dat.damaged for evidence.
  bool Resaveoptions();

  // Paths under AppPathStr are stored with the "%ZMETROOT%\" placeholder.
  std::string GetString(std::string_view ParamName, std::string_view Default);
  std::string getstr(std::string_view ParamName) { return GetString(ParamName, {}); }
  void setstr(std::string_view ParamName, std::string_view Value);
  void SetString(std::string_view ParamName, std::string_view Value) { setstr(ParamName, Value); }

  // 32-bit integers, stored as 64-bit; reads give the low 32 bits.
  std::int32_t Getinteger(std::string_view ParamName, std::int32_t Default);
  std::int32_t getint(std::string_view ParamName) { return Getinteger(ParamName, 0); }
  void setint(std::string_view ParamName, std::int32_t Value);
  void SetInteger(std::string_view ParamName, std::int32_t Value) { setint(ParamName, Value); }

  double getflo(std::string_view ParamName);
  void setflo(std::string_view ParamName, double Value);

  bool getBoolean(std::string_view ParamName);
  void setBoolean(std::string_view ParamName, bool Value);

  TRect getrect(std::string_view ParamName);
  void setrect(std::string_view ParamName, const TRect& Value);

  std::size_t getbinary(std::string_view ParamName, void* Buffer, std::size_t Size);
  void setbinary(std::string_view ParamName, const void* Buffer, std::size_t Size);

  const std::string& CfgPath() const { return FFileName; }
  // Where a damaged config.dat is kept once its backup has replaced it.
  std::string DamagedCfgPath() const { return FFileName + ".damaged"; }

  TCOptionsREcords Records;
  std::string key;         // the store's name ("meteo"); kept, not used
  std::string AppPathStr;  // the station folder with a trailing "/"

 private:
  std::string FFileName;  // AppPathStr + "zmetsysdata/config.dat"
  // config.dat could not be read and the backup was loaded in its place:
  // the next save must not put the damaged file over the backup.
  bool damagedFileOverGoodBackup_ = false;
};

// The text that stands for AppPathStr inside stored strings.
inline constexpr std::string_view kOptionsRootPlaceholder = "%ZMETROOT%\\";

// Creates the global `Options` ("meteo") / frees it (without saving).
void initializeOptions();
void finalizeOptions();
