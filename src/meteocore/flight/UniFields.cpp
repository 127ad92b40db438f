// SPDX-License-Identifier: GPL-3.0-or-later
#include "flight/UniFields.h"

#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "core/WorkingLog.h"

namespace {

// Width in bytes of the numeric types; 0 for the others.
int NumericWidth(tudtfr type) {
  // Only the fixed-width numeric types get a width; udtAnsiString, udtWideString, udtBoolean and
  // udtBinary fall to 0, which IsReadableUniField rejects, so GetPuniFieldValue yields 0 for them.
  switch (type) {
    case udtUint8:
      return 1;
    case udtUint16:
    case udtInt16:
      return 2;
    case udtUint32:
    case udtInt32:
    case udtSingle:
      return 4;
    case udtInt64:
    case udtReal:
    case udtDouble:
      return 8;
    default:
      return 0;
  }
}

// Copies sizeof(T) bytes with memcpy because zpUniPacket is packed and its fields are unaligned,
// so a typed load there could be misaligned. The caller must already know that offset plus
// sizeof(T) stays inside the packet; GetPuniFieldValue checks this through IsReadableUniField
// first.
template <typename T>
T ReadAt(const zpUniPacket& puni, std::int32_t offset) {
  T value;
  std::memcpy(&value, reinterpret_cast<const unsigned char*>(&puni) + offset, sizeof(T));
  return value;
}

// Turns an offset inside TSrcUniData into one inside zpUniPacket; SRC sits at 0, so SpecTime at 64
// in the source part is also 64 in the packet.
constexpr std::int32_t SrcOffset(std::size_t inSrc) {
  return static_cast<std::int32_t>(offsetof(zpUniPacket, SRC) + inSrc);
}

}  // namespace

bool IsReadableUniField(const TUniFieldRecord& field) {
  const int width = NumericWidth(field.DataType);
  // The declared Size must equal the type's width: a udtUint32 record needs Size 4, and with Size
  // 8 it is rejected even when its offset is valid.
  if (width == 0 || field.Size != width) return false;
  // The sign test comes before the size_t cast so a negative offset cannot wrap to a huge value.
  // In a 951-byte packet a 4-byte field may start at 947 at most (947 + 4 = 951), and 948 is
  // refused.
  return field.Offset >= 0 &&
         static_cast<std::size_t>(field.Offset) + static_cast<std::size_t>(width) <=
             sizeof(zpUniPacket);
}

double GetPuniFieldValue(const zpUniPacket& puni, const TUniFieldRecord& field) {
  // Unreadable descriptors and non-numeric types both return 0.0, so a caller cannot tell them
  // from a stored zero.
  if (!IsReadableUniField(field)) return 0.0;
  const std::int32_t at = field.Offset;
  switch (field.DataType) {
    case udtUint8:
      return ReadAt<std::uint8_t>(puni, at);
    case udtUint16:
      return ReadAt<std::uint16_t>(puni, at);
    case udtUint32:
      return ReadAt<std::uint32_t>(puni, at);
    case udtInt16:
      return ReadAt<std::int16_t>(puni, at);
    case udtInt32:
      return ReadAt<std::int32_t>(puni, at);
    case udtInt64:
      // Magnitudes above 2^53 lose precision in the conversion to double.
      return static_cast<double>(ReadAt<std::int64_t>(puni, at));
    case udtReal:
    case udtDouble:
      return ReadAt<double>(puni, at);
    case udtSingle:
      return ReadAt<float>(puni, at);
    default:
      return 0.0;
  }
}

void TUniFieldRecords::AdduniField(tudtfr DataType, std::int32_t Offset, std::string_view OutUnit,
                                   TSpecFormatType OutFormat, TAccuracyState Accuracy, bool guiuse,
                                   std::string_view Caption, std::string_view Name,
                                   std::int32_t Size) {
  // A duplicate is refused before anything is built. The lookup is a linear scan, so filling n
  // fields costs on the order of n² name comparisons.
  if (IndexOfName(Name) >= 0) {
    const std::string message = "Name already exists: " + std::string(Name);
    ZM_ASSERT_MSG(message);
    throw std::invalid_argument(message);
  }
  // The catalogue grows in steps of 20 records.
  if (Records.size() == Records.capacity()) Records.reserve(Records.capacity() + 20);
  // Every member is set from the arguments except _guiAttr_Width, which keeps its default 0.
  TUniFieldRecord rec;
  rec.DataType = DataType;
  rec.Offset = Offset;
  rec.Size = Size;
  rec.OutFormat = OutFormat;
  rec.Accuracy = Accuracy;
  rec.OutUnit = std::string(OutUnit);
  rec.Name = std::string(Name);
  rec.Caption = std::string(Caption);
  rec.guiuse = guiuse;
  // The new record's index is the previous Count(), so the order of calls fixes each field's
  // index.
  Records.push_back(std::move(rec));
}

