// SPDX-License-Identifier: GPL-3.0-or-later
// Reading of the flight data file.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <unordered_map>

#include "core/WorkingLog.h"
#include "files/FlightFile.h"
#include "files/FlightFileCollector.h"
#include "files/ZmdfItems.h"

// ---------------------------------------------------------------- inputs

bool TZmdfInput::Skip(std::int64_t n) {
  // The count is checked against Remaining before anything is read. Reading then goes through
  // ReadBytes in 4 KiB pieces, so the buffer and position stay in step, and a short read fails.
  if (n < 0 || n > Remaining()) return false;
  char scratch[4096];
  while (n > 0) {
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::int64_t>(n, sizeof scratch));
    if (ReadBytes(scratch, chunk) != chunk) return false;
    n -= static_cast<std::int64_t>(chunk);
  }
  return true;
}

namespace {
constexpr std::size_t kFileBlock = 128 * 1024 + 1;
}

TZmdfFileInput::~TZmdfFileInput() {
  if (file_) std::fclose(file_);
}

bool TZmdfFileInput::Open(const std::string& fileName, std::string* error) {
  // Opening again closes any file already held.
  if (file_) std::fclose(file_);
  file_ = std::fopen(fileName.c_str(), "rb");
  // errno is saved right after fopen, before the filesystem calls below can change it.
  const int err = errno;
  blockPos_ = blockLen_ = 0;
  position_ = size_ = 0;
  std::error_code ec;
  // fopen can succeed on something that is not a regular file. Then is_regular_file refuses it,
  // and the message uses EISDIR because the open itself gave no error.
  const bool regular = file_ && std::filesystem::is_regular_file(fileName, ec);
  if (!file_ || !regular) {
    if (error) *error = "cannot open " + fileName + ": " + std::strerror(file_ ? EISDIR : err);
    if (file_) std::fclose(file_);
    file_ = nullptr;
    return false;
  }
  const auto size = std::filesystem::file_size(fileName, ec);
  // A size that cannot be read is taken as 0.
  size_ = ec ? 0 : static_cast<std::int64_t>(size);
  // The read buffer is sized only after a successful open.
  block_.resize(kFileBlock);
  return true;
}

std::size_t TZmdfFileInput::ReadBytes(void* dst, std::size_t n) {
  auto* out = static_cast<unsigned char*>(dst);
  std::size_t done = 0;
  while (done < n && file_) {
    // When the buffered bytes are used up, the buffer is refilled. A fread of 0 (end of file or
    // error) stops the loop with a short count.
    if (blockPos_ == blockLen_) {
      blockPos_ = 0;
      blockLen_ = std::fread(block_.data(), 1, block_.size(), file_);
      if (blockLen_ == 0) break;
    }
    // The copy takes what the caller still wants, up to what the buffer holds.
    const std::size_t take = std::min(n - done, blockLen_ - blockPos_);
    std::memcpy(out + done, block_.data() + blockPos_, take);
    blockPos_ += take;
    done += take;
  }
  // The position advances by the bytes actually delivered, not by the bytes asked for.
  position_ += static_cast<std::int64_t>(done);
  return done;
}

bool TZmdfFileInput::Rewind() {
  if (!file_ || std::fseek(file_, 0, SEEK_SET) != 0) return false;
  // Dropping the buffered bytes makes the next read refill from the start of the file.
  blockPos_ = blockLen_ = 0;
  position_ = 0;
  return true;
}

std::size_t TZmdfMemoryInput::ReadBytes(void* dst, std::size_t n) {
  // The copy is clamped to the bytes left, so a request past the end gives a short count.
  const std::size_t take = std::min(n, size_ - pos_);
  if (take > 0) std::memcpy(dst, data_ + pos_, take);
  pos_ += take;
  return take;
}

// ---------------------------------------------------------------- reader

