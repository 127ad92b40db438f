// SPDX-License-Identifier: GPL-3.0-or-later
#include "sondesim/SondeSimFiles.h"

#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

// The reader compares the first line with this exact text, so renaming or reordering a column
// makes earlier files unreadable. The column order here must match AppendTruthLine, the field
// indices in ReadTruthCsv and kTruthColumns.
const char* const kTruthCsvHeader =
    "type,second,sonde_time,reported_time,first_sample,frames,ecef_x_cm,ecef_y_cm,ecef_z_cm,"
    "vel_x_cms,vel_y_cms,vel_z_cms,latitude,longitude,height_m,temperature_c,humidity_pct,"
    "temp_r_kohm,uout";

namespace {

constexpr int kTruthColumns = 19;
// Larger files are refused by the whole-file readers: the simulator never
// writes raw files or truth tables that large.
constexpr std::uintmax_t kMaxReadBytes = 1ull << 31;
constexpr std::uint32_t kWavRate = 48000;
constexpr std::uint32_t kWavChannels = 2;
// Each WAV frame holds two 16-bit samples, one per channel, which is 4 bytes.
constexpr std::uint32_t kWavBlockAlign = kWavChannels * 2;
constexpr std::uint64_t kWavMaxSamples = TWavSampleWriter::kMaxSamples;
// The limit keeps the RIFF size field, 36 plus the data bytes, within 32 bits.
static_assert(kWavMaxSamples == (0xFFFFFFFFull - 36) / kWavBlockAlign);

std::string ReadWhole(const std::filesystem::path& file, std::string& bytes) {
  std::error_code ec;
  // Returns an empty string on success and a message otherwise. The size is checked before the
  // buffer is allocated, and a short read is reported as an error.
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) return "cannot open " + file.string();
  if (size > kMaxReadBytes) return "file too large: " + file.string();
  std::ifstream in(file, std::ios::binary);
  if (!in) return "cannot open " + file.string();
  bytes.resize(static_cast<std::size_t>(size));
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  if (in.gcount() != static_cast<std::streamsize>(size)) return "cannot read " + file.string();
  return {};
}

void PutLE(std::string& s, std::uint32_t v, int bytes) {
  // Writes the least significant byte first. For example, 48000 in 4 bytes is 80 BB 00 00.
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

template <typename T>
void AppendNumber(std::string& line, T value) {
  char buf[64];
  // Without a precision argument, to_chars writes the shortest text that reads back to the same
  // double, so a truth table round-trips exactly through ParseNumber.
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  line.append(buf, r.ptr);
}

template <typename T>
bool ParseNumber(const std::string& text, T& value) {
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, value);
  // The whole field must be consumed. An empty field, surrounding spaces or a leading '+' all
  // fail.
  return r.ec == std::errc() && r.ptr == end;
}

void AppendTruthLine(std::string& out, TSondeType sondeType, const TSondeTruthRow& r) {
  auto sep = [&out] { out += ','; };
  AppendNumber(out, static_cast<int>(sondeType));
  sep();
  AppendNumber(out, r.second);
  sep();
  AppendNumber(out, r.sondeTime);
  sep();
  AppendNumber(out, r.reportedTime);
  sep();
  AppendNumber(out, r.firstSample);
  sep();
  AppendNumber(out, r.frames);
  for (int i = 0; i < 3; ++i) {
    sep();
    AppendNumber(out, r.ecefCm[i]);
  }
  for (int i = 0; i < 3; ++i) {
    sep();
    AppendNumber(out, r.velocityCms[i]);
  }
  for (double v : {r.latitude, r.longitude, r.height, r.temperature, r.humidity}) {
    sep();
    AppendNumber(out, v);
  }
  sep();
  AppendNumber(out, r.tempR);
  sep();
  AppendNumber(out, static_cast<unsigned>(r.uout));
  out += "\n";
}

}  // namespace

// ---------------------------------------------------------------- writers

std::string TSimFileWriter::Abandon(const std::string& why) {
  // Only the first error is kept, and it is also returned by every later Put, PutAt and Commit.
  // After this call the writer no longer counts as open.
  if (error_.empty()) error_ = why;
  out_.Abandon();
  open_ = false;
  return error_;
}

std::string TSimFileWriter::Create(const std::filesystem::path& file) {
  if (open_) return "a file is already being written";
  // Clearing the old error lets one writer start a new file after a failure or a commit.
  error_.clear();
  file_ = file;
  // The writer refuses a device such as /dev/null, a pipe or a folder: the
  // rename at Commit would replace it.
  if (!out_.Open(file.string())) {
    error_ = out_.Error();
    return error_;
  }
  open_ = true;
  return {};
}

