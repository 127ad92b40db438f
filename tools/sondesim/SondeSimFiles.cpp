// SPDX-License-Identifier: GPL-3.0-or-later
#include "SondeSimFiles.h"

#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

const char* const kTruthCsvHeader =
    "type,second,sonde_time,reported_time,first_sample,frames,ecef_x_cm,ecef_y_cm,ecef_z_cm,"
    "vel_x_cms,vel_y_cms,vel_z_cms,latitude,longitude,height_m,temperature_c,humidity_pct,"
    "temp_r_kohm,uout";

namespace {

constexpr int kTruthColumns = 19;
// Larger files are refused by the readers: the simulator never writes them.
constexpr std::uintmax_t kMaxReadBytes = 1ull << 31;

std::string WriteWhole(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::path tmp = file;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return "cannot create " + tmp.string();
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      out.close();
      std::error_code ec;
      std::filesystem::remove(tmp, ec);
      return "cannot write " + tmp.string();
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, file, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return "cannot replace " + file.string();
  }
  return {};
}

std::string ReadWhole(const std::filesystem::path& file, std::string& bytes) {
  std::error_code ec;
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
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::uint32_t GetLE(const std::string& s, std::size_t pos, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) {
    v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[pos + i])) << (8 * i);
  }
  return v;
}

template <typename T>
void AppendNumber(std::string& line, T value) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  line.append(buf, r.ptr);
}

template <typename T>
bool ParseNumber(const std::string& text, T& value) {
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, value);
  return r.ec == std::errc() && r.ptr == end;
}

}  // namespace

std::string WriteRawSamples(const std::filesystem::path& file,
                            const std::vector<std::int8_t>& samples) {
  return WriteWhole(file,
                    std::string(reinterpret_cast<const char*>(samples.data()), samples.size()));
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
  constexpr std::uint32_t kRate = 48000;
  constexpr std::uint32_t kChannels = 2;
  constexpr std::uint32_t kBlockAlign = kChannels * 2;
  if (samples.size() > (0xFFFFFFFFull - 36) / kBlockAlign) return "too many samples for WAV";
  const auto dataBytes = static_cast<std::uint32_t>(samples.size() * kBlockAlign);
  std::string s;
  s.reserve(44 + dataBytes);
  s += "RIFF";
  PutLE(s, 36 + dataBytes, 4);
  s += "WAVEfmt ";
  PutLE(s, 16, 4);
  PutLE(s, 1, 2);  // PCM
  PutLE(s, kChannels, 2);
  PutLE(s, kRate, 4);
  PutLE(s, kRate * kBlockAlign, 4);
  PutLE(s, kBlockAlign, 2);
  PutLE(s, 16, 2);
  s += "data";
  PutLE(s, dataBytes, 4);
  for (std::int8_t v : samples) {
    const auto pcm = static_cast<std::uint16_t>(static_cast<std::int16_t>(v * 256));
    PutLE(s, pcm, 2);
    PutLE(s, pcm, 2);
  }
  return WriteWhole(file, s);
}

std::string ReadWavSamples(const std::filesystem::path& file, int channel,
                           std::vector<std::int8_t>& samples, std::uint32_t& sampleRate) {
  std::string s;
  if (std::string err = ReadWhole(file, s); !err.empty()) return err;
  if (s.size() < 12 || s.compare(0, 4, "RIFF") != 0 || s.compare(8, 4, "WAVE") != 0) {
    return "not a WAV file";
  }
  std::size_t pos = 12;
  bool haveFormat = false;
  std::uint32_t channels = 0;
  while (pos + 8 <= s.size()) {
    const std::string id = s.substr(pos, 4);
    const std::uint32_t size = GetLE(s, pos + 4, 4);
    const std::size_t body = pos + 8;
    if (size > s.size() - body) return "chunk '" + id + "' runs past the end of the file";
    if (id == "fmt ") {
      if (size < 16) return "format chunk too short";
      if (GetLE(s, body, 2) != 1) return "not PCM";
      channels = GetLE(s, body + 2, 2);
      sampleRate = GetLE(s, body + 4, 4);
      if (GetLE(s, body + 14, 2) != 16) return "not 16-bit samples";
      if (channels == 0) return "no channels";
      haveFormat = true;
    } else if (id == "data") {
      if (!haveFormat) return "data before format";
      if (channel < 0 || static_cast<std::uint32_t>(channel) >= channels) {
        return "no channel " + std::to_string(channel);
      }
      const std::size_t frames = size / (channels * 2);
      samples.resize(frames);
      for (std::size_t f = 0; f < frames; ++f) {
        const auto v = static_cast<std::int16_t>(
            GetLE(s, body + (f * channels + static_cast<std::size_t>(channel)) * 2, 2));
        // The sound-card conversion: arithmetic shift, negatives toward zero.
        const int shifted = v < 0 ? (v + 255) >> 8 : v >> 8;
        samples[f] = static_cast<std::int8_t>(shifted);
      }
      return {};
    }
    pos = body + size + (size & 1);
  }
  return "no data chunk";
}

std::string WriteTruthCsv(const std::filesystem::path& file, TSondeType sondeType,
                          const std::vector<TSondeTruthRow>& rows) {
  std::string out = kTruthCsvHeader;
  out += "\n";
  for (const TSondeTruthRow& r : rows) {
    std::string line;
    auto sep = [&line] { line += ','; };
    AppendNumber(line, static_cast<int>(sondeType));
    sep();
    AppendNumber(line, r.second);
    sep();
    AppendNumber(line, r.sondeTime);
    sep();
    AppendNumber(line, r.reportedTime);
    sep();
    AppendNumber(line, r.firstSample);
    sep();
    AppendNumber(line, r.frames);
    for (int i = 0; i < 3; ++i) {
      sep();
      AppendNumber(line, r.ecefCm[i]);
    }
    for (int i = 0; i < 3; ++i) {
      sep();
      AppendNumber(line, r.velocityCms[i]);
    }
    for (double v : {r.latitude, r.longitude, r.height, r.temperature, r.humidity}) {
      sep();
      AppendNumber(line, v);
    }
    sep();
    AppendNumber(line, r.tempR);
    sep();
    AppendNumber(line, static_cast<unsigned>(r.uout));
    out += line;
    out += "\n";
  }
  return WriteWhole(file, out);
}

std::string ReadTruthCsv(const std::filesystem::path& file, TSondeType& sondeType,
                         std::vector<TSondeTruthRow>& rows) {
  std::string text;
  if (std::string err = ReadWhole(file, text); !err.empty()) return err;
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kTruthCsvHeader) return "not a sonde truth table";
  rows.clear();
  int lineNo = 1;
  bool haveType = false;
  while (std::getline(in, line)) {
    ++lineNo;
    if (line.empty()) continue;
    std::vector<std::string> f;
    std::size_t start = 0;
    for (;;) {
      const std::size_t comma = line.find(',', start);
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
    if (uout > 0xFFFF) return where + ": uout out of range";
    if (type != ddtTZKK7_Neo && type != ddtTZKK7_NV08C) return where + ": unknown sonde type";
    if (haveType && type != sondeType) return where + ": sonde type changes";
    sondeType = static_cast<TSondeType>(type);
    haveType = true;
    r.uout = static_cast<std::uint16_t>(uout);
    rows.push_back(r);
  }
  if (!haveType) return "truth table has no rows";
  return {};
}
