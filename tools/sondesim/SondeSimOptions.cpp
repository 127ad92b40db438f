// SPDX-License-Identifier: GPL-3.0-or-later
#include "sondesim/SondeSimOptions.h"

#include <charconv>
#include <cstdio>

#include "cli/ToolErrors.h"

namespace {

// Cuts the seconds to whole seconds and takes the hours modulo 100, so each field stays two digits
// within the buffer; for example 3725.9 becomes 3725, which prints as "01:02:05".
std::string TimeOfDayText(double seconds) {
  const int s = static_cast<int>(seconds);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", s / 3600 % 100, s / 60 % 60, s % 60);
  return buf;
}

// Succeeds only when from_chars consumes the whole text. For a signed T a leading '-' is accepted,
// so "-1" parses to -1; a '+', a space or an empty text fails.
template <typename T>
bool ParseWhole(std::string_view text, T& value) {
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

}  // namespace

// The defaults come from a default-constructed TSondeSimParams, so the help shows the simulator's
// own values, except --seconds, which shows kSimDefaultSeconds. The range texts repeat the limits
// that CheckSondeSimParams enforces. --ebn0 carries only a default text, so leaving it out means
// SondeSimParamsOf keeps the channel's default Eb/N0.
TToolOptions SondeSimOptions() {
  const TSondeSimParams d;
  const TSondeFlightParams& f = d.flight;
  return {
      {.name = "--type",
       .kind = TOptionKind::Number,
       .valueName = "1|2",
       .help = "the sonde: 1 = u-blox (74-byte frames), 2 = Navis (58-byte frames)",
       .defaultValue = std::to_string(static_cast<int>(d.sondeType))},
      {.name = "--seconds",
       .kind = TOptionKind::Number,
       .valueName = "S",
       .help = "transmission time in seconds",
       .range = AboveAtMostText(0, kSimMaxSeconds),
       .defaultValue = NumberText(kSimDefaultSeconds)},
      {.name = "--ebn0",
       .kind = TOptionKind::Number,
       .valueName = "DB",
       .help = "Eb/N0 of the added noise in dB",
       .defaultText = "no noise"},
      {.name = "--drift",
       .kind = TOptionKind::Number,
       .valueName = "R",
       .help = "relative error of the sample clock (0.003: 0.3 % more samples per second)",
       .range = Unbroken("above -" + NumberText(kSimMaxDrift)) + " and " +
                Unbroken("below " + NumberText(kSimMaxDrift)),
       .defaultValue = NumberText(d.channel.sampleRateDrift)},
      {.name = "--seed",
       .kind = TOptionKind::WholeNumber,
       .valueName = "N",
       .help = "seed of the noise",
       .range = "a whole number " + Unbroken("0 .. 18446744073709551615"),
       .defaultValue = std::to_string(d.channel.seed)},
      {.name = "--station",
       .kind = TOptionKind::Numbers,
       .valueName = "LAT,LON,H",
       .help = "launch place",
       .range = Unbroken("latitude -90 .. 90") + " and " + Unbroken("longitude -180 .. 180") +
                " degrees, height " + RangeText(kSimMinStationHeight, kSimMaxStationHeight, "m"),
       .defaultValue = NumberText(f.stationLatitude) + "," + NumberText(f.stationLongitude) + "," +
                       NumberText(f.stationHeight),
       .count = 3},
      {.name = "--ascent",
       .kind = TOptionKind::Number,
       .valueName = "M/S",
       .help = "ascent rate",
       .range = AboveAtMostText(0, kSimMaxAscentRate, "m/s"),
       .defaultValue = NumberText(f.ascentRate)},
      {.name = "--burst",
       .kind = TOptionKind::Number,
       .valueName = "M",
       .help = "burst height",
       .range = "above the station height, " +
                Unbroken("at most " + NumberText(kSimMaxBurstHeight) + " m"),
       .defaultValue = NumberText(f.burstHeight)},
      {.name = "--invert", .kind = TOptionKind::Flag, .help = "invert the signal"},
  };
}

// These options have no kind and no default, and SondeSimParamsOf never reads them; the caller
// reads the paths.
TToolOptions SondeSimFileOptions() {
  return {
      {.name = "--raw",
       .valueName = "FILE.s8",
       .help =
           "write the signal as raw signed 8-bit samples, " + Unbroken("48 000") + " per second"},
      {.name = "--wav",
       .valueName = "FILE.wav",
       .help = "write the signal as a WAV file as the sound card records it (48 kHz, 16-bit, "
               "stereo)"},
      {.name = "--truth",
       .valueName = "FILE.csv",
       .help = "write the table of what was sent, one row per second"},
  };
}

// SondeSimParamsOf reads these options only when the table Knows them. A table without this list
// therefore leaves the channel and clock defaults untouched. --dropout and --clock-offset may be
// repeated, and each occurrence is two numbers joined by ':'.
TToolOptions SondeChannelOptions() {
  const TSondeSimParams d;
  const TSondeChannelParams& c = d.channel;
  return {
      {.name = "--start",
       .valueName = "HH:MM:SS",
       .help = "sonde time of the first frame",
       .defaultValue = TimeOfDayText(d.startTimeOfDay)},
      {.name = "--amplitude",
       .kind = TOptionKind::Number,
       .valueName = "A",
       .help = "signal level in sample units",
       .range = "at least 0",
       .defaultValue = NumberText(c.amplitude)},
      {.name = "--dc",
       .kind = TOptionKind::Number,
       .valueName = "V",
       .help = "DC offset in sample units",
       .defaultValue = NumberText(c.dcOffset)},
      {.name = "--bt",
       .kind = TOptionKind::Number,
       .valueName = "X",
       .help = "Gaussian pulse filter BT (0 = square pulses)",
       .range = "at least 0",
       .defaultValue = NumberText(c.gaussianBT)},
      {.name = "--clip",
       .kind = TOptionKind::Number,
       .valueName = "V",
       .help = "clipping level in sample units",
       .range = "above 0",
       .defaultValue = NumberText(c.clipLevel)},
      {.name = "--dropout",
       .kind = TOptionKind::Numbers,
       .valueName = "START:LEN",
       .help = "no carrier for LEN seconds from stream second START",
       .range = Unbroken("LEN at least 0"),
       .count = 2,
       .separator = ':',
       .repeatable = true},
      {.name = "--clock-offset",
       .kind = TOptionKind::Numbers,
       .valueName = "S:OFF",
       .help = "the sonde's clock runs OFF seconds ahead from flight second S on",
       .range = Unbroken("S ") + RangeText(0, kSimMaxSeconds),
       .count = 2,
       .separator = ':',
       .repeatable = true},
  };
}

// The text must be exactly eight characters with colons at positions 2 and 5, and each field must
// be two characters. On failure seconds is left unchanged.
bool ParseTimeOfDay(const std::string& text, double& seconds) {
  int h = 0;
  int m = 0;
  int s = 0;
  const std::string_view t = text;
  if (t.size() != 8 || t[2] != ':' || t[5] != ':') return false;
  // ParseWhole lets "-1" through as -1, so the negative checks are needed here. For example
  // "-1:00:00" fails on h < 0.
  if (!ParseWhole(t.substr(0, 2), h) || !ParseWhole(t.substr(3, 2), m) ||
      !ParseWhole(t.substr(6, 2), s) || h < 0 || m < 0 || s < 0 || h > 23 || m > 59 || s > 59) {
    return false;
  }
  // The largest result is 23 × 3600 + 59 × 60 + 59 = 86399, which fits an int.
  seconds = h * 3600 + m * 60 + s;
  return true;
}

// The options of SondeSimOptions are read without a Knows check, so every table used here must
// contain that list. --type is read as a double, so 1.5 fails both comparisons and is refused.
TSondeSimParams SondeSimParamsOf(const TToolArgs& a) {
  TSondeSimParams p;
  const double type = a.Number("--type");
  if (type != 1 && type != 2) throw TUsageError("--type must be 1 or 2");
  p.sondeType = type == 1 ? ddtTZKK7_Neo : ddtTZKK7_NV08C;
  p.seconds = a.Number("--seconds");
  if (a.Has("--ebn0")) p.channel.ebn0Db = a.Number("--ebn0");
  p.channel.sampleRateDrift = a.Number("--drift");
  p.channel.seed = a.WholeNumber("--seed");
  p.channel.invert = a.Has("--invert");
  // The vector is indexed up to [2] without a size check; it relies on the option's count of 3.
  const std::vector<double> station = a.Numbers("--station");
  p.flight.stationLatitude = station[0];
  p.flight.stationLongitude = station[1];
  p.flight.stationHeight = station[2];
  p.flight.ascentRate = a.Number("--ascent");
  p.flight.burstHeight = a.Number("--burst");

  // The default "HH:MM:SS" text of --start comes from TimeOfDayText, and it parses back to the
  // default start time.
  if (a.Knows("--start") && !ParseTimeOfDay(a.Text("--start"), p.startTimeOfDay)) {
    throw TUsageError("--start must be a time of day HH:MM:SS, not \"" + a.Text("--start") + "\"");
  }
  if (a.Knows("--amplitude")) p.channel.amplitude = a.Number("--amplitude");
  if (a.Knows("--dc")) p.channel.dcOffset = a.Number("--dc");
  if (a.Knows("--bt")) p.channel.gaussianBT = a.Number("--bt");
  if (a.Knows("--clip")) p.channel.clipLevel = a.Number("--clip");
  // The START value is not checked, and CheckSondeSimParams does not look at dropouts. A negative
  // LEN is therefore refused here.
  if (a.Knows("--dropout")) {
    for (const std::string& text : a.All("--dropout")) {
      const std::vector<double> v = ParseNumberList(text, 2, "--dropout", ':');
      if (v[1] < 0) {
        throw TUsageError("--dropout START:LEN: LEN must be at least 0, not " + NumberText(v[1]));
      }
      p.channel.dropouts.push_back({v[0], v[1]});
    }
  }
  if (a.Knows("--clock-offset")) {
    for (const std::string& text : a.All("--clock-offset")) {
      const std::vector<double> v = ParseNumberList(text, 2, "--clock-offset", ':');
      // The second becomes a whole flight second: kept within the longest
      // transmission, so that it always fits.
      if (!(v[0] >= 0 && v[0] <= kSimMaxSeconds)) {
        throw TUsageError("--clock-offset S:OFF: S must be from 0 to " +
                          NumberText(kSimMaxSeconds) + ", not " + NumberText(v[0]));
      }
      // The bound above keeps the cast in int range; the cast truncates toward zero, so 12.7
      // becomes flight second 12.
      p.clockOffsets.push_back({static_cast<int>(v[0]), v[1]});
    }
  }
  // Every other limit is enforced here, for example --seconds 0 or a drift of 0.2, and the first
  // failing rule's text becomes the usage error.
  if (std::string why = CheckSondeSimParams(p); !why.empty()) throw TUsageError(why);
  return p;
}