std::string TSimFileWriter::Put(const char* data, std::size_t size) {
  if (!error_.empty()) return error_;
  if (!open_) return "no file is being written";
  if (!out_.Write(std::string_view(data, size))) {
    return Abandon("cannot write " + file_.string() + ": " + std::strerror(out_.ErrorNumber()));
  }
  return {};
}

std::string TSimFileWriter::PutAt(std::uint64_t offset, const char* data, std::size_t size) {
  if (!error_.empty()) return error_;
  if (!open_) return "no file is being written";
  // This writes at an absolute offset. The WAV writer uses it to fill in lengths in a header that
  // has already been written.
  if (!out_.WriteAt(static_cast<std::int64_t>(offset), std::string_view(data, size))) {
    return Abandon("cannot write " + file_.string() + ": " + std::strerror(out_.ErrorNumber()));
  }
  return {};
}

std::string TSimFileWriter::Commit() {
  if (!error_.empty()) return error_;
  if (!open_) return "no file is being written";
  // open_ is cleared before the commit, so a failing commit does not leave the writer open. A
  // second Commit call reports that no file is being written.
  open_ = false;
  if (!out_.Commit()) error_ = out_.Error();
  return error_;
}

std::string TRawSampleWriter::Write(std::span<const std::int8_t> samples) {
  // Raw files hold the signed 8-bit samples exactly as given, with no header.
  return Put(reinterpret_cast<const char*>(samples.data()), samples.size());
}

std::string TWavSampleWriter::Open(const std::filesystem::path& file) {
  samples_ = 0;
  if (std::string err = Create(file); !err.empty()) return err;
  // The lengths stay 0 until Commit knows them.
  std::string s;
  s += "RIFF";
  PutLE(s, 0, 4);
  s += "WAVEfmt ";
  PutLE(s, 16, 4);
  PutLE(s, 1, 2);  // PCM
  PutLE(s, kWavChannels, 2);
  PutLE(s, kWavRate, 4);
  PutLE(s, kWavRate * kWavBlockAlign, 4);
  PutLE(s, kWavBlockAlign, 2);
  PutLE(s, 16, 2);
  s += "data";
  PutLE(s, 0, 4);
  return Put(s.data(), s.size());
}

std::string TWavSampleWriter::Write(std::span<const std::int8_t> samples) {
  // Written as a subtraction so the check itself cannot overflow. On failure the whole file is
  // abandoned.
  if (samples.size() > kWavMaxSamples - samples_) return Abandon("too many samples for WAV");
  std::string s;
  s.reserve(samples.size() * kWavBlockAlign);
  for (std::int8_t v : samples) {
    // Each 8-bit sample is scaled by 256 and written to both channels. Example: -1 becomes -256,
    // stored as bytes 00 FF.
    const auto pcm = static_cast<std::uint16_t>(static_cast<std::int16_t>(v * 256));
    PutLE(s, pcm, 2);
    PutLE(s, pcm, 2);
  }
  samples_ += samples.size();
  return Put(s.data(), s.size());
}

std::string TWavSampleWriter::Commit() {
  // This cannot overflow, because samples_ never exceeds kWavMaxSamples. Example: 48000 samples
  // give 192000 data bytes and a RIFF size of 192036.
  const auto dataBytes = static_cast<std::uint32_t>(samples_ * kWavBlockAlign);
  std::string riff;
  PutLE(riff, 36 + dataBytes, 4);
  std::string data;
  PutLE(data, dataBytes, 4);
  if (std::string err = PutAt(4, riff.data(), riff.size()); !err.empty()) return err;
  if (std::string err = PutAt(40, data.data(), data.size()); !err.empty()) return err;
  return TSimFileWriter::Commit();
}

std::string TTruthCsvWriter::Open(const std::filesystem::path& file, TSondeType sondeType) {
  // The type is stored before Create, and every row written later is tagged with it.
  sondeType_ = sondeType;
  if (std::string err = Create(file); !err.empty()) return err;
  const std::string header = std::string(kTruthCsvHeader) + "\n";
  return Put(header.data(), header.size());
}

std::string TTruthCsvWriter::Write(std::span<const TSondeTruthRow> rows) {
  std::string out;
  // All rows go out in a single Put. An empty span writes nothing.
  for (const TSondeTruthRow& r : rows) AppendTruthLine(out, sondeType_, r);
  return Put(out.data(), out.size());
}

