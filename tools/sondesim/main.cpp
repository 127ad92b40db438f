// SPDX-License-Identifier: GPL-3.0-or-later
// sondesim: writes the signal of a simulated K7 sonde as raw signed 8-bit
// samples and/or a WAV file, with a CSV table of what was sent.

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "SondeSimRun.h"

namespace {

void Usage() {
  std::fputs(
      "usage: sondesim [options]\n"
      "  --type 1|2            1 = u-blox (74-byte frames), 2 = Navis (58-byte frames)\n"
      "  --seconds S           transmission time (default 30)\n"
      "  --start HH:MM:SS      sonde time of the first frame (default 11:30:00)\n"
      "  --ebn0 DB             Eb/N0 of the added noise (default: no noise)\n"
      "  --amplitude A         signal level in sample units (default 90)\n"
      "  --drift R             relative sample-clock error, e.g. 0.003\n"
      "  --dc V                DC offset in sample units\n"
      "  --bt X                Gaussian pulse filter BT (0 = square pulses, default 0.5)\n"
      "  --clip V              clipping level (default 127)\n"
      "  --dropout START:LEN   no carrier for LEN seconds from START (repeatable)\n"
      "  --clock-offset S:OFF  the sonde clock runs OFF seconds ahead from second S\n"
      "  --invert              invert the signal\n"
      "  --seed N              noise seed (default 1)\n"
      "  --station LAT,LON,H   launch place (degrees, metres)\n"
      "  --ascent V            ascent rate, m/s (default 5)\n"
      "  --burst H             burst height, m (default 30000)\n"
      "  --raw FILE            write raw signed 8-bit samples\n"
      "  --wav FILE            write a 48 kHz 16-bit stereo WAV file\n"
      "  --truth FILE          write the CSV table of what was sent\n",
      stderr);
}

template <typename T>
bool Parse(std::string_view text, T& value) {
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

bool ParsePair(std::string_view text, char sep, double& a, double& b) {
  const auto at = text.find(sep);
  return at != std::string_view::npos && Parse(text.substr(0, at), a) &&
         Parse(text.substr(at + 1), b);
}

bool ParseTime(std::string_view text, double& seconds) {
  int h = 0;
  int m = 0;
  int s = 0;
  if (text.size() != 8 || text[2] != ':' || text[5] != ':') return false;
  if (!Parse(text.substr(0, 2), h) || !Parse(text.substr(3, 2), m) ||
      !Parse(text.substr(6, 2), s) || h > 23 || m > 59 || s > 59) {
    return false;
  }
  seconds = h * 3600 + m * 60 + s;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  TSondeSimParams p;
  std::string raw;
  std::string wav;
  std::string truth;
  for (int i = 1; i < argc; ++i) {
    const std::string_view opt = argv[i];
    if (opt == "--help" || opt == "-h") {
      Usage();
      return 0;
    }
    if (opt == "--invert") {
      p.channel.invert = true;
      continue;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "sondesim: %s needs a value\n", argv[i]);
      return 2;
    }
    const std::string_view v = argv[++i];
    bool ok = true;
    if (opt == "--type") {
      int t = 0;
      ok = Parse(v, t) && (t == 1 || t == 2);
      p.sondeType = static_cast<TSondeType>(t);
    } else if (opt == "--seconds") {
      ok = Parse(v, p.seconds);
    } else if (opt == "--start") {
      ok = ParseTime(v, p.startTimeOfDay);
    } else if (opt == "--ebn0") {
      ok = Parse(v, p.channel.ebn0Db);
    } else if (opt == "--amplitude") {
      ok = Parse(v, p.channel.amplitude);
    } else if (opt == "--drift") {
      ok = Parse(v, p.channel.sampleRateDrift);
    } else if (opt == "--dc") {
      ok = Parse(v, p.channel.dcOffset);
    } else if (opt == "--bt") {
      ok = Parse(v, p.channel.gaussianBT);
    } else if (opt == "--clip") {
      ok = Parse(v, p.channel.clipLevel);
    } else if (opt == "--dropout") {
      TSondeDropout d{};
      ok = ParsePair(v, ':', d.start, d.length) && d.length >= 0;
      p.channel.dropouts.push_back(d);
    } else if (opt == "--clock-offset") {
      double from = 0;
      double off = 0;
      ok = ParsePair(v, ':', from, off) && from >= 0;
      p.clockOffsets.push_back({static_cast<int>(from), off});
    } else if (opt == "--seed") {
      ok = Parse(v, p.channel.seed);
    } else if (opt == "--station") {
      const auto c1 = v.find(',');
      const auto c2 = c1 == std::string_view::npos ? c1 : v.find(',', c1 + 1);
      ok = c2 != std::string_view::npos && Parse(v.substr(0, c1), p.flight.stationLatitude) &&
           Parse(v.substr(c1 + 1, c2 - c1 - 1), p.flight.stationLongitude) &&
           Parse(v.substr(c2 + 1), p.flight.stationHeight) && p.flight.stationLatitude >= -90 &&
           p.flight.stationLatitude <= 90 && p.flight.stationLongitude >= -180 &&
           p.flight.stationLongitude <= 180;
    } else if (opt == "--ascent") {
      ok = Parse(v, p.flight.ascentRate);
    } else if (opt == "--burst") {
      ok = Parse(v, p.flight.burstHeight);
    } else if (opt == "--raw") {
      raw = v;
    } else if (opt == "--wav") {
      wav = v;
    } else if (opt == "--truth") {
      truth = v;
    } else {
      std::fprintf(stderr, "sondesim: unknown option %s\n", argv[i - 1]);
      Usage();
      return 2;
    }
    if (!ok) {
      std::fprintf(stderr, "sondesim: bad value for %s: %s\n", argv[i - 1], argv[i]);
      return 2;
    }
  }
  if (raw.empty() && wav.empty() && truth.empty()) {
    std::fputs("sondesim: nothing to write (give --raw, --wav or --truth)\n", stderr);
    return 2;
  }
  if (const std::string err = CheckSondeSimParams(p); !err.empty()) {
    std::fprintf(stderr, "sondesim: %s\n", err.c_str());
    return 2;
  }
  TSondeSimOutputs out;
  out.raw = raw;
  out.wav = wav;
  out.truth = truth;
  const TSondeSimOutcome r = WriteSondeSimFiles(p, out);
  if (!r.error.empty()) {
    std::fprintf(stderr, "sondesim: %s\n", r.error.c_str());
    return 1;
  }
  std::printf("%d frames, %zu seconds, %lld samples\n", r.frames, r.seconds,
              static_cast<long long>(r.samples));
  return 0;
}
