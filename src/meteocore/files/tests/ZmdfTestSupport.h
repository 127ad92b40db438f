// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Flights and hand-made flight files for the file tests.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/TextCodec.h"
#include "files/FlightFile.h"
#include "files/ZmdfItems.h"
#include "flight/MeteoDataRecords.h"
#include "flight/MeteoMath.h"

// A fixed pseudo-random sequence (the tests never depend on a seed source).
class TTestLcg {
 public:
  explicit TTestLcg(std::uint64_t seed) : s_(seed) {}
  std::uint64_t Next() {
    s_ = s_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return s_ >> 11;
  }
  double Uniform(double lo, double hi) { return lo + (hi - lo) * (Next() % 1000003) / 1000003.0; }

 private:
  std::uint64_t s_;
};

// A flight with every fixed attribute set, free attributes of several
// types and `packets` packets whose catalogue fields all hold distinct
// values. The dew points are those the reader recomputes, so a read-back
// flight equals the original bit for bit in every catalogue field.
inline void FillFullFlight(TMeteoDataRecords& mdr, int packets, std::uint64_t seed = 7) {
  mdr.Init();
  mdr.FProbe.A = 1.25;
  mdr.FProbe.B = -2.5e-3;
  mdr.FProbe.C = 3.0e-7;
  mdr.FProbe.Date = "12.2025";
  mdr.FProbe.Serial = "K7-001234";
  mdr.FProbe.SensorSerial = "S-98765";
  mdr.FStation.valPressure = 1012.5;
  mdr.FStation.Vwind = 3.5;
  mdr.FStation.VaSetRad(1.2);
  mdr.FCollectStartTime = 46000.25;
  mdr.FCollectStopTime = 46000.375;
  mdr.SynoptIndex = "27612";
  mdr.StatDescript = "Станция Долгопрудный";
  mdr.FStation.SRC.srcECEF_X_m = 2850000.5;
  mdr.FStation.SRC.srcECEF_Y_m = 2200000.25;
  mdr.FStation.SRC.srcECEF_Z_m = 5250000.125;
  mdr.FStation.SRC.valTEMPgrad_radc = -3.5;
  mdr.FStation.SRC.valTEMPgrad_src = -3.5;
  mdr.FStation.SRC.valHUMpers = 81;
  mdr.Overcast = "8/5ab";
  mdr.MaxHeight = 31234.5;
  mdr.MinHeight = 150.25;
  mdr.FStartTunerFreq = 403500000;
  const std::int32_t gmt = 3;
  mdr.Att_Ptr_Set(TMeteoDataRecords::kAttGmt, &gmt, udtInt32, 4);
  const unsigned char blob[10] = {0, 1, 2, 3, 250, 251, 252, 253, 254, 255};
  mdr.Att_Ptr_Set("blob", blob, udtBinary, 10);
  mdr.Att_SetName("blob", "Двоичный блок");
  mdr.Att_Str_Set("znd:typ", "ТЗК-К7");
  const double dv = 2.75;
  mdr.Att_Ptr_Set("dbl", &dv, udtDouble, 8);
  const std::uint8_t flag = 1;
  mdr.Att_Ptr_Set("flag", &flag, udtBoolean, 1);
  mdr.Att_Ptr_Set("empty", nullptr, udtBinary, 0);

  TTestLcg rnd(seed);
  const TUniFieldRecords& fields = FlightFileFields();
  mdr.SetCountZeroed(packets);
  for (zpUniPacket& p : mdr.Data) {
    auto* bytes = reinterpret_cast<unsigned char*>(&p);
    for (const TUniFieldRecord& f : fields.Records) {
      if (f.DataType == udtDouble || f.DataType == udtReal) {
        const double v = rnd.Uniform(-40000, 40000);
        std::memcpy(bytes + f.Offset, &v, 8);
      } else {
        for (int i = 0; i < f.Size; ++i)
          bytes[f.Offset + i] = static_cast<unsigned char>(rnd.Next());
      }
    }
    p.DewPoint = GetDewpoint(p.SRC.valTEMPgrad_radc, p.SRC.valHUMpers);
  }
}

