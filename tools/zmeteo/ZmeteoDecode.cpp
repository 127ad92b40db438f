// SPDX-License-Identifier: GPL-3.0-or-later
// zmeteo decode: a telemetry recording or raw samples through the hardware
// controller's replay path into the decoder and the collector, as fast as
// the machine allows and without dropping a sample; then the flight is
// completed and written.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "HardwareLayerCore/HardwareController.h"
#include "audiofile/WavSampleReader.h"
#include "cli/ToolErrors.h"
#include "cli/ToolFiles.h"
#include "core/DateTimeValue.h"
#include "core/GlobalVars.h"
#include "core/ReadOnlyFileStream.h"
#include "decoder/DataDecoderLinein.h"
#include "engine/Engine.h"
#include "engine/EngineFlightClock.h"
#include "files/FlightFile.h"
#include "files/FlightSummary.h"
#include "files/TextOut.h"
#include "flight/DataCollector.h"
#include "recording/WorkLogIndex.h"
#include "recording/WorkLogger.h"
#include "zmeteo/ZmeteoCommands.h"
#include "zmeteo/ZmeteoEngine.h"
#include "zmeteo/ZmeteoLimits.h"
#include "zmeteo/ZmeteoPaths.h"
#include "zmeteo/ZmeteoStation.h"

namespace {

using namespace std::chrono_literals;
// The same block size is used for raw files and WAV input.
constexpr std::size_t kRawBlock = 4800;  // 100 ms of samples
constexpr auto kDrainTimeout = 120s;     // only a stuck decoder waits this long

enum class TInputKind { Recording, Raw, Wav };

// The extension is lowercased first, so ".WAV" and ".S8" match. A missing or other extension is a
// usage error, raised before any file is opened.
TInputKind KindOf(const std::filesystem::path& p) {
  std::string ext = p.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".zmsl") return TInputKind::Recording;
  if (ext == ".s8" || ext == ".raw") return TInputKind::Raw;
  if (ext == ".wav") return TInputKind::Wav;
  throw TUsageError("unknown input type " + p.string() + " (expected .zmsl, .s8, .raw or .wav)");
}

// What stands in for the pre-flight data of a recording that has none to use.
std::string StartDataStandIn(const TToolArgs& a) {
  // With --station and --probe given, the result ends in " (--station, --probe as given)". With
  // none of the three options, the text stands alone.
  std::string text = "the station folder's station, probe and ground data are used instead";
  std::string given;
  for (const char* option : {"--station", "--probe", "--ground-pressure"}) {
    if (a.Has(option)) given += std::string(given.empty() ? "" : ", ") + option;
  }
  return given.empty() ? text : text + " (" + given + " as given)";
}

// Checks that the file is a recording with telemetry before the engine
// starts, and tells what of it is damaged and skipped.
void CheckRecording(const std::filesystem::path& p, const std::string& startDataStandIn) {
  // Runs before the station folder and engine exist, so a file that is not a recording fails
  // without starting anything. Both telemetry record types count, and a truncated tail or damage
  // only produces warnings.
  TCachedFileStream stream(p, 0);
  TWorkLogIndexResult idx = BuildWorkLogIndex(stream);
  if (idx.Rejected || idx.Records.empty()) {
    throw TRunError(p.string() + " is not a telemetry recording");
  }
  int telemetry = 0;
  bool startData = false;
  // startData reflects only the indexed records, so a pre-flight record lost to damage leads to
  // the warning below.
  for (const auto& r : idx.Records) {
    if (r.hdr.wlType == wl_HAL_TELEMETRY || r.hdr.wlType == wl_OLD_Telemetry) ++telemetry;
    startData = startData || r.hdr.wlType == wlStartData;
  }
  if (telemetry == 0) throw TRunError(p.string() + " holds no telemetry");
  if (idx.Truncated) {
    std::fprintf(stderr, "zmeteo: %s ends inside a record; the complete records are used\n",
                 p.string().c_str());
  }
  if (const std::string damage = DescribeWorkLogDamage(idx); !damage.empty()) {
    std::fprintf(stderr, "zmeteo: %s: %s\n", p.string().c_str(), damage.c_str());
  }
  if (!idx.Damage.empty() && !startData) {
    std::fprintf(stderr, "zmeteo: warning: no pre-flight record among the undamaged records; %s\n",
                 startDataStandIn.c_str());
  }
}