namespace {

struct TZmdfHeader {
  char Magic[4] = {};
  std::uint8_t Version = 0;
  std::int32_t AttCount = 0;
  std::int32_t FieldsCount = 0;
  std::int32_t DataRecs = 0;
};

std::int32_t Int32At(const unsigned char* p) {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

bool ReadHeader(TZmdfInput& in, TZmdfHeader& h) {
  // raw is zero-filled, so after a short read the fields still decode (as zeros past the end) and
  // only the return value shows the header was incomplete. FileImportMDRfromZMDF relies on this to
  // check the magic of a short file.
  unsigned char raw[kZmdfHeaderBytes] = {};
  const std::size_t got = in.ReadBytes(raw, sizeof raw);
  std::memcpy(h.Magic, raw, 4);
  h.Version = raw[4];
  h.AttCount = Int32At(raw + 5);
  h.FieldsCount = Int32At(raw + 9);
  h.DataRecs = Int32At(raw + 13);
  return got == sizeof raw;
}

// Reads one item; false when the file ends inside it.
bool ReadItem(TZmdfInput& in, TZmdfItem& item) {
  unsigned char head[kZmdfItemHeadBytes];
  if (in.ReadBytes(head, sizeof head) != sizeof head) return false;
  item.Type = head[0];
  // The length is two bytes read low byte first, so it is at most 65535.
  const std::size_t len =
      static_cast<std::size_t>(head[1]) | (static_cast<std::size_t>(head[2]) << 8);
  // The length is checked against the bytes left before the resize, so a corrupt length cannot
  // allocate beyond the file.
  if (static_cast<std::int64_t>(len) > in.Remaining()) return false;
  item.Bytes.resize(len);
  // An item of length 0 is complete without a read.
  return len == 0 || in.ReadBytes(item.Bytes.data(), len) == len;
}

// Where each fixed attribute goes.
using TFixedReader = std::function<void(TMeteoDataRecords&, const TZmdfItem&)>;

TFixedReader Float(double TMeteoDataRecords::*field, tudtfr type) {
  // Each builder returns a closure that writes through a pointer to member. A failed conversion
  // leaves the field as it was.
  return [field, type](TMeteoDataRecords& m, const TZmdfItem& it) {
    ZmdfItemToFloat(it, type, m.*field);
  };
}
TFixedReader Text(std::string TMeteoDataRecords::*field, std::size_t units) {
  return [field, units](TMeteoDataRecords& m, const TZmdfItem& it) {
    ZmdfItemToText(it, units, m.*field);
  };
}
TFixedReader ProbeFloat(double TProbeParams::*field) {
  return [field](TMeteoDataRecords& m, const TZmdfItem& it) {
    ZmdfItemToFloat(it, udtDouble, m.FProbe.*field);
  };
}
TFixedReader ProbeText(std::string TProbeParams::*field, std::size_t units) {
  return [field, units](TMeteoDataRecords& m, const TZmdfItem& it) {
    ZmdfItemToText(it, units, m.FProbe.*field);
  };
}
// A double of the station packet at a byte offset. Packet fields are
// unaligned: they are copied, never reached through a pointer or reference.
TFixedReader StationFloat(std::size_t offset, tudtfr type) {
  return [offset, type](TMeteoDataRecords& m, const TZmdfItem& it) {
    // The current value is copied out and converted into, and it is copied back only when the
    // conversion succeeded.
    unsigned char* at = reinterpret_cast<unsigned char*>(&m.FStation) + offset;
    double v;
    std::memcpy(&v, at, sizeof v);
    if (ZmdfItemToFloat(it, type, v)) std::memcpy(at, &v, sizeof v);
  };
}
// The offset of SRC within the packet is added to offsets within TSrcUniData to reach the nested
// fields.
constexpr std::size_t kStationSrc = offsetof(zpUniPacket, SRC);

const std::unordered_map<std::string, TFixedReader>& FixedReaders() {
  // The table is built once. Names must match exactly, and a name not in it is ignored by
  // ReadAttributes.
  static const std::unordered_map<std::string, TFixedReader> readers = {
      {"probe:A", ProbeFloat(&TProbeParams::A)},
      {"probe:B", ProbeFloat(&TProbeParams::B)},
      {"probe:C", ProbeFloat(&TProbeParams::C)},
      {"probe:Date", ProbeText(&TProbeParams::Date, 31)},
      {"probe:Serial", ProbeText(&TProbeParams::Serial, 15)},
      {"probe:SensorSerial", ProbeText(&TProbeParams::SensorSerial, 15)},
      {"Station:Pressure", StationFloat(offsetof(zpUniPacket, valPressure), udtDouble)},
      {"Station:WindVelocity", StationFloat(offsetof(zpUniPacket, Vwind), udtDouble)},
      {"Station:WindDirection",
       [](TMeteoDataRecords& m, const TZmdfItem& it) {
         double va = m.FStation.VaRad;
         // The direction is stored through VaSetRad, and only when the item gave a number.
         if (ZmdfItemToFloat(it, udtDouble, va)) m.FStation.VaSetRad(va);
       }},
      {"Fly:StartTime", Float(&TMeteoDataRecords::FCollectStartTime, udtDouble)},
      {"Fly:StopTime", Float(&TMeteoDataRecords::FCollectStopTime, udtDouble)},
      {"Station:index", Text(&TMeteoDataRecords::SynoptIndex, 10)},
      {"Station:descr", Text(&TMeteoDataRecords::StatDescript, 31)},
      {"Station:X", StationFloat(kStationSrc + offsetof(TSrcUniData, srcECEF_X_m), udtDouble)},
      {"Station:Y", StationFloat(kStationSrc + offsetof(TSrcUniData, srcECEF_Y_m), udtDouble)},
      {"Station:Z", StationFloat(kStationSrc + offsetof(TSrcUniData, srcECEF_Z_m), udtDouble)},
      {"Station:GNDtemp",
       [](TMeteoDataRecords& m, const TZmdfItem& it) {
         double t = m.FStation.SRC.valTEMPgrad_radc;
         // The ground temperature is expected as udtReal and, once read, is written to both the
         // radc and the src temperature.
         if (!ZmdfItemToFloat(it, udtReal, t)) return;
         m.FStation.SRC.valTEMPgrad_radc = t;
         m.FStation.SRC.valTEMPgrad_src = t;
       }},
      {"Station:GNDhym", StationFloat(kStationSrc + offsetof(TSrcUniData, valHUMpers), udtReal)},
      {"Station:Overcast", Text(&TMeteoDataRecords::Overcast, 5)},
      {"CDATA:MaxHeight", Float(&TMeteoDataRecords::MaxHeight, udtReal)},
      {"CDATA:MinHeight", Float(&TMeteoDataRecords::MinHeight, udtReal)},
      {"CDATA:ProbeFreq", Float(&TMeteoDataRecords::FStartTunerFreq, udtDouble)},
  };
  return readers;
}

bool Failed(std::string* error, const std::string& why) {
  // Setting the reason and returning false lets each check be a single "return Failed(...)".
  if (error) *error = why;
  return false;
}

// One described field of the file: its bytes per packet and, when the
// reader knows it, where they go in a packet.
struct TFileField {
  std::int32_t Size = 0;     // bytes per packet in the file (0 when none)
  std::int32_t Offset = -1;  // offset in zpUniPacket, -1 = skipped
};

// An attribute is a name item and a value item. Names starting with '#' are stored raw with their
// type, names starting with '$' rename an attribute already present, and any other name goes to
// the fixed readers.
bool ReadAttributes(TMeteoDataRecords& mdr, TZmdfInput& in, const TZmdfHeader& h,
                    std::string* error) {
  // Each attribute takes at least two item heads.
  if (static_cast<std::int64_t>(h.AttCount) * 2 * static_cast<std::int64_t>(kZmdfItemHeadBytes) >
      in.Remaining())
    return Failed(error, "attribute count beyond the end of the file");
  TZmdfItem nameItem, value;
  for (std::int32_t i = 0; i < h.AttCount; ++i) {
    if (!ReadItem(in, nameItem)) return Failed(error, "file ends inside the attributes");
    const std::string name = ZmdfWideText(nameItem);
    if (name.empty()) return Failed(error, "attribute without a name");
    if (!ReadItem(in, value)) return Failed(error, "file ends inside the attributes");
    if (name[0] == '#') {
      const std::string key = name.substr(1);
      // The value's bytes are passed with the item's type and length.
      mdr.Att_Ptr_Set(key, value.Bytes.data(), static_cast<tudtfr>(value.Type),
                      static_cast<std::int32_t>(value.Bytes.size()));
    } else if (name[0] == '$') {
      const std::string key = name.substr(1);
      // A '$' entry for a key not yet present is dropped, so it takes effect only after its '#'
      // entry.
      if (mdr.AttsFind(key)) mdr.Att_SetName(key, ZmdfWideText(value));
    } else {
      const auto& readers = FixedReaders();
      const auto it = readers.find(name);
      if (it != readers.end()) it->second(mdr, value);
    }
  }
  return true;
}

bool ReadFieldTable(TZmdfInput& in, const TZmdfHeader& h, std::vector<TFileField>& table,
                    std::string* error) {
  // A description is three items: a name and two 2-byte numbers.
  constexpr std::int64_t kMinDescription = 3 * kZmdfItemHeadBytes + 4;
  // Each description takes at least 13 bytes, three item heads of 3 bytes plus two 2-byte numbers,
  // and the count is refused when the rest of the file cannot hold that many.
  if (static_cast<std::int64_t>(h.FieldsCount) * kMinDescription > in.Remaining())
    return Failed(error, "field count beyond the end of the file");
  const TUniFieldRecords& catalogue = FlightFileFields();
  TZmdfItem nameItem, typeItem, sizeItem;
  table.clear();
  table.reserve(static_cast<std::size_t>(h.FieldsCount));
  for (std::int32_t i = 0; i < h.FieldsCount; ++i) {
    if (!ReadItem(in, nameItem) || !ReadItem(in, typeItem) || !ReadItem(in, sizeItem))
      return Failed(error, "file ends inside the field table");
    TZmdfItemValue type, size;
    if (!ZmdfItemValue(typeItem, type) || !ZmdfItemValue(sizeItem, size))
      return Failed(error, "unreadable field description");
    // The size must be between 0 and 65535.
    if (size.Integer < 0 || size.Integer > static_cast<std::int64_t>(kZmdfMaxItemBytes))
      return Failed(error, "bad field size in the field table");
    TFileField field;
    field.Size = static_cast<std::int32_t>(size.Integer);
    const int known = catalogue.IndexOfName(ZmdfWideText(nameItem));
    // A field is read into its place only when it has the size of the
    // field of that name; otherwise it is skipped by the file's size.
    if (field.Size > 0 && type.Integer >= 0 && known >= 0 &&
        catalogue.Records[static_cast<std::size_t>(known)].Size == field.Size)
      field.Offset = catalogue.Records[static_cast<std::size_t>(known)].Offset;
    // Every described field gets an entry, skipped ones too, so the byte positions of later fields
    // in a packet stay right.
    table.push_back(field);
  }
  return true;
}

bool ReadPackets(TMeteoDataRecords& mdr, TZmdfInput& in, const TZmdfHeader& h,
                 const std::vector<TFileField>& table, std::string* error) {
  std::int64_t packetBytes = 0;
  // The packet size is the sum of all field sizes, skipped fields included.
  for (const TFileField& f : table) packetBytes += f.Size;
  if (h.DataRecs > 0) {
    // A positive record count with zero-byte packets is refused.
    if (packetBytes == 0) return Failed(error, "packets without field data");
    if (h.DataRecs > kZmdfMaxPackets) return Failed(error, "packet count too large");
    // Dividing instead of multiplying avoids overflow. For example, with 100-byte packets and 5000
    // bytes left, at most 50 packets are allowed.
    if (h.DataRecs > in.Remaining() / packetBytes)
      return Failed(error, "packet count beyond the end of the file");
  }
  // The packets are zeroed before reading, so any field the file does not carry stays zero.
  mdr.SetCountZeroed(h.DataRecs);
  std::vector<unsigned char> raw(static_cast<std::size_t>(packetBytes));
  for (std::int32_t i = 0; i < h.DataRecs; ++i) {
    if (in.ReadBytes(raw.data(), raw.size()) != raw.size()) {
      // On a short read the count goes back to 0, so no partial flight is left.
      mdr.SetCountZeroed(0);
      return Failed(error, "file ends inside the packets");
    }
    zpUniPacket& p = mdr.Data[static_cast<std::size_t>(i)];
    auto* dst = reinterpret_cast<unsigned char*>(&p);
    std::size_t at = 0;
    for (const TFileField& f : table) {
      if (f.Offset >= 0)
        std::memcpy(dst + f.Offset, raw.data() + at, static_cast<std::size_t>(f.Size));
      at += static_cast<std::size_t>(f.Size);
    }
    // After the raw copy, each packet's direction is passed through VaSetRad again, as the
    // attribute reader does for the station.
    p.VaSetRad(p.VaRad);
  }
  return true;
}

}  // namespace

bool FileImportMDRfromZMDFv1(TMeteoDataRecords& mdr, TZmdfInput& input, bool OnlyAttributes,
                             std::string* error) {
  TZmdfHeader h;
  // Rewind makes the header read start at the beginning even after the caller has already read the
  // header once.
  if (!input.Rewind() || !ReadHeader(input, h)) return Failed(error, "file ends inside the header");
  char line[160];
  std::snprintf(line, sizeof line,
                "FileImportMDRfromZMDF v1: attributes:%d, fields:%d, records:%d ", h.AttCount,
                h.FieldsCount, h.DataRecs);
  LogMsg(line);
  // The attributes are cleared before the counts are checked, so a rejected header still leaves no
  // old attributes.
  mdr.AttsClear();
  if (h.AttCount < 0 || h.FieldsCount < 0 || h.DataRecs < 0)
    return Failed(error, "negative count in the header");
  if (!ReadAttributes(mdr, input, h, error)) return false;
  // The station is handed to the collector after the attributes and before any packet is read.
  // With OnlyAttributes, reading stops here.
  HandStationToCollector(mdr);
  if (OnlyAttributes) return true;
  std::vector<TFileField> table;
  if (!ReadFieldTable(input, h, table, error)) return false;
  return ReadPackets(mdr, input, h, table, error);
}

namespace {

// The parts of a record that emptying it keeps and that a file may not
// bring: they carry over from the flight being replaced.
void CopyKeptParts(const TMeteoDataRecords& from, TMeteoDataRecords& to) {
  // The kept parts are station, probe, start tuner frequency, synoptic index, station description
  // and overcast code.
  to.FStation = from.FStation;
  to.FProbe = from.FProbe;
  to.FStartTunerFreq = from.FStartTunerFreq;
  to.SynoptIndex = from.SynoptIndex;
  to.StatDescript = from.StatDescript;
  to.Overcast = from.Overcast;
}

}  // namespace

bool FileImportMDRfromZMDF(TMeteoDataRecords& mdr, const std::string& FileName, bool OnlyAttributes,
                           std::string* error) {
  TDebugStep step("FileImportMDRfromZMDF " + FileName);
  std::error_code ec;
  // A missing file is checked separately so it gets its own message.
  if (!std::filesystem::exists(FileName, ec)) {
    LogMsg("FileImportMDRfromZMDF:Result = file not found " + FileName);
    return Failed(error, "file not found " + FileName);
  }
  {
    // The lock is held while the file is opened, read, recalculated and copied into mdr.
    TSafeLock lock(mdr.RecordLock());
    TZmdfFileInput input;
    std::string why;
    if (!input.Open(FileName, &why)) {
      LogMsg("FileImportMDRfromZMDF:Result = " + why);
      return Failed(error, why);
    }
    // A short header is the version-32 reader's failure; here only the
    // magic and the version count.
    TZmdfHeader h;
    // The result is ignored here; the file size decides the failures. Fewer than 4 bytes means the
    // magic is incomplete, and fewer than 5 bytes means the version byte is missing.
    ReadHeader(input, h);
    if (input.Size() < 4 || std::memcmp(h.Magic, kZmdfMagic, 4) != 0) {
      LogMsg("FileImportMDRfromZMDF:Result = bad magic in " + FileName);
      return Failed(error, "bad magic in " + FileName);
    }
    if (input.Size() < 5 || h.Version != kZmdfVersion) {
      LogMsg("FileImportMDRfromZMDF:Result = invalid version in " + FileName);
      return Failed(error, "invalid version in " + FileName);
    }
    // The file is read into a fresh record; the flight in mdr is replaced
    // only when the whole file was read.
    TMeteoDataRecords fresh;
    // Copying the kept parts first means the file's attributes override them, while those the file
    // lacks keep the values from mdr.
    CopyKeptParts(mdr, fresh);
    if (!FileImportMDRfromZMDFv1(fresh, input, OnlyAttributes, &why)) {
      LogMsg("FileImportMDRfromZMDF:Result = " + why + " in " + FileName);
      return Failed(error, why + " in " + FileName);
    }
    // The recalculation runs on the fresh record before it is copied, so mdr only receives
    // recalculated data.
    RecalcAfterLoad(fresh);
    fresh.CopyTo(mdr);
  }
  // The collector takes its state lock before the record lock: the record
  // is handed over after its lock was released.
  HandLoadedFlightToCollector(mdr);
  return true;
}