// Builds flight files item by item.
class TZmdfBuilder {
 public:
  TZmdfBuilder& Attribute(const std::string& name, std::uint8_t type, const std::string& bytes) {
    PutZmdfWideString(atts_, name);
    PutZmdfItem(atts_, type, bytes);
    ++attCount_;
    return *this;
  }
  TZmdfBuilder& WideAttribute(const std::string& name, const std::string& text) {
    return Attribute(name, udtWideString, Utf16ToLEBytes(Utf8ToUtf16(text)));
  }
  TZmdfBuilder& DoubleAttribute(const std::string& name, std::uint8_t type, double v) {
    return Attribute(name, type, std::string(reinterpret_cast<const char*>(&v), 8));
  }
  TZmdfBuilder& Field(const std::string& name, int type, int size) {
    PutZmdfWideString(fields_, name);
    PutZmdfInt16(fields_, static_cast<std::int16_t>(type));
    PutZmdfInt16(fields_, static_cast<std::int16_t>(size));
    ++fieldCount_;
    return *this;
  }
  TZmdfBuilder& Packet(const std::string& raw) {
    packets_ += raw;
    ++packetCount_;
    return *this;
  }
  // The file; counts and version may be overridden.
  std::string Build(int version = kZmdfVersion) const {
    std::string out("ZMDF");
    out.push_back(static_cast<char>(version));
    AppendInt32(out, attCount_);
    AppendInt32(out, fieldCount_);
    AppendInt32(out, packetCount_);
    AppendInt32(out, 0);
    return out + atts_ + fields_ + packets_;
  }
  static void AppendInt32(std::string& out, std::int32_t v) {
    out.append(reinterpret_cast<const char*>(&v), 4);
  }
  static std::string Bytes(double v) { return std::string(reinterpret_cast<const char*>(&v), 8); }

 private:
  std::string atts_, fields_, packets_;
  std::int32_t attCount_ = 0, fieldCount_ = 0, packetCount_ = 0;
};

// The catalogue field bytes of two packets are equal.
inline bool SameCatalogueFields(const zpUniPacket& a, const zpUniPacket& b) {
  for (const TUniFieldRecord& f : FlightFileFields().Records)
    if (std::memcmp(reinterpret_cast<const char*>(&a) + f.Offset,
                    reinterpret_cast<const char*>(&b) + f.Offset,
                    static_cast<std::size_t>(f.Size)) != 0)
      return false;
  return true;
}

// Everything a flight file can change in a record, as one byte string: two
// records with equal fingerprints hold the same flight.
inline std::string FlightFingerprint(const TMeteoDataRecords& mdr) {
  std::string s;
  const auto add = [&s](const void* p, std::size_t n) { s.append(static_cast<const char*>(p), n); };
  const auto text = [&s](const std::string& t) { s += t + '\x1f'; };
  TSafeLock lock(mdr.RecordLock());
  add(mdr.Data.data(), mdr.Data.size() * sizeof(zpUniPacket));
  add(&mdr.FStation, sizeof mdr.FStation);
  add(&mdr.FProbe.A, 8);
  add(&mdr.FProbe.B, 8);
  add(&mdr.FProbe.C, 8);
  text(mdr.FProbe.Date);
  text(mdr.FProbe.Serial);
  text(mdr.FProbe.SensorSerial);
  for (double v : {mdr.FCollectStartTime, mdr.FCollectStopTime, mdr.FStartTunerFreq, mdr.MaxHeight,
                   mdr.MinHeight})
    add(&v, 8);
  text(mdr.SynoptIndex);
  text(mdr.StatDescript);
  text(mdr.Overcast);
  for (const TMeteoDataRecordsAttribute& a : mdr.AttsSnapshot()) {
    text(a.AttMnemonic);
    text(a.AttName);
    s.push_back(static_cast<char>(a.DataType));
    add(a.Data.data(), a.Data.size());
  }
  return s;
}
