// SPDX-License-Identifier: GPL-3.0-or-later
// Writing of the flight data file.
#include <cstring>

#include "core/SafeFileWriter.h"
#include "core/WorkingLog.h"
#include "files/FlightFile.h"
#include "files/TextOut.h"
#include "files/ZmdfItems.h"

namespace {

// Items are collected in memory and go to the file in blocks of 32 KiB.
constexpr std::size_t kFlushBlock = std::size_t{32} * 1024;

// Collects the file's bytes in one string and hands them to the TSafeFileWriter in pieces, so
// memory stays near one block however many packets a flight has; WriteFlight appends through
// Buffer() and calls Flush after each stage.
class TZmdfOutput {
 public:
  explicit TZmdfOutput(TSafeFileWriter& file) : file_(file) {}
  std::string& Buffer() { return buffer_; }
  // Sends full blocks to the file; with all, the rest too.
  bool Flush(bool all) {
    std::size_t at = 0;
    // Without all, the loop runs only while strictly more than one block is left, so up to
    // kFlushBlock bytes stay buffered: 70000 bytes write 32768 twice and keep 4464, which
    // Flush(true) writes as a last short piece.
    while (buffer_.size() - at > kFlushBlock || (all && at < buffer_.size())) {
      const std::size_t n = std::min(kFlushBlock, buffer_.size() - at);
      // At the first failed write false is returned before the erase, and each caller in this file
      // then stops and reports file.Error().
      if (!file_.Write(std::string_view(buffer_).substr(at, n))) return false;
      at += n;
    }
    buffer_.erase(0, at);
    return true;
  }

