// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A simulated sounding as a telemetry recording (".zmsl"), the file the
// station writes while it receives: a system-information record, the
// pre-flight record and the sound card's samples in records of 100 ms.
//
// The recording is the same, byte for byte, on every run with the same
// parameters. Its date is not the wall clock of the run but the sounding's
// own: the system-information record holds the local date-time (days since
// 1899-12-30, the form of every date-time of the program, which the readers
// decode as local time without a zone shift) of the moment the stream
// starts, and each telemetry record the milliseconds since that moment. So
// the start plus the time of the record that carries a frame gives that
// frame's sonde time (UTC) in the machine's local time, as a station that
// received the sonde then would have written it. The local time follows the
// machine's time zone rule (TZ) for that moment, summer time included:
// with TZ=UTC the stored date is the sonde's UTC time and the file is the
// same on every machine. The host texts of the record are fixed
// ("sondesim").

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "recording/WorkLogFileWriter.h"
#include "sondesim/SondeSimulator.h"

// A calendar date (proleptic Gregorian).
struct TSimDate {
  int year = 2026;
  int month = 1;
  int day = 15;
};

// The date of a simulated sounding when none is given.
inline constexpr TSimDate kDefaultSimDate{};

// Parses "YYYY-MM-DD" (years 1900..9999, a day that exists); false else.
bool ParseSimDate(std::string_view text, TSimDate& date);
// Days from 1970-01-01 to the date.
std::int64_t DaysSinceUnixEpoch(const TSimDate& date);
// Seconds since 1970-01-01 00:00 UTC at which the stream starts: the first
// frame's sonde time on the date (UTC) less the lead without carrier.
double SimStreamStartUtc(const TSimDate& date, const TSondeSimParams& params);

// The fixed description of the simulating machine, dated dateTime.
TWLRecordSysInfo SimulatedSystemInfo(double dateTime);
// The pre-flight record of the simulated probe and station.
TStartDataStruct SimulatedStartData(const TSondeSimParams& params);

// Writes the recording block by block. Not thread-safe.
class TSondeRecordingWriter {
 public:
  // Samples per telemetry record: 100 ms of the sound card's signal.
  static constexpr std::size_t kBlockSamples = 4800;

  // Starts the file with its system-information and pre-flight records.
  // Returns an empty text, else the reason.
  std::string Open(const std::filesystem::path& file, const TSondeSimParams& params,
                   const TSimDate& date);
  // Appends the next samples as one telemetry record, stamped with the
  // true time at its last sample. Callers pass kBlockSamples at a time (the
  // last block may be shorter).
  std::string Append(std::span<const std::int8_t> samples);
  // Closes the file and renames it into place.
  std::string Commit();

 private:
  TWorkLogFileWriter writer_;
  double samplesPerSecond_ = 48000;  // of true time, with the clock's drift
  std::uint64_t samples_ = 0;
};