// Returns the first exact, case-sensitive match in index order.
int TUniFieldRecords::IndexOfName(std::string_view name) const {
  for (std::size_t i = 0; i < Records.size(); ++i)
    if (Records[i].Name == name) return static_cast<int>(i);
  return -1;
}

const TUniFieldRecord* TUniFieldRecords::Field(int index) const {
  // The guard lets GetPuniFieldAsDouble accept any int, including the -1 that IndexOfName returns
  // for an unknown name.
  if (index < 0 || index >= Count()) return nullptr;
  return &Records[static_cast<std::size_t>(index)];
}

double TUniFieldRecords::GetPuniFieldAsDouble(const zpUniPacket& puni, int IndexOfField) const {
  const TUniFieldRecord* field = Field(IndexOfField);
  return field ? GetPuniFieldValue(puni, *field) : 0.0;
}

void FillStandardUniFields(TUniFieldRecords& f) {
// Both macros yield int32 byte offsets in zpUniPacket. ZM_SRC goes through SrcOffset so a member
// of the source part lands at its packet position. Both macros are undefined again at the end of
// the function.
#define ZM_OFS(member) static_cast<std::int32_t>(offsetof(zpUniPacket, member))
#define ZM_SRC(member) SrcOffset(offsetof(TSrcUniData, member))
  // WindGradients holds doubles, so element j starts at grad0 + 8*j; the two gradient fields below
  // read elements 0 and 1.
  const std::int32_t grad0 = ZM_OFS(WindGradients);
  // clang-format off
  f.AdduniField(udtDouble, ZM_SRC(SpecTime), "", sfNormal, asNormal, false, "Время отсчетов", "Sct", 8);
  // Each call appends at the next index, so this order is the catalogue's index order. On a
  // non-empty catalogue the indices shift, and any repeated name throws from AdduniField.
  f.AdduniField(udtDouble, ZM_SRC(srcECEF_X_m), "", sfNormal, asNormal, false, "Ecef position X", "-eX", 8);
  f.AdduniField(udtDouble, ZM_SRC(srcECEF_Y_m), "", sfNormal, asNormal, false, "Ecef position Y", "-eY", 8);
  f.AdduniField(udtDouble, ZM_SRC(srcECEF_Z_m), "", sfNormal, asNormal, false, "Ecef position Z", "-eZ", 8);
  f.AdduniField(udtDouble, ZM_OFS(filtECEF_X_m), "", sfNormal, asNormal, false, "Ecef position X filtered", "-fX", 8);
  f.AdduniField(udtDouble, ZM_OFS(filtECEF_Y_m), "", sfNormal, asNormal, false, "Ecef position Y filtered", "-fY", 8);
  f.AdduniField(udtDouble, ZM_OFS(filtECEF_Z_m), "", sfNormal, asNormal, false, "Ecef position Z filtered", "-fZ", 8);
  f.AdduniField(udtDouble, ZM_SRC(srcspdECEF_X_m), "", sfNormal, asNormal, false, "Ecef doppler speed X", "-sX", 8);
  f.AdduniField(udtDouble, ZM_SRC(srcspdECEF_Y_m), "", sfNormal, asNormal, false, "Ecef doppler speed Y", "-sY", 8);
  f.AdduniField(udtDouble, ZM_SRC(srcspdECEF_Z_m), "", sfNormal, asNormal, false, "Ecef doppler speed Z", "-sZ", 8);
  f.AdduniField(udtDouble, ZM_SRC(flytime), "", sfNormal, asFp1, true, "Время полета", "drt", 8);
  // Size must match the type's width: 8 for udtReal and udtDouble, 4 for udtUint32, 2 for
  // udtUint16 and 1 for udtUint8. Otherwise IsReadableUniField rejects the field and it always
  // reads as 0.
  f.AdduniField(udtReal, ZM_SRC(valTEMPgrad_radc), "Град", sfNormal, asFp1, true, "Температура", "tmp1", 8);
  f.AdduniField(udtReal, ZM_SRC(valTEMPgrad_src), "Град", sfNormal, asFp1, true, "Температура без рад. поправки", "tsrc", 8);
  f.AdduniField(udtReal, ZM_SRC(valHUMpers), "%", sfNormal, asfp0, true, "Влажность", "hym1", 8);
  f.AdduniField(udtReal, ZM_SRC(valTEMPradcorr), "Град", sfNormal, asFp1, true, "Рад. поправка", "rc_t", 8);
  f.AdduniField(udtReal, ZM_OFS(Latitude), "", sfLatitude, asNormal, true, "Широта", "Lat", 8);
  f.AdduniField(udtReal, ZM_OFS(Longitude), "", sfLongitude, asNormal, true, "Долгота", "Lon", 8);
  f.AdduniField(udtReal, ZM_OFS(HeightGeoid), "", sfNormal, asfp0, true, "Высота", "He", 8);
  f.AdduniField(udtReal, ZM_OFS(HeightWgs84), "", sfNormal, asNormal, false, "Высота wgs84", "FHe", 8);
  f.AdduniField(udtUint8, ZM_OFS(SatCount), "шт", sfNormal, asAuto, true, "Число спутников GPS", "sats", 1);
  f.AdduniField(udtUint8, ZM_OFS(SatCountGL), "шт", sfNormal, asAuto, true, "Число спутников GLO", "gats", 1);
  f.AdduniField(udtDouble, ZM_OFS(Vwind), "м/с", sfNormal, asfp0, true, "Скорость ветра", "hsp", 8);
  f.AdduniField(udtDouble, ZM_OFS(Vlimit), "м/с", sfNormal, asFp2, true, "Лимит скорости", "lsp", 8);
  f.AdduniField(udtDouble, ZM_OFS(Vup), "м/с", sfNormal, asFp2, true, "Скорость подъема", "vspd", 8);
  f.AdduniField(udtDouble, grad0, "м/с м", sfNormal, asFp1, true, "Градиент 500м", "g50", 8);
  f.AdduniField(udtDouble, grad0 + 8, "м/с м", sfNormal, asFp1, true, "Градиент 1000м", "g52", 8);
  f.AdduniField(udtDouble, ZM_OFS(WindPrognoz), "м/с", sfNormal, asFp1, true, "Прогноз ветра", "wpr", 8);
  f.AdduniField(udtDouble, ZM_OFS(pdDownRange), "м", sfNormal, asfp0, true, "Наклонная дальность", "pddr", 8);
  f.AdduniField(udtDouble, ZM_OFS(pdazimuth), "", sfGrad, asFp1, true, "Азимут", "pdaz", 8);
  f.AdduniField(udtDouble, ZM_OFS(pdElevationAngle), "", sfGrad, asFp1, true, "Угол места", "pdea", 8);
  f.AdduniField(udtDouble, ZM_OFS(DewPoint), "Град", sfNormal, asFp1, true, "Точка росы", "dpt", 8);
  f.AdduniField(udtDouble, ZM_OFS(VaRad), "", sfWindDirection, asAuto, true, "Направление ветра", "vspa", 8);
  f.AdduniField(udtDouble, ZM_OFS(valPressure), "гПа", sfNormal, asFp1, true, "Давление", "prsr", 8);
  f.AdduniField(udtUint32, ZM_OFS(tunerFreq), "Гц", sfNormal, asNormal, true, "Частота приемника", "tuf", 4);
  f.AdduniField(udtUint16, ZM_OFS(tunerRSSI1), "", sfNormal, asNormal, true, "RSSI 1", "rssi1", 2);
  f.AdduniField(udtDouble, ZM_OFS(tunerRSSIDBM), "", sfNormal, asNormal, true, "RSSI dbm", "rssdb", 8);
  f.AdduniField(udtUint16, ZM_OFS(tunerRSSI2), "", sfNormal, asNormal, true, "RSSI 2", "rssi2", 2);
  f.AdduniField(udtUint8, ZM_OFS(PrecisionXZ), "м", sfNormal, asNormal, true, "Точность 3D", "prz", 1);
  f.AdduniField(udtUint8, ZM_OFS(PrecisionY), "м", sfNormal, asNormal, true, "Точность высоты", "pry", 1);
  // This is the last standard field. guiuse is false, so it is kept out of the column and graph
  // choices.
  f.AdduniField(udtUint8, ZM_OFS(gpsFix), "", sfNormal, asNormal, false, "Поправка gps", "gpsfx", 1);
  // clang-format on
#undef ZM_SRC
#undef ZM_OFS
}
