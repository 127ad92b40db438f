// SPDX-License-Identifier: GPL-3.0-or-later
#include "sondesim/SondeSimRecording.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <vector>

#include "core/DateTimeValue.h"

namespace {

// Only plain digits get past the loop, so "-123" and "+1" fail even though from_chars alone would
// take the '-'.
bool ParseDigits(std::string_view text, int& value) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// Gregorian rule: 2000 is a leap year, 1900 is not.
bool IsLeapYear(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

}  // namespace

// For example "2024-02-29" is accepted and "2023-02-29" refused. date changes only on success.
bool ParseSimDate(std::string_view text, TSimDate& date) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  TSimDate d;
  if (!ParseDigits(text.substr(0, 4), d.year) || !ParseDigits(text.substr(5, 2), d.month) ||
      !ParseDigits(text.substr(8, 2), d.day)) {
    return false;
  }
  static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked here before it indexes kMonthDays.
  if (d.year < 1900 || d.month < 1 || d.month > 12 || d.day < 1) return false;
  const int days = kMonthDays[d.month - 1] + (d.month == 2 && IsLeapYear(d.year) ? 1 : 0);
  if (d.day > days) return false;
  date = d;
  return true;
}

std::int64_t DaysSinceUnixEpoch(const TSimDate& date) {
  return DaysFromCivil(date.year, date.month, date.day);
}

// With the default date, a start time of 43200 s and a lead of 5 s, the result is days × 86400 +
// 43195. The stream begins before the first frame by the lead without carrier.
double SimStreamStartUtc(const TSimDate& date, const TSondeSimParams& params) {
  return static_cast<double>(DaysSinceUnixEpoch(date)) * kSecondsPerDay + params.startTimeOfDay -
         params.leadSeconds;
}

TWLRecordSysInfo SimulatedSystemInfo(double dateTime) {
  TWLRecordSysInfo r;
  r.DateTime = dateTime;
  r.CPUCores = 1;
  r.OSDescript = "ZaldekMeteo sonde simulator";
  r.ComputerName = "sondesim";
  r.UserName = "sondesim";
  return r;
}

TStartDataStruct SimulatedStartData(const TSondeSimParams& p) {
  TStartDataStruct d;
  d.ProbeSerial = "SIM001";
  d.SensorSerial = "SEN001";
  d.ProbeDate = "01.12.2026";
  d.CoefA = p.probe.A;
  d.CoefB = p.probe.B;
  d.CoefC = p.probe.C;
  double ecef[3];
  GeodeticToEcef(p.flight.stationLatitude, p.flight.stationLongitude, p.flight.stationHeight, ecef);
  d.StatX = ecef[0];
  d.StatY = ecef[1];
  d.StatZ = ecef[2];
  // The station wind comes from the first wind layer, and is 0 when the profile is empty.
  d.StatWind = p.flight.wind.empty() ? 0 : p.flight.wind.front().speed;
  d.StatDir = p.flight.wind.empty() ? 0 : p.flight.wind.front().directionFrom;
  d.pressure = 1013.25;
  d.GroundTemperature = p.flight.surfaceTemperature;
  d.GroundHumidity = p.flight.surfaceHumidity;
  d.SynIndex = "12346";
  d.StDescript = "ZMeteo simulator";
  return d;
}

std::string TSondeRecordingWriter::Open(const std::filesystem::path& file,
                                        const TSondeSimParams& params, const TSimDate& date) {
  samples_ = 0;
  // For example a drift of 0.003 gives kSimSampleRate × 1.003 samples per true second.
  samplesPerSecond_ = kSimSampleRate * (1.0 + params.channel.sampleRateDrift);
  if (!writer_.Open(file)) return writer_.Error();
  std::vector<std::uint8_t> payload;
  WriteSysInfo(SimulatedSystemInfo(LocalDateValueOfUtcSeconds(SimStreamStartUtc(date, params))),
               payload);
  // Each append runs only if the one before it succeeded, so the first error's text is returned.
  bool ok = writer_.Append(wlSystemInfo, 0, payload);
  payload.clear();
  WriteStartDataRecord(SimulatedStartData(params), payload);
  ok = ok && writer_.Append(wlStartData, 0, payload);
  return ok ? std::string() : writer_.Error();
}

std::string TSondeRecordingWriter::Append(std::span<const std::int8_t> samples) {
  samples_ += samples.size();
  // The station stamps a record with its own clock when the block is
  // complete: true time, while the drifting sample clock counts samples.
  const auto timeMs = static_cast<std::uint32_t>(
      std::floor(static_cast<double>(samples_) * 1000.0 / samplesPerSecond_));
  if (!writer_.Append(wl_HAL_TELEMETRY, timeMs,
                      {reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size()})) {
    return writer_.Error();
  }
  return {};
}

std::string TSondeRecordingWriter::Commit() {
  return writer_.Commit() ? std::string() : writer_.Error();
}
