// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One pass of the simulation into every file asked for: the signal streams
// through in blocks of 100 ms, so memory stays small whatever the duration.

#include <cstdint>
#include <filesystem>
#include <string>

#include "sondesim/SondeSimRecording.h"
#include "sondesim/SondeSimulator.h"

// The files to write; an empty path is not written.
struct TSondeSimOutputs {
  std::filesystem::path raw;        // signed 8-bit samples
  std::filesystem::path wav;        // 48 kHz 16-bit stereo
  std::filesystem::path truth;      // CSV of what was sent
  std::filesystem::path recording;  // telemetry recording (.zmsl)
  TSimDate date = kDefaultSimDate;  // UTC date of the first frame, for the recording
};

struct TSondeSimOutcome {
  std::string error;  // empty on success
  int frames = 0;
  std::size_t seconds = 0;  // truth rows: transmitted seconds
  std::int64_t samples = 0;
};

// Runs the simulation and writes the files. Each file appears under its
// name only when all of it was written; on an error no unfinished file is
// left. The parameters must pass CheckSondeSimParams.
TSondeSimOutcome WriteSondeSimFiles(const TSondeSimParams& params, const TSondeSimOutputs& out);