class TProgress {
 public:
  // Prints at most once every two seconds. Because last_ starts at construction, nothing is
  // printed in the first two seconds. A total of zero, for example from an empty raw file, prints
  // nothing and so avoids dividing by zero.
  void Report(double done, double total, const char* unit) {
    auto now = std::chrono::steady_clock::now();
    if (now - last_ < 2s || total <= 0) return;
    last_ = now;
    std::fprintf(stderr, "decoding: %3.0f%% (%.0f of %.0f %s), %d packets\n", 100 * done / total,
                 done, total, unit, DataCollector ? DataCollector->dlen() : 0);
  }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// Feeds blocks of samples into the decoder, waiting for room in its queue.
// With an automatic station, the station is taken from the sonde's first
// positions as soon as the flight holds four packets.
class TSampleFeeder {
 public:
  explicit TSampleFeeder(bool autoStation) : autoStation_(autoStation) {}
  // Used as the hardware telemetry callback for both replayed recordings and sample files.
  void operator()(const int8_t* buf, int32_t len) {
    // The decoder takes what it can; waiting for room keeps every sample.
    if (len > 0) ActiveDecode->WaitForQueueSpace(static_cast<std::uint32_t>(len));
    ActiveDecode->DataReceive(buf, len);
    samples_ += static_cast<std::uint64_t>(len);
    // Until a station is set, each block waits for the decoder to drain, so dlen() counts every
    // sample fed so far. If setting the station returns false, it is retried after the next block.
    // Once it succeeds, blocks are no longer drained one by one.
    if (autoStation_ && !stationSet_) {
      ActiveDecode->WaitDrained(kDrainTimeout);
      if (DataCollector->dlen() >= 4)
        stationSet_ = DataCollector->SetStationCoordinatesByCurrentProbe();
    }
  }
  std::uint64_t Samples() const { return samples_.load(); }

 private:
  const bool autoStation_;
  bool stationSet_ = false;
  // Atomic so that Samples() can be read from a thread other than the one calling the feeder.
  std::atomic<std::uint64_t> samples_{0};
};

// The replay is paused before the file is selected, so no record reaches the decoder before
// ZmeteoDecode has applied the station and probe and cleared the pause. If isSimulating is still
// false after selection, the file could not be replayed.
void FeedRecording(const std::filesystem::path& input) {
  WorkLog->SetSimSpeed(kSimSpeedUnlimited);
  WorkLog->SetSimPaused(true);  // released once the station and probe are set
  WorkLog->SelectSimulatorFile(input.string());
  if (!isSimulating.load()) throw TRunError(input.string() + " cannot be replayed");
}

// Waits in one-second slices and hands the replay position to the progress report between them.
// Report itself limits the output to once every two seconds.
void WaitForRecording(TProgress& progress) {
  while (!WorkLog->WaitForSimulationEnd(1s)) {
    TSimStatus s = WorkLog->SimStatus();
    progress.Report(s.Position, s.Count, "records");
  }
}

void FeedSamples(const std::filesystem::path& input, TInputKind kind, int channel, bool invert,
                 TProgress& progress) {
  // A wrong sample rate only warns; decoding goes on. Read signals the end with n == 0, and
  // progress counts samples read against the header's total.
  if (kind == TInputKind::Wav) {
    // Header checked first, then the samples block by block: a long WAV
    // file is never held in memory.
    TWavSampleReader wav;
    if (auto e = wav.Open(input, channel); !e.empty()) throw TRunError(input.string() + ": " + e);
    wav.SetInvert(invert);
    if (wav.SampleRate() != 48000) {
      std::fprintf(stderr, "zmeteo: %s is sampled at %u Hz; the decoder expects 48000 Hz\n",
                   input.string().c_str(), wav.SampleRate());
    }
    const auto total = static_cast<double>(wav.TotalSamples());
    std::vector<std::int8_t> block(kRawBlock);
    for (;;) {
      std::size_t n = 0;
      if (auto e = wav.Read(block, n); !e.empty()) throw TRunError(e);
      if (n == 0) break;
      Hardware->sim_TelemetryReceived(block.data(), static_cast<int32_t>(n));
      progress.Report(static_cast<double>(wav.SamplesRead()), total, "samples");
    }
    return;
  }
  // Each byte is one signed sample, so the file size in bytes is also the total number of samples.
  // The final short read still delivers its gcount() bytes before the stream fails and ends the
  // loop. An empty file breaks out immediately with n == 0.
  std::ifstream in(input, std::ios::binary);
  if (!in) throw TRunError("cannot open " + input.string());
  const auto total = static_cast<double>(std::filesystem::file_size(input));
  std::vector<std::int8_t> block(kRawBlock);
  double done = 0;
  while (in) {
    in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(block.size()));
    const auto n = static_cast<int32_t>(in.gcount());
    if (n <= 0) break;
    Hardware->sim_TelemetryReceived(block.data(), n);
    done += n;
    progress.Report(done, total, "samples");
  }
}