 private:
  TSafeFileWriter& file_;
  std::string buffer_;
};

// memcpy lets the int32 go to header + 5, + 9 and so on without any alignment.
void PutInt32LE(char* at, std::int32_t v) {
  std::memcpy(at, &v, 4);
}

// Appends one named attribute and counts it.
void PutFloatAttribute(std::string& out, std::int32_t& count, std::string_view name, tudtfr type,
                       double value) {
  PutZmdfWideString(out, name);
  PutZmdfFloat(out, type, value);
  ++count;
}

// A text attribute is left out when its text is empty.
void PutTextAttribute(std::string& out, std::int32_t& count, std::string_view name,
                      std::string_view value) {
  if (value.empty()) return;
  PutZmdfWideString(out, name);
  PutZmdfWideString(out, value);
  ++count;
}

// The sixteen float attributes are always written and counted, but the six text ones only when not
// empty, so count grows by 16 to 22 here.
void PutFixedAttributes(const TMeteoDataRecords& mdr, std::string& out, std::int32_t& count) {
  const zpUniPacket& st = mdr.FStation;
  PutFloatAttribute(out, count, "probe:A", udtDouble, mdr.FProbe.A);
  PutFloatAttribute(out, count, "probe:B", udtDouble, mdr.FProbe.B);
  PutFloatAttribute(out, count, "probe:C", udtDouble, mdr.FProbe.C);
  PutTextAttribute(out, count, "probe:Date", mdr.FProbe.Date);
  PutTextAttribute(out, count, "probe:Serial", mdr.FProbe.Serial);
  PutTextAttribute(out, count, "probe:SensorSerial", mdr.FProbe.SensorSerial);
  PutFloatAttribute(out, count, "Station:Pressure", udtDouble, st.valPressure);
  PutFloatAttribute(out, count, "Station:WindVelocity", udtDouble, st.Vwind);
  PutFloatAttribute(out, count, "Station:WindDirection", udtDouble, st.VaRad);
  PutFloatAttribute(out, count, "Fly:StartTime", udtDouble, mdr.FCollectStartTime);
  PutFloatAttribute(out, count, "Fly:StopTime", udtDouble, mdr.FCollectStopTime);
  PutTextAttribute(out, count, "Station:index", mdr.SynoptIndex);
  PutTextAttribute(out, count, "Station:descr", mdr.StatDescript);
  PutFloatAttribute(out, count, "Station:X", udtDouble, st.SRC.srcECEF_X_m);
  PutFloatAttribute(out, count, "Station:Y", udtDouble, st.SRC.srcECEF_Y_m);
  PutFloatAttribute(out, count, "Station:Z", udtDouble, st.SRC.srcECEF_Z_m);
  PutFloatAttribute(out, count, "Station:GNDtemp", udtReal, st.SRC.valTEMPgrad_radc);
  PutFloatAttribute(out, count, "Station:GNDhym", udtReal, st.SRC.valHUMpers);
  PutTextAttribute(out, count, "Station:Overcast", mdr.Overcast);
  PutFloatAttribute(out, count, "CDATA:MaxHeight", udtReal, mdr.MaxHeight);
  PutFloatAttribute(out, count, "CDATA:MinHeight", udtReal, mdr.MinHeight);
  PutFloatAttribute(out, count, "CDATA:ProbeFreq", udtDouble, mdr.FStartTunerFreq);
}

// Each free attribute as "#key" with its own type and bytes and "$key"
// with its label. A value too long for one item cannot be stored: it is
// reported and left out rather than written with a wrong length.
void PutFreeAttributes(const TMeteoDataRecords& mdr, std::string& out, std::int32_t& count) {
  for (const TMeteoDataRecordsAttribute& att : mdr.AttsSnapshot()) {
    if (att.Data.size() > kZmdfMaxItemBytes) {
      ZM_ASSERT_MSG("FileExportMDRtoZMDF: attribute too long for the file: " + att.AttMnemonic);
      continue;
    }
    PutZmdfWideString(out, "#" + att.AttMnemonic);
    PutZmdfItem(out, att.DataType,
                std::string_view(reinterpret_cast<const char*>(att.Data.data()), att.Data.size()));
    PutZmdfWideString(out, "$" + att.AttMnemonic);
    PutZmdfWideString(out, att.AttName);
    // The "#key" and "$key" entries each count as one attribute in the header.
    count += 2;
  }
}

// Lays the file out as a zeroed header, the attributes, one descriptor per field, then one row per
// packet. The header is filled in only at the end, when the counts are known, and the file is
// committed last.
bool WriteFlight(TMeteoDataRecords& mdr, const std::string& fileName, std::string& error) {
  TSafeFileWriter file;
  if (!file.Open(fileName)) {
    error = file.Error();
    return false;
  }
  TZmdfOutput out(file);
  std::string& buf = out.Buffer();
  // These placeholder bytes go out with the first block and are overwritten by WriteAt(0) below.
  buf.assign(kZmdfHeaderBytes, '\0');

  // The probe's serials and date are set as attributes of mdr before PutFreeAttributes takes its
  // snapshot, which is why mdr is not const.
  mdr.Att_Str_Set(TMeteoDataRecords::kAttProbeSerial, mdr.FProbe.Serial);
  mdr.Att_Str_Set(TMeteoDataRecords::kAttProbeSensorSerial, mdr.FProbe.SensorSerial);
  mdr.Att_Str_Set(TMeteoDataRecords::kAttProbeDate, mdr.FProbe.Date);

  std::int32_t attCount = 0;
  PutFixedAttributes(mdr, buf, attCount);
  PutFreeAttributes(mdr, buf, attCount);

  // Each descriptor is name, data type and byte size, the last two as 16-bit values; the same
  // table then picks the bytes of each packet for the rows.
  const TUniFieldRecords& fields = FlightFileFields();
  for (const TUniFieldRecord& f : fields.Records) {
    PutZmdfWideString(buf, f.Name);
    PutZmdfInt16(buf, static_cast<std::int16_t>(f.DataType));
    PutZmdfInt16(buf, static_cast<std::int16_t>(f.Size));
  }
  if (!out.Flush(false)) {
    error = file.Error();
    return false;
  }

  // A row is the fields' bytes copied from the packet's memory at each Offset, in table order, so
  // its length is the sum of the Sizes: fields of 8, 8 and 4 bytes give 20 bytes per packet.
  for (const zpUniPacket& p : mdr.Data) {
    const char* bytes = reinterpret_cast<const char*>(&p);
    for (const TUniFieldRecord& f : fields.Records)
      buf.append(bytes + f.Offset, static_cast<std::size_t>(f.Size));
    if (!out.Flush(false)) {
      error = file.Error();
      return false;
    }
  }
  // All remaining bytes must be in the file before the header is patched and Commit is called.
  if (!out.Flush(true)) {
    error = file.Error();
    return false;
  }

  // Magic at 0, version byte at 4, then 32-bit attribute, field and packet counts at 5, 9 and 13
  // and a zero at 17; any later header bytes stay zero.
  char header[kZmdfHeaderBytes] = {};
  std::memcpy(header, kZmdfMagic, 4);
  header[4] = static_cast<char>(kZmdfVersion);
  PutInt32LE(header + 5, attCount);
  PutInt32LE(header + 9, fields.Count());
  PutInt32LE(header + 13, mdr.Count());
  PutInt32LE(header + 17, 0);
  if (!file.WriteAt(0, std::string_view(header, sizeof header)) || !file.Commit()) {
    error = file.Error();
    return false;
  }
  return true;
}

}  // namespace

// Built once, on first use, by a static initializer and shared by every later call.
const TUniFieldRecords& FlightFileFields() {
  static const TUniFieldRecords fields = [] {
    TUniFieldRecords f;
    FillStandardUniFields(f);
    return f;
  }();
  return fields;
}

// The record lock is held only while the file is written; logging and copying the error come after
// it is released. With a null error the failure is only logged, and on success *error is left as
// it was.
bool FileExportMDRtoZMDF(TMeteoDataRecords& mdr, const std::string& FileName, std::string* error) {
  const std::string fileName = WithDefaultExtension(FileName, ".zmdf");
  TDebugStep step("FileExportMDRtoZMDF " + fileName);
  std::string why;
  bool ok;
  {
    TSafeLock lock(mdr.RecordLock());
    ok = WriteFlight(mdr, fileName, why);
  }
  if (!ok) {
    LogMsg("FileExportMDRtoZMDF:Result = " + why);
    if (error) *error = why;
  }
  return ok;
}
