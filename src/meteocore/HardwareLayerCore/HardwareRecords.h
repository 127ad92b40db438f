// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Records passed between the data sources, the hardware controller, the
// telemetry recording and the window: the tuner snapshot, the spectrum frame,
// the spectrum view settings and one power-supply line report.
//
// In memory they are plain structs; whenever one goes to a file or a wire it
// goes through the explicit little-endian serialisers below, never as raw
// struct bytes. Readers check every length and count against the bytes that
// are really there and answer false on anything short or out of range.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Snapshot of the tuner as seen through the controller.
struct THardwareSSTunerState {
  int64_t TunerFrequency = 0;  // Hz
  int32_t TunerRSSILevel = 0;  // raw units of the source
  double TunerDBMLevel = 0;    // dBm
  int32_t TunerAFCLevel = 0;   // frequency control deviation, source units
  bool TunerSyncState = false;
  bool TunerConnected = false;
  bool TunerFarFieldMode = false;
  bool TunerAFCEnabled = false;
  bool TunerFFModeAuto = false;
  bool operator==(const THardwareSSTunerState&) const = default;
};
inline constexpr std::size_t kTunerStateRecordSize = 29;

// Header of a spectrum frame.
struct THWFFTHDRREC {
  double CentralFreq = 0;   // Hz
  double FFTStartFreq = 0;  // Hz
  double FFTEndFreq = 0;    // Hz
  double FFTMaxValue = 0;   // amplitude that bin value 255 stands for
  double FFTMinValue = 0;   // amplitude that bin value 0 stands for
  int32_t FFTCount = 0;     // valid bytes of FFTData
  bool operator==(const THWFFTHDRREC&) const = default;
};
inline constexpr std::size_t kFFTHeaderSize = 44;
// Capacity of a frame's amplitude array (indices 0..262144).
inline constexpr int32_t kFFTDataCapacity = 262145;

// One spectrum frame: the header and up to kFFTDataCapacity amplitude bins
// scaled 0..255. Its meaningful length is kFFTHeaderSize + FFTCount. About
// 256 KiB: keep it on the heap.
struct THWFFTDataRecord {
  THWFFTHDRREC FFTHDR;
  std::array<uint8_t, kFFTDataCapacity> FFTData{};
  // FFTCount when it lies within 0..capacity, else -1.
  int32_t ValidCount() const {
    return FFTHDR.FFTCount >= 0 && FFTHDR.FFTCount <= kFFTDataCapacity ? FFTHDR.FFTCount : -1;
  }
};

// Spectrum view settings.
struct THWOscParamsRecord {
  double FFTCentralFreq = 0;  // Hz
  double FFTWidth = 0;        // Hz
  int32_t FFT_FPS = 0;        // frames per second
  int32_t FFTBlockSize = 0;   // samples per transform
  bool operator==(const THWOscParamsRecord&) const = default;
};

// One power-supply line report (volts). Name is the line's display name; it
// is not part of the stored form.
struct THWVOLT_CTRL_LINE_RECORD {
  float Nominal = 0;
  float Value = 0;
  float Lastvalue = 0;
  float MaxWarnDelta = 0;
  float MinWarnDelta = 0;
  float MaxFaultDelta = 0;
  float MinFaultDelta = 0;
  std::string Name;
  uint8_t index = 0;
};
// Seven floats, four bytes where the name reference stood (zeros), the index.
inline constexpr std::size_t kVoltLineRecordSize = 33;

// Serialisers: append the stored form to out.
void WriteTunerState(const THardwareSSTunerState& rec, std::vector<uint8_t>& out);
// Writes kFFTHeaderSize + FFTCount bytes. False (nothing written) when
// FFTCount is outside 0..capacity.
bool WriteFFTRecord(const THWFFTDataRecord& rec, std::vector<uint8_t>& out);
void WriteVoltLineRecord(const THWVOLT_CTRL_LINE_RECORD& rec, std::vector<uint8_t>& out);

// Readers: fill rec from the stored form. False, rec untouched or partly
// filled, when the bytes are too short or a count is out of range. Extra
// bytes after the record are allowed and ignored.
bool ReadTunerState(std::span<const uint8_t> bytes, THardwareSSTunerState& rec);
// Reads the header, checks 0 <= FFTCount <= capacity and that FFTCount data
// bytes follow, then copies them.
bool ReadFFTRecord(std::span<const uint8_t> bytes, THWFFTDataRecord& rec);
bool ReadFFTHeader(std::span<const uint8_t> bytes, THWFFTHDRREC& hdr);
// Name is left empty: the stored form carries none.
bool ReadVoltLineRecord(std::span<const uint8_t> bytes, THWVOLT_CTRL_LINE_RECORD& rec);