// "--date YYYY-MM-DD": that day's midnight, days since 1899-12-30.
double ParseDateOption(const std::string& text) {
  // Returns -1 as soon as it meets a non-digit. Because that is below every bound tested
  // afterwards, a non-digit rejects the date.
  const auto digits = [&](std::size_t from, std::size_t n) {
    int v = 0;
    for (std::size_t i = from; i < from + n; ++i) {
      if (text[i] < '0' || text[i] > '9') return -1;
      v = v * 10 + (text[i] - '0');
    }
    return v;
  };
  // The length and the dashes at positions 4 and 7 are checked before any digit is read, so every
  // index stays inside the text.
  const int year = text.size() == 10 && text[4] == '-' && text[7] == '-' ? digits(0, 4) : -1;
  const int month = year >= 0 ? digits(5, 2) : -1;
  const int day = year >= 0 ? digits(8, 2) : -1;
  if (year >= 1 && month >= 1 && month <= 12 && day >= 1) {
    // A day past the month's end would land in the next month.
    const double value = DateValueOfCivil(year, month, day);
    TDateTimeParts p;
    // The value is decoded back into its parts. A day beyond the month's length comes back with a
    // different month and day, so the mismatch throws; the day needs no upper bound of its own.
    if (DecodeDateTimeValue(value, p) && p.Year == year && p.Month == month && p.Day == day) {
      return value;
    }
  }
  throw TUsageError("--date must be a calendar date YYYY-MM-DD: " + text);
}

// A zero or negative time, or one that formats to empty, is shown as "-".
std::string TimeText(double t) {
  std::string s = t > 0 ? FormatDayMonthYearTime(t, true) : std::string();
  return s.empty() ? "-" : s;
}

}  // namespace

// The same table drives the parsing of the words in TToolArgs and the help text. The defaultValue
// entries are what a.Number and a.WholeNumber return when an option is absent.
TToolCommand DecodeCommand() {
  TToolCommand c;
  c.name = "decode";
  c.operands = {"INPUT"};
  c.description =
      "Decodes a recording (.zmsl) or signed 8-bit samples at " + Unbroken("48 000/s") +
      " (.s8, .raw, .wav) into a flight and writes the flight file (never over the input). "
      "The flight's times are the recording's, or for input without a date the sonde's (UTC) "
      "on --date.";
  c.options = {
      {.name = "-o",
       .valueName = "FLIGHT.zmdf",
       .help = "write the flight file (\".zmdf\" appended to a name without extension); "
               "without it only the summary is printed"},
      {.name = "--sonde",
       .kind = TOptionKind::Number,
       .valueName = "1|2",
       .help = "the sonde: 1 = u-blox, 2 = Navis",
       .defaultValue = "1"},
      {.name = "--probe",
       .kind = TOptionKind::Numbers,
       .valueName = "A,B,C",
       .help = "temperature sensor coefficients of the sonde",
       .range = ProbeRangeText(),
       .defaultText = "from the recording's pre-flight record, else the station folder's",
       .count = 3},
      {.name = "--station",
       .valueName = "auto|X,Y,Z",
       .help = "the station's place: auto from the sonde's first positions, or X,Y,Z",
       .range = StationEcefRangeText(),
       .defaultText = "from the recording's pre-flight record; auto for samples"},
      {.name = "--ground-pressure",
       .kind = TOptionKind::Number,
       .valueName = "HPA",
       .help = "pressure at the station",
       .range = GroundPressureRangeText(),
       .defaultText = "from the recording's pre-flight record, else the station folder's"},
      {.name = "--root",
       .valueName = "DIR",
       .help = "the station folder to work in",
       .defaultText = "a private temporary folder"},
      {.name = "--date",
       .valueName = "YYYY-MM-DD",
       .help = "the day of input without a date of its own",
       .defaultText = "today"},
      {.name = "--channel",
       .kind = TOptionKind::WholeNumber,
       .valueName = "N",
       .help = "the channel of a .wav input to decode (0 left, 1 right)",
       .defaultValue = "0"},
      {.name = "--invert",
       .kind = TOptionKind::Flag,
       .help = "invert the samples of a .wav input, as the station's \"-p\" does"},
  };
  return c;
}