// ---------------------------------------------------------------- whole files

std::string WriteRawSamples(const std::filesystem::path& file,
                            const std::vector<std::int8_t>& samples) {
  TRawSampleWriter w;
  if (std::string err = w.Open(file); !err.empty()) return err;
  if (std::string err = w.Write(samples); !err.empty()) return err;
  return w.Commit();
}

std::string ReadRawSamples(const std::filesystem::path& file, std::vector<std::int8_t>& samples) {
  std::string bytes;
  if (std::string err = ReadWhole(file, bytes); !err.empty()) return err;
  samples.assign(reinterpret_cast<const std::int8_t*>(bytes.data()),
                 reinterpret_cast<const std::int8_t*>(bytes.data()) + bytes.size());
  return {};
}

std::string WriteWavSamples(const std::filesystem::path& file,
                            const std::vector<std::int8_t>& samples) {
  // This is checked before the file is created, so oversized input leaves no file behind.
  if (samples.size() > kWavMaxSamples) return "too many samples for WAV";
  TWavSampleWriter w;
  if (std::string err = w.Open(file); !err.empty()) return err;
  if (std::string err = w.Write(samples); !err.empty()) return err;
  return w.Commit();
}

std::string WriteTruthCsv(const std::filesystem::path& file, TSondeType sondeType,
                          const std::vector<TSondeTruthRow>& rows) {
  TTruthCsvWriter w;
  if (std::string err = w.Open(file, sondeType); !err.empty()) return err;
  if (std::string err = w.Write(rows); !err.empty()) return err;
  return w.Commit();
}

std::string ReadTruthCsv(const std::filesystem::path& file, TSondeType& sondeType,
                         std::vector<TSondeTruthRow>& rows) {
  std::string text;
  if (std::string err = ReadWhole(file, text); !err.empty()) return err;
  std::istringstream in(text);
  std::string line;
  // Rows are cleared only after the header matches. After a later error, rows holds the lines read
  // so far and sondeType may already be set.
  if (!std::getline(in, line) || line != kTruthCsvHeader) return "not a sonde truth table";
  rows.clear();
  int lineNo = 1;
  bool haveType = false;
  while (std::getline(in, line)) {
    ++lineNo;
    // Empty lines are skipped but still counted, so error messages give the line number as seen in
    // the file.
    if (line.empty()) continue;
    std::vector<std::string> f;
    std::size_t start = 0;
    for (;;) {
      const std::size_t comma = line.find(',', start);
      // When no comma is found, comma - start reaches past the end and substr takes the rest of
      // the line. A trailing comma therefore adds an empty last field, which then fails to parse.
      f.push_back(line.substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    const std::string where = "line " + std::to_string(lineNo);
    if (static_cast<int>(f.size()) != kTruthColumns) return where + ": wrong number of columns";
    TSondeTruthRow r;
    int type = 0;
    unsigned uout = 0;
    bool ok = ParseNumber(f[0], type) && ParseNumber(f[1], r.second) &&
              ParseNumber(f[2], r.sondeTime) && ParseNumber(f[3], r.reportedTime) &&
              ParseNumber(f[4], r.firstSample) && ParseNumber(f[5], r.frames);
    for (int i = 0; ok && i < 3; ++i) ok = ParseNumber(f[6 + i], r.ecefCm[i]);
    for (int i = 0; ok && i < 3; ++i) ok = ParseNumber(f[9 + i], r.velocityCms[i]);
    ok = ok && ParseNumber(f[12], r.latitude) && ParseNumber(f[13], r.longitude) &&
         ParseNumber(f[14], r.height) && ParseNumber(f[15], r.temperature) &&
         ParseNumber(f[16], r.humidity) && ParseNumber(f[17], r.tempR) && ParseNumber(f[18], uout);
    if (!ok) return where + ": unreadable value";
    // uout is read as unsigned to catch values too large for its 16-bit field.
    if (uout > 0xFFFF) return where + ": uout out of range";
    if (type != ddtTZKK7_Neo && type != ddtTZKK7_NV08C) return where + ": unknown sonde type";
    // Every row must carry the same type as the first one.
    if (haveType && type != sondeType) return where + ": sonde type changes";
    sondeType = static_cast<TSondeType>(type);
    haveType = true;
    r.uout = static_cast<std::uint16_t>(uout);
    rows.push_back(r);
  }
  // A file with only the header line is refused.
  if (!haveType) return "truth table has no rows";
  return {};
}
