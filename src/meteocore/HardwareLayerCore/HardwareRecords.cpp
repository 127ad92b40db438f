// SPDX-License-Identifier: GPL-3.0-or-later
#include "HardwareLayerCore/HardwareRecords.h"

#include <algorithm>

#include "HardwareLayerCore/LittleEndian.h"

using namespace zmle;

// Appends 29 bytes (kTunerStateRecordSize) in field order, with offsets that ReadTunerState must
// match. PutInt takes its width from the field type, so the int64_t frequency gives 8 bytes and
// each int32_t gives 4. The double gives 8 bytes and each flag one byte.
void WriteTunerState(const THardwareSSTunerState& rec, std::vector<uint8_t>& out) {
  PutInt(out, rec.TunerFrequency);
  PutInt(out, rec.TunerRSSILevel);
  PutDouble(out, rec.TunerDBMLevel);
  PutInt(out, rec.TunerAFCLevel);
  PutBool(out, rec.TunerSyncState);
  PutBool(out, rec.TunerConnected);
  PutBool(out, rec.TunerFarFieldMode);
  PutBool(out, rec.TunerAFCEnabled);
  PutBool(out, rec.TunerFFModeAuto);
}

bool ReadTunerState(std::span<const uint8_t> in, THardwareSSTunerState& rec) {
  if (in.size() < kTunerStateRecordSize) return false;
  // Reads at the writer's offsets: 0 (8 bytes), 8 (4), 12 (8), 20 (4), then flags at 24..28. The
  // last byte read is 28, which the 29-byte size check covers.
  rec.TunerFrequency = GetInt<int64_t>(in, 0);
  rec.TunerRSSILevel = GetInt<int32_t>(in, 8);
  rec.TunerDBMLevel = GetDouble(in, 12);
  rec.TunerAFCLevel = GetInt<int32_t>(in, 20);
  rec.TunerSyncState = GetBool(in, 24);
  rec.TunerConnected = GetBool(in, 25);
  rec.TunerFarFieldMode = GetBool(in, 26);
  rec.TunerAFCEnabled = GetBool(in, 27);
  rec.TunerFFModeAuto = GetBool(in, 28);
  return true;
}

bool WriteFFTRecord(const THWFFTDataRecord& rec, std::vector<uint8_t>& out) {
  // ValidCount gives -1 for any count outside 0..kFFTDataCapacity. So n can never reach past the
  // end of FFTData in the insert below.
  const int32_t n = rec.ValidCount();
  if (n < 0) return false;
  // Reserves the header and the data in one step. For example, FFTCount 1024 appends 44 + 1024 =
  // 1068 bytes.
  out.reserve(out.size() + kFFTHeaderSize + static_cast<std::size_t>(n));
  PutDouble(out, rec.FFTHDR.CentralFreq);
  PutDouble(out, rec.FFTHDR.FFTStartFreq);
  PutDouble(out, rec.FFTHDR.FFTEndFreq);
  PutDouble(out, rec.FFTHDR.FFTMaxValue);
  PutDouble(out, rec.FFTHDR.FFTMinValue);
  // Five doubles of 8 bytes and the int32_t count make the 44 bytes of kFFTHeaderSize.
  PutInt(out, rec.FFTHDR.FFTCount);
  // Only the first n bins are stored. The rest of the array is not written.
  out.insert(out.end(), rec.FFTData.begin(), rec.FFTData.begin() + n);
  return true;
}

bool ReadFFTHeader(std::span<const uint8_t> in, THWFFTHDRREC& hdr) {
  if (in.size() < kFFTHeaderSize) return false;
  hdr.CentralFreq = GetDouble(in, 0);
  hdr.FFTStartFreq = GetDouble(in, 8);
  hdr.FFTEndFreq = GetDouble(in, 16);
  hdr.FFTMaxValue = GetDouble(in, 24);
  hdr.FFTMinValue = GetDouble(in, 32);
  hdr.FFTCount = GetInt<int32_t>(in, 40);
  return true;
}

bool ReadFFTRecord(std::span<const uint8_t> in, THWFFTDataRecord& rec) {
  THWFFTHDRREC hdr;
  if (!ReadFFTHeader(in, hdr)) return false;
  // The count comes from a file or the network: check it before it sizes a copy.
  if (hdr.FFTCount < 0 || hdr.FFTCount > kFFTDataCapacity) return false;
  const auto n = static_cast<std::size_t>(hdr.FFTCount);
  // ReadFFTHeader already proved in.size() >= kFFTHeaderSize, so this subtraction cannot wrap. For
  // example, 44 + 100 bytes with FFTCount 101 fails here.
  if (in.size() - kFFTHeaderSize < n) return false;
  // The header is stored only after every check has passed. Bins at n and beyond keep whatever rec
  // held before.
  rec.FFTHDR = hdr;
  std::copy_n(in.begin() + kFFTHeaderSize, n, rec.FFTData.begin());
  return true;
}

void WriteVoltLineRecord(const THWVOLT_CTRL_LINE_RECORD& rec, std::vector<uint8_t>& out) {
  PutFloat(out, rec.Nominal);
  PutFloat(out, rec.Value);
  PutFloat(out, rec.Lastvalue);
  PutFloat(out, rec.MaxWarnDelta);
  PutFloat(out, rec.MinWarnDelta);
  PutFloat(out, rec.MaxFaultDelta);
  PutFloat(out, rec.MinFaultDelta);
  // Where the name reference stood: no address ever leaves the process.
  PutInt<uint32_t>(out, 0);
  // The index is one byte at offset 32, which makes the 33 bytes of kVoltLineRecordSize.
  out.push_back(rec.index);
}

bool ReadVoltLineRecord(std::span<const uint8_t> in, THWVOLT_CTRL_LINE_RECORD& rec) {
  if (in.size() < kVoltLineRecordSize) return false;
  rec.Nominal = GetFloat(in, 0);
  rec.Value = GetFloat(in, 4);
  rec.Lastvalue = GetFloat(in, 8);
  rec.MaxWarnDelta = GetFloat(in, 12);
  rec.MinWarnDelta = GetFloat(in, 16);
  rec.MaxFaultDelta = GetFloat(in, 20);
  rec.MinFaultDelta = GetFloat(in, 24);
  // Bytes 28..31 are skipped. Name is cleared so that a reused record does not keep an earlier
  // name.
  rec.Name.clear();
  rec.index = in[32];
  return true;
}
