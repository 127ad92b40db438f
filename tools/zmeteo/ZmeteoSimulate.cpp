// SPDX-License-Identifier: GPL-3.0-or-later
// zmeteo simulate: a synthetic sounding as a telemetry recording (.zmsl),
// raw samples, a WAV file and the truth table.
#include <cstdio>
#include <filesystem>

#include "SondeSimFiles.h"
#include "SondeSimulator.h"
#include "WorkLogFileWriter.h"
#include "ZmeteoArgs.h"
#include "ZmeteoCommands.h"

namespace {

constexpr int kSamplesPerSecond = 48000;
// One recorded block: 100 ms of the sound card's signal.
constexpr std::size_t kBlockSamples = 4800;

TStartDataStruct StartDataOf(const TSondeSimParams& p) {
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
  d.StatWind = p.flight.wind.empty() ? 0 : p.flight.wind.front().speed;
  d.StatDir = p.flight.wind.empty() ? 0 : p.flight.wind.front().directionFrom;
  d.pressure = 1013.25;
  d.GroundTemperature = p.flight.surfaceTemperature;
  d.GroundHumidity = p.flight.surfaceHumidity;
  d.SynIndex = "12346";
  d.StDescript = "ZMeteo simulator";
  return d;
}

void WriteRecording(const std::filesystem::path& file, const TSondeSimParams& p,
                    const std::vector<std::int8_t>& samples) {
  TWorkLogFileWriter w;
  if (!w.Open(file)) throw TRunError(w.Error());
  std::vector<std::uint8_t> payload;
  WriteSysInfo(GatherSystemInfo(), payload);
  bool ok = w.Append(wlSystemInfo, 0, payload);
  payload.clear();
  WriteStartDataRecord(StartDataOf(p), payload);
  ok = ok && w.Append(wlStartData, 0, payload);
  for (std::size_t at = 0; ok && at < samples.size(); at += kBlockSamples) {
    const std::size_t n = std::min(kBlockSamples, samples.size() - at);
    const auto timeMs = static_cast<std::uint32_t>((at + n) * 1000 / kSamplesPerSecond);
    ok = w.Append(wl_HAL_TELEMETRY, timeMs,
                  {reinterpret_cast<const std::uint8_t*>(samples.data() + at), n});
  }
  if (!ok || !w.Commit()) throw TRunError(w.Error());
}

}  // namespace

int ZmeteoSimulate(const std::vector<std::string>& words) {
  TZmeteoArgs a(words,
                {"-o", "--type", "--seconds", "--ebn0", "--drift", "--seed", "--station",
                 "--ascent", "--burst", "--raw", "--wav", "--truth", "--probe"},
                {"--invert"});
  if (!a.Operands().empty()) throw TUsageError("simulate takes no operand: " + a.Operands()[0]);
  if (!a.Has("-o") && !a.Has("--raw") && !a.Has("--wav")) {
    throw TUsageError("simulate needs -o FILE.zmsl, --raw FILE or --wav FILE");
  }
  TSondeSimParams p;
  const double type = a.Number("--type", 1);
  if (type != 1 && type != 2) throw TUsageError("--type must be 1 or 2");
  p.sondeType = type == 1 ? ddtTZKK7_Neo : ddtTZKK7_NV08C;
  p.seconds = a.Number("--seconds", 600);
  if (a.Has("--ebn0")) p.channel.ebn0Db = a.Number("--ebn0", 20);
  p.channel.sampleRateDrift = a.Number("--drift", 0);
  p.channel.seed = static_cast<std::uint64_t>(a.Number("--seed", 1));
  p.channel.invert = a.Has("--invert");
  if (auto st = a.Numbers("--station", 3)) {
    p.flight.stationLatitude = (*st)[0];
    p.flight.stationLongitude = (*st)[1];
    p.flight.stationHeight = (*st)[2];
  }
  if (auto pr = a.Numbers("--probe", 3)) {
    p.probe.A = (*pr)[0];
    p.probe.B = (*pr)[1];
    p.probe.C = (*pr)[2];
  }
  p.flight.ascentRate = a.Number("--ascent", p.flight.ascentRate);
  p.flight.burstHeight = a.Number("--burst", p.flight.burstHeight);
  if (std::string why = CheckSondeSimParams(p); !why.empty()) throw TUsageError(why);

  std::fprintf(stderr, "simulating %.0f s of a type %d sonde...\n", p.seconds, int(type));
  const TSondeSimResult r = SimulateSonde(p);
  if (a.Has("-o")) WriteRecording(a.Value("-o"), p, r.samples);
  if (a.Has("--raw")) {
    if (auto e = WriteRawSamples(a.Value("--raw"), r.samples); !e.empty()) throw TRunError(e);
  }
  if (a.Has("--wav")) {
    if (auto e = WriteWavSamples(a.Value("--wav"), r.samples); !e.empty()) throw TRunError(e);
  }
  if (a.Has("--truth")) {
    if (auto e = WriteTruthCsv(a.Value("--truth"), p.sondeType, r.truth); !e.empty()) {
      throw TRunError(e);
    }
  }
  std::printf("simulated: %zu samples, %d frames, %zu seconds of flight\n", r.samples.size(),
              r.frames, r.truth.size());
  return 0;
}
