// SPDX-License-Identifier: GPL-3.0-or-later
// TOptions: the process-wide settings store over the options table, with the
// station-folder placeholder for stored paths and the rectangle text.
#include "core/Options.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <system_error>

#include "core/StationPaths.h"
#include "core/WorkingLog.h"

namespace {

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    std::size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text, pos);
  return out;
}

// One item of the rectangle text; anything that is not a number counts as 0.
std::int64_t RectItem(std::string_view item) {
  while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
  while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
  if (!item.empty() && item.front() == '+') item.remove_prefix(1);
  std::int32_t v = 0;
  auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), v);
  return (ec == std::errc() && end == item.data() + item.size()) ? v : 0;
}

}  // namespace

TOptions::TOptions(std::string_view okey) : key(okey) {
  AppPathStr = GetStationRoot().string();
  if (AppPathStr.empty() || AppPathStr.back() != '/') AppPathStr += '/';
  FFileName = AppPathStr + "zmetsysdata/config.dat";
  Records.Init();
  std::error_code ec;
  const bool fileExists = std::filesystem::exists(std::filesystem::symlink_status(FFileName, ec));
  const bool loaded = fileExists && Records.LoadFromFile(FFileName);
  if (Records.Count() == 0) {
    // A station that has never saved its options has no file yet: nothing
    // is wrong with that, so it is not reported as an error.
    if (!fileExists)
      LogMsg("Options file not found: " + FFileName + ". Loading backup ...");
    else if (!loaded)
      ZM_ASSERT_MSG("Options file corupt. Loading backup ...");
    else
      LogMsg("Options file holds no records. Loading backup ...");
    std::filesystem::path bak(FFileName);
    bak.replace_extension(".bak");
    Records.LoadFromFile(bak);
    int n = Records.Count();
    if (n > 0)
      LogMsg("Options loaded, " + std::to_string(n) + " records.", ptflLog);
    else
      LogMsg("Options not loaded!!!", ptflLog);
    damagedFileOverGoodBackup_ = fileExists && !loaded && n > 0;
  }
}

TOptions::~TOptions() {
  Records.finalize();
}

bool TOptions::Resaveoptions() {
  if (damagedFileOverGoodBackup_) {
    // The save would turn the damaged file into the backup and so lose the
    // good copy the settings came from. The damaged file is kept aside (a
    // regular file only; anything else is left for the save to refuse).
    std::error_code ec;
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(FFileName, ec))) {
      if (::rename(FFileName.c_str(), DamagedCfgPath().c_str()) != 0) {
        ZM_ASSERT_MSG("Options save fail: the damaged " + FFileName + " cannot be kept as " +
                      DamagedCfgPath() + ": " + std::strerror(errno));
        return false;
      }
      LogMsg("Damaged options file kept as " + DamagedCfgPath());
    }
  }
  if (!Records.SaveToFile(FFileName)) return false;
  damagedFileOverGoodBackup_ = false;
  return true;
}

std::string TOptions::GetString(std::string_view ParamName, std::string_view Default) {
  bool has = false;
  std::string stored = Records.GetString(ParamName, &has);
  if (!has) return std::string(Default);
  return ReplaceAll(stored, kOptionsRootPlaceholder, AppPathStr);
}

void TOptions::setstr(std::string_view ParamName, std::string_view Value) {
  try {
    Records.SetString(ParamName, ReplaceAll(Value, AppPathStr, kOptionsRootPlaceholder));
  } catch (const std::exception&) {
    ZM_ASSERT_MSG("Failed set str params: [" + std::string(ParamName) + "] value " +
                  std::string(Value));
  }
}

std::int32_t TOptions::Getinteger(std::string_view ParamName, std::int32_t Default) {
  bool has = false;
  std::int64_t v = Records.GetInt64(ParamName, &has);
  // The low 32 bits of the stored 64-bit value.
  return has ? static_cast<std::int32_t>(static_cast<std::uint32_t>(v)) : Default;
}

void TOptions::setint(std::string_view ParamName, std::int32_t Value) {
  try {
    Records.SetInt64(ParamName, Value);
  } catch (const std::exception&) {
    ZM_ASSERT_MSG("Failed set int params: [" + std::string(ParamName) + "] value " +
                  std::to_string(Value));
  }
}

double TOptions::getflo(std::string_view ParamName) {
  return Records.GetFloat(ParamName);
}

void TOptions::setflo(std::string_view ParamName, double Value) {
  Records.SetFloat(ParamName, Value);
}

bool TOptions::getBoolean(std::string_view ParamName) {
  return Records.GetBool(ParamName);
}

void TOptions::setBoolean(std::string_view ParamName, bool Value) {
  Records.SetBool(ParamName, Value);
}

TRect TOptions::getrect(std::string_view ParamName) {
  std::string text = getstr(ParamName);
  std::int64_t item[4] = {0, 0, 0, 0};
  std::size_t pos = 0;
  for (int i = 0; i < 4 && pos <= text.size(); ++i) {
    std::size_t comma = text.find(',', pos);
    std::size_t end = comma == std::string::npos ? text.size() : comma;
    item[i] = RectItem(std::string_view(text).substr(pos, end - pos));
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  TRect r;
  r.Left = static_cast<int>(item[0]);
  r.Top = static_cast<int>(item[1]);
  r.Right = static_cast<int>(static_cast<std::uint32_t>(item[0] + item[2]));
  r.Bottom = static_cast<int>(static_cast<std::uint32_t>(item[1] + item[3]));
  return r;
}

void TOptions::setrect(std::string_view ParamName, const TRect& Value) {
  // Width and height wrap like 32-bit values, so any rectangle reads back as stored.
  auto width = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(static_cast<std::int64_t>(Value.Right) - Value.Left));
  auto height = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(static_cast<std::int64_t>(Value.Bottom) - Value.Top));
  char text[64];
  std::snprintf(text, sizeof text, "%d,%d,%d,%d", Value.Left, Value.Top, width, height);
  setstr(ParamName, text);
}

std::size_t TOptions::getbinary(std::string_view ParamName, void* Buffer, std::size_t Size) {
  return Records.GetBin(ParamName, Buffer, Size);
}

void TOptions::setbinary(std::string_view ParamName, const void* Buffer, std::size_t Size) {
  Records.SetBin(ParamName, Buffer, Size);
}

void initializeOptions() {
  if (!Options) Options = new TOptions("meteo");
}

void finalizeOptions() {
  TOptions* store = Options;
  Options = nullptr;
  delete store;
}
