// SPDX-License-Identifier: GPL-3.0-or-later
#include "sondesim/SondeSimRun.h"

#include <algorithm>
#include <vector>

#include "sondesim/SondeSimFiles.h"

// Names are compared after absolute() and lexical normalization, so "a.wav" and "./a.wav" collide.
// Symbolic links are not resolved.
TSondeSimOutcome WriteSondeSimFiles(const TSondeSimParams& params, const TSondeSimOutputs& out) {
  TSondeSimOutcome result;
  // Two writers on one name would write into the same temporary file.
  std::vector<std::filesystem::path> names;
  for (const auto* name : {&out.raw, &out.wav, &out.truth, &out.recording}) {
    if (name->empty()) continue;
    const std::filesystem::path normal = std::filesystem::absolute(*name).lexically_normal();
    if (std::find(names.begin(), names.end(), normal) != names.end()) {
      result.error = name->string() + " is given for two outputs";
      return result;
    }
    names.push_back(normal);
  }
  TSondeSimStream stream(params);
  // Refused before any work: the signal would not fit the WAV header.
  if (!out.wav.empty() &&
      static_cast<std::uint64_t>(stream.TotalSamples()) > TWavSampleWriter::kMaxSamples) {
    result.error = "too many samples for WAV";
    return result;
  }
  TRawSampleWriter raw;
  TWavSampleWriter wav;
  TTruthCsvWriter truth;
  TSondeRecordingWriter recording;
  std::string& err = result.error;
  // Outputs open in a fixed order and stop at the first failure. The file writers already opened
  // are then destroyed without Commit, which removes their temporary files.
  if (!out.raw.empty()) err = raw.Open(out.raw);
  if (err.empty() && !out.wav.empty()) err = wav.Open(out.wav);
  if (err.empty() && !out.truth.empty()) err = truth.Open(out.truth, params.sondeType);
  if (err.empty() && !out.recording.empty()) {
    err = recording.Open(out.recording, params, out.date);
  }
  if (!err.empty()) return result;

  // Blocks of one recording record each, counted from the first sample.
  std::vector<std::int8_t> block(TSondeRecordingWriter::kBlockSamples);
  std::vector<TSondeTruthRow> rows;
  while (err.empty()) {
    rows.clear();
    // Truth rows are written before the n == 0 break, because the final call hands over the rows
    // still held back.
    const std::size_t n = stream.Next(block, rows);
    const std::span<const std::int8_t> samples(block.data(), n);
    result.seconds += rows.size();
    if (!out.truth.empty() && !rows.empty()) err = truth.Write(rows);
    if (n == 0) break;
    result.samples += static_cast<std::int64_t>(n);
    if (err.empty() && !out.raw.empty()) err = raw.Write(samples);
    if (err.empty() && !out.wav.empty()) err = wav.Write(samples);
    if (err.empty() && !out.recording.empty()) err = recording.Append(samples);
  }
  if (err.empty() && !out.raw.empty()) err = raw.Commit();
  if (err.empty() && !out.wav.empty()) err = wav.Commit();
  if (err.empty() && !out.truth.empty()) err = truth.Commit();
  if (err.empty() && !out.recording.empty()) err = recording.Commit();
  // The frame count is filled in even when an error ended the run.
  result.frames = stream.Frames();
  return result;
}
