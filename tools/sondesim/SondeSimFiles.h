// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Files of the sonde simulator: raw signed 8-bit samples, a WAV file as the
// sound card records it (48 kHz, 16-bit, stereo, the signal on both
// channels) and the truth table (CSV, point as decimal separator). Writers
// go through a temporary file and a rename; readers check what they read.
// All functions return an empty text on success, else the reason.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "SondeSimulator.h"

std::string WriteRawSamples(const std::filesystem::path& file,
                            const std::vector<std::int8_t>& samples);
std::string ReadRawSamples(const std::filesystem::path& file, std::vector<std::int8_t>& samples);

// Each sample s is written as s x 256 on both channels.
std::string WriteWavSamples(const std::filesystem::path& file,
                            const std::vector<std::int8_t>& samples);
// Reads a 16-bit PCM WAV file and turns one channel into signed 8-bit
// samples the way the sound-card input does (s >> 8, negative values
// rounded toward zero). sampleRate receives the file's rate.
std::string ReadWavSamples(const std::filesystem::path& file, int channel,
                           std::vector<std::int8_t>& samples, std::uint32_t& sampleRate);

// First line: the header of column names; one row per transmitted second.
std::string WriteTruthCsv(const std::filesystem::path& file, TSondeType sondeType,
                          const std::vector<TSondeTruthRow>& rows);
std::string ReadTruthCsv(const std::filesystem::path& file, TSondeType& sondeType,
                         std::vector<TSondeTruthRow>& rows);

// The header line of the truth table (without line end).
extern const char* const kTruthCsvHeader;