int ZmeteoDecode(const std::vector<std::string>& words) {
  const TToolArgs a(DecodeCommand(), words);
  const std::filesystem::path input = a.Operands()[0];
  const TInputKind kind = KindOf(input);
  // Has tests presence, so even an explicit "--channel 0" is refused for a non-WAV input.
  if ((a.Has("--channel") || a.Has("--invert")) && kind != TInputKind::Wav)
    throw TUsageError("--channel and --invert take a .wav input");
  const std::uint64_t channel = a.WholeNumber("--channel");
  // The bound keeps the later cast to int in range.
  if (channel > 255) throw TUsageError("--channel must be a channel of the file, 0 .. 255");
  const double sonde = a.Number("--sonde");
  // The sonde is read as a Number: "1.0" equals 1 and is accepted, while "1.5" is refused.
  if (sonde != 1 && sonde != 2) throw TUsageError("--sonde must be 1 or 2");
  const std::string station = a.Text("--station");
  std::optional<std::vector<double>> stationXYZ;
  // An empty value and "auto" leave no coordinates; any other value must be exactly three
  // comma-separated numbers.
  if (!station.empty() && station != "auto") stationXYZ = ParseNumberList(station, 3, "--station");
  const auto probe = a.Has("--probe") ? std::optional(a.Numbers("--probe")) : std::nullopt;
  const auto groundPressure =
      a.Has("--ground-pressure") ? std::optional(a.Number("--ground-pressure")) : std::nullopt;
  // The day of input without a date of its own: --date, or today.
  const bool hasDate = a.Has("--date");
  const double day = hasDate ? ParseDateOption(a.Text("--date")) : UtcTodayDateValue();
  // All option and file checks finish before the station folder and the engine are built, so a
  // usage mistake starts nothing.
  if (stationXYZ) CheckStationEcef(*stationXYZ);
  if (probe) CheckProbeCoefficients(*probe, "--probe");
  if (groundPressure) CheckGroundPressure(*groundPressure);
  CheckInputFile(input);
  // An empty -o value is refused here because an empty name would mean that no flight file is
  // written.
  if (a.Has("-o") && a.Text("-o").empty()) throw TUsageError("-o needs a file name");
  const std::string flightFile = FlightFileName(a.Text("-o"));
  if (!flightFile.empty()) CheckOutputs({{"-o", flightFile}}, {input});
  // A recording is checked before the station folder and engine are built.
  if (kind == TInputKind::Recording) CheckRecording(input, StartDataStandIn(a));

  TZmeteoStation folder(a.Text("--root"));
  // Without a pre-flight record in the input the station comes from the sonde.
  const bool autoStation = station == "auto" || (station.empty() && kind != TInputKind::Recording);
  // The feeder is declared before the engine, so it is destroyed after the engine's destructor has
  // finalized the engine objects.
  TSampleFeeder feeder(autoStation);
  TZmeteoEngine engine(static_cast<int>(sonde));
  ReportMissingGeoidGrid(wgscorrector);
  // Every block reaches the decoder through the feeder, whether it comes from the recording replay
  // or from FeedSamples via sim_TelemetryReceived.
  Hardware->SetOnTelemetryReceived([&feeder](const int8_t* b, int32_t n) { feeder(b, n); });

  TProgress progress;
  if (kind == TInputKind::Recording) {
    FeedRecording(input);
    // The recording's pre-flight data is loaded only when the station is not automatic. If damage
    // was found, the warning says whether a later pre-flight record or the station folder's data
    // took its place.
    if (!autoStation && WorkLog->HaveStartParamsSavedData()) {
      std::string damaged;
      const bool applied = WorkLog->SimLoadStartParamsData(&damaged);
      if (!damaged.empty()) {
        std::fprintf(stderr, "zmeteo: warning: %s; %s\n", damaged.c_str(),
                     applied ? "a later pre-flight record of the recording is used instead"
                             : StartDataStandIn(a).c_str());
      }
    }
  }
  // The flight's times come from the input: a recording carries its date;
  // samples without one are dated by the sonde's time on the day given, or
  // on the day of decoding.
  const bool dated = kind == TInputKind::Recording && WorkLog->ReplayTimeline().Date().has_value();
  if (dated && hasDate) {
    std::fprintf(stderr, "zmeteo: %s carries its own date; --date is not used\n",
                 input.string().c_str());
  } else if (!dated) {
    SetRawSamplesDay(day);
  }
  // This runs after the recording's pre-flight data is loaded, so the values given on the command
  // line are the ones set last. The replay is released only afterwards.
  engine.ApplyStation(stationXYZ, probe, groundPressure);
  if (kind == TInputKind::Recording) WorkLog->SetSimPaused(false);
  if (kind == TInputKind::Recording) {
    WaitForRecording(progress);
    // For example, 1 gives "1 damaged record ... was skipped" and 3 gives "3 damaged records ...
    // were skipped".
    if (const int skipped = WorkLog->SimStatus().Skipped; skipped > 0) {
      std::fprintf(stderr, "zmeteo: %d damaged %s of %s could not be read and %s skipped\n",
                   skipped, skipped == 1 ? "record" : "records", input.string().c_str(),
                   skipped == 1 ? "was" : "were");
    }
  } else {
    FeedSamples(input, kind, static_cast<int>(channel), a.Has("--invert"), progress);
  }
  // Marking the end of input and then waiting for the drain ensures that every queued sample has
  // reached the collector before its state and data are read.
  ActiveDecode->EndOfInput();
  if (!ActiveDecode->WaitDrained(kDrainTimeout)) throw TRunError("the decoder did not finish");

  // The state is captured before it is changed, so a flight still in preparation is reported as
  // "not detected". A flight still flying or falling at the end of the input is closed as
  // completed.
  const TDataCollectorState before = DataCollector->State();
  if (before == dcsFly || before == dcsFalling) DataCollector->SetStateEx(dcsCompleted);
  const TDecoderCounters c = ActiveDecode->Counters();
  TFlightSummary s = SummarizeFlight(DataCollector->Data);
  std::printf("samples:           %llu\n", static_cast<unsigned long long>(feeder.Samples()));
  std::printf("frames found:      %llu, valid: %llu\n",
              static_cast<unsigned long long>(c.syncFound),
              static_cast<unsigned long long>(c.framesStacked));
  std::printf("packets decoded:   %llu, collected: %d\n",
              static_cast<unsigned long long>(c.packetsDecoded), s.Packets);
  std::printf("launch:            %s\n",
              before == dcsPrepare ? "not detected" : TimeText(s.StartTime).c_str());
  std::printf("end:               %s\n", before == dcsPrepare ? "-" : TimeText(s.StopTime).c_str());
  if (s.MaxHeight) std::printf("greatest height:   %.1f m\n", *s.MaxHeight);
  // The summary is printed first, so a run with no packets still shows its counters before
  // failing.
  if (s.Packets == 0) throw TRunError("no packet was decoded from " + input.string());
  // The flight file is written only when at least one packet was collected.
  if (!flightFile.empty()) {
    std::string error;
    if (!FileExportMDRtoZMDF(DataCollector->Data, flightFile, &error)) {
      throw TRunError("cannot write " + flightFile + ": " + error);
    }
    std::printf("flight file:       %s\n", flightFile.c_str());
  }
  return 0;
}
