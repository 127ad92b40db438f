// SPDX-License-Identifier: GPL-3.0-or-later
// sondesim: writes the signal of a simulated K7 sonde as raw signed 8-bit
// samples and/or a WAV file, with a CSV table of what was sent.

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "FileIdentity.h"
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
      "  --seed N              noise seed, a whole number 0 .. 18446744073709551615 (default 1)\n"
      "  --station LAT,LON,H   launch place: latitude -90 .. 90 and longitude -180 .. 180\n"
      "                        degrees, height -500 .. 9000 m (default 55.75,37.62,150)\n"
      "  --ascent V            ascent rate, above 0 and at most 50 m/s (default 5)\n"
      "  --burst H             burst height, above the station and at most 60000 m\n"
      "                        (default 30000)\n"
      "  --raw FILE            write raw signed 8-bit samples\n"
      "  --wav FILE            write a 48 kHz 16-bit stereo WAV file\n"
      "  --truth FILE          write the CSV table of what was sent\n"
      "Exit status: 0 success, 1 the work failed, 2 wrong options.\n",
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
  // Past a file-size limit a write fails with EFBIG and is reported, instead
  // of the signal ending the program with a half-written temporary file.
  std::signal(SIGXFSZ, SIG_IGN);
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
      // The ranges are checked with the other parameters, naming them.
      ok = c2 != std::string_view::npos && Parse(v.substr(0, c1), p.flight.stationLatitude) &&
           Parse(v.substr(c1 + 1, c2 - c1 - 1), p.flight.stationLongitude) &&
           Parse(v.substr(c2 + 1), p.flight.stationHeight);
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
    if (!ok && opt == "--seed") {
      std::fprintf(stderr,
                   "sondesim: --seed must be a whole number from 0 to 18446744073709551615, "
                   "not %s\n",
                   argv[i]);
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
  // Two outputs on one file (also through a link) would overwrite each other.
  const std::pair<const char*, const std::string*> outputs[] = {
      {"--raw", &raw}, {"--wav", &wav}, {"--truth", &truth}};
  for (std::size_t i = 0; i < std::size(outputs); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (!outputs[i].second->empty() && !outputs[j].second->empty() &&
          SameFile(*outputs[i].second, *outputs[j].second)) {
        std::fprintf(stderr, "sondesim: %s is given for both %s and %s\n",
                     outputs[i].second->c_str(), outputs[j].first, outputs[i].first);
        return 2;
      }
    }
  }
  const TSondeSimOutcome r = WriteSondeSimFiles(p, out);
  if (!r.error.empty()) {
    std::fprintf(stderr, "sondesim: %s\n", r.error.c_str());
    return 1;
  }
  std::printf("%d frames, %zu seconds, %lld samples\n", r.frames, r.seconds,
              static_cast<long long>(r.samples));
  return 0;
}
