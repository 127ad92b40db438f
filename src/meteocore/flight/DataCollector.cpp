// SPDX-License-Identifier: GPL-3.0-or-later
// The data collector: construction, options, station and probe data,
// queries, tolerances and folders. The collection step lives in
// DataCollectorPipeline.cpp, the state table in DataCollectorStates.cpp.
#include "flight/DataCollector.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/CommandLine.h"
#include "core/FolderHelpers.h"
#include "core/GlobalVars.h"
#include "core/Options.h"
#include "core/StationPaths.h"
#include "core/TextTrim.h"
#include "core/WorkingLog.h"
#include "flight/GeoidCorrector.h"
#include "flight/MeteoMath.h"
#include "flight/Navigation.h"
#include "flight/ProfileGridCache.h"

namespace {

// Formats the object's address as hex with a 0x prefix, so the create lines in the log can be
// matched to one collector instance. For example, an object at 0x7f3a10 gives "0x7f3a10".
std::string HexIdentity(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(p));
  return buf;
}

// A decimal number from the command line: "," and "." both separate the
// decimals; anything that is not wholly a number gives 0.
double ParseSwitchNumber(std::string text) {
  // Turns a decimal comma into a point before parsing, because std::from_chars reads only '.'
  // whatever the locale, so "1,5" gives 1.5.
  std::replace(text.begin(), text.end(), ',', '.');
  const std::string_view number = Trim(text);
  // An empty or blank value gives 0 before b is dereferenced.
  if (number.empty()) return 0;
  const char* b = number.data();
  const char* e = number.data() + number.size();
  // std::from_chars rejects a leading '+', so one plus sign is skipped here and "+7" gives 7.
  // "++7" still fails and gives 0.
  if (*b == '+') ++b;
  double v = 0;
  const auto [ptr, ec] = std::from_chars(b, e, v);
  // ptr != e refuses trailing text, so "1.5x" gives 0, and so does "1 2", where parsing stops at
  // the space. A value out of double range sets ec and gives 0. isfinite refuses the "inf" and
  // "nan" that from_chars would accept.
  if (ec != std::errc() || ptr != e || !std::isfinite(v)) return 0;
  return v;
}

}  // namespace

// ------------------------------------------------------------ construction

TMeteoDataCollector::TMeteoDataCollector(const TDataCollectorLinks& links)
    : links_(links), hdataCache_(std::make_unique<TProfileGridCache>()) {
  // Logged first, so a constructor that stops part way still leaves a trace with this instance's
  // address.
  LogMsg("DataCollector.Create " + HexIdentity(this), ptflLog);
  Data.Init();
  MultiData.Init();
  ECEFSplineCoeff = 3.4;
  ECEFSplineLength = 54;
  FState.store(dcsPrepare);
  Tust = 5.0;
  // Must follow the ECEFSplineLength assignment: 54 / 2 gives 27.
  SplineNCW = ECEFSplineLength / 2;
  HData.Init();
  HDataParams.Init();
  // The stored settings are read once and serve the station, pre-flight, tolerance, export-path
  // and fall-data steps below.
  const TDataCollectorSettings stored = ReadDataCollectorSettings(links_.Options);
  // Sets the station wind speed and direction, which SetOnEarthWindParams turns into components,
  // so it must run before that call.
  ApplyStationAndPreFlight(stored);
  ReloadHSelectionParams();
  SetOnEarthWindParams();
  FillStandardUniFields(UniFields);
  // Runs after the stored probe has been applied, so probe switches on the command line override
  // the stored probe values.
  ApplyProbeSwitches();
  SetEOLExportPath(stored.EOLExportPath);
  // Tolerances go through SetTolerance, so each is clamped to its range and written back to the
  // options.
  SetSpecPointTempMaxError(stored.Tolerances.Temp);
  SetSpecPointHymiMaxError(stored.Tolerances.Hymi);
  SetSpecPointWindSpeedMaxError(stored.Tolerances.WindSpeed);
  SetSpecPointWindDirectionMaxError(stored.Tolerances.WindDirection);
  {
    // Set directly under settingscs_ rather than through SetUseFallData, which would also write
    // the options and recompute HData.
    std::lock_guard lock(settingscs_);
    FUseFallData = stored.UseFallData;
  }
  // Late geoid heights of the records arrive through CorrectPuniHeight.
  if (links_.Geoid != nullptr)
    links_.Geoid->SetHeightCorrectionSink(
        [this](std::int32_t id, double correction) { CorrectPuniHeight(id, correction); });
  LogMsg("DataCollector created " + HexIdentity(this), ptflLog);
}

// The geoid sink is cleared first, so the corrector keeps no callback into CorrectPuniHeight once
// this object is gone.
TMeteoDataCollector::~TMeteoDataCollector() {
  if (links_.Geoid != nullptr) links_.Geoid->SetHeightCorrectionSink({});
  Data.Finalize();
  MultiData.Finalize();
  HData.Finalize();
  HDataParams.Finalize();
}

// Only switches present on the command line change the probe; the others keep their stored values.
// Numbers go through ParseSwitchNumber, so "-probeA 1,5" sets 1.5 and a non-number sets 0. Texts
// are cut to their UTF-16 unit limits.
void TMeteoDataCollector::ApplyProbeSwitches() {
  // The record lock is held across every switch, so readers never see a probe that is only partly
  // updated.
  TSafeLock lock(Data.RecordLock());
  TProbeParams& probe = Data.FProbe;
  if (GetParamStrIndex("-probeA") > 0) probe.A = ParseSwitchNumber(GetParamValue("-probeA"));
  if (GetParamStrIndex("-probeB") > 0) probe.B = ParseSwitchNumber(GetParamValue("-probeB"));
  if (GetParamStrIndex("-probeC") > 0) probe.C = ParseSwitchNumber(GetParamValue("-probeC"));
  if (GetParamStrIndex("-probeS") > 0)
    probe.Serial = CutToUtf16Units(GetParamValue("-probeS"), kProbeSerialChars);
  if (GetParamStrIndex("-probeL") > 0)
    probe.SensorSerial = CutToUtf16Units(GetParamValue("-probeL"), kProbeSerialChars);
  if (GetParamStrIndex("-probeJ") > 0)
    probe.Date = CutToUtf16Units(GetParamValue("-probeJ"), kProbeDateChars);
}

// --------------------------------------------------------- links, window

void TMeteoDataCollector::SetObserver(TCollectorObserver* observer) {
  // linkcs_ guards the observer and the callback links; the GUI packet and the settings have their
  // own mutexes.
  std::lock_guard lock(linkcs_);
  observer_ = observer;
}

void TMeteoDataCollector::SetReceiverReader(std::function<TReceiverReading()> reader) {
  std::lock_guard lock(linkcs_);
  receiverReader_ = std::move(reader);
}

void TMeteoDataCollector::SetTrackSmoother(TNaviSmoother smoother) {
  std::lock_guard lock(linkcs_);
  trackSmoother_ = std::move(smoother);
}

void TMeteoDataCollector::SetShownFrameReset(std::function<void()> reset) {
  std::lock_guard lock(linkcs_);
  shownFrameReset_ = std::move(reset);
}

void TMeteoDataCollector::SetOnFlightCompleted(
    std::function<void(TMeteoDataCollector& sender)> handler) {
  std::lock_guard lock(linkcs_);
  flightCompleted_ = std::move(handler);
}

TCollectorObserver* TMeteoDataCollector::ActiveObserver() const {
  // In non-GUI mode no observer is returned, and the lock is not taken.
  if (isNotGui.load()) return nullptr;
  std::lock_guard lock(linkcs_);
  return observer_;
}

TReceiverReading TMeteoDataCollector::ReadReceiver() {
  // The reader is copied under linkcs_ and called after the lock is released, so a slow reader
  // does not block the setters. Without a reader, a default TReceiverReading is returned.
  std::function<TReceiverReading()> reader;
  {
    std::lock_guard lock(linkcs_);
    reader = receiverReader_;
  }
  return reader ? reader() : TReceiverReading{};
}

void TMeteoDataCollector::SetLastForGui(const zpUniPacket& Value) {
  std::lock_guard lock(guics_);
  FLastForGui = Value;
}

zpUniPacket TMeteoDataCollector::GetLastForGui() const {
  std::lock_guard lock(guics_);
  return FLastForGui;
}

// ------------------------------------------------------------------ queries

zpUniPacket TMeteoDataCollector::GetLast() {
  return Data.pLastRecord();
}

// Scans from the newest record to the oldest and returns the first one with a non-zero ECEF
// position. An empty flight, or one whose records all have zero ECEF, gives a value-initialised
// packet.
zpUniPacket TMeteoDataCollector::GetLastNoZeroECEF() {
  TSafeLock lock(Data.RecordLock());
  for (auto it = Data.Data.rbegin(); it != Data.Data.rend(); ++it)
    if (!it->isZeroECEF()) return *it;
  return zpUniPacket{};
}

zpUniPacket TMeteoDataCollector::dataget(int index) {
  return Data.GetRecord(index);
}

int TMeteoDataCollector::dlen() {
  TSafeLock lock(Data.RecordLock());
  return Data.Count();
}

void TMeteoDataCollector::DeleteitemIndex(int index) {
  Data.DelElem(index);
}

void TMeteoDataCollector::RecalcDewPoint(zpUniPacket& p) const {
  // The dew point comes from the corrected temperature and the humidity.
  p.DewPoint = GetDewpoint(p.SRC.valTEMPgrad_radc, p.SRC.valHUMpers);
}

// Receives late geoid corrections by record index. An index outside the current records is
// ignored, for example after the data were cleared. A record with HeightWgs84 250.0 and correction
// 14.5 gets HeightGeoid 235.5.
void TMeteoDataCollector::CorrectPuniHeight(int id, double correction) {
  TSafeLock lock(Data.RecordLock());
  if (id < 0 || id >= Data.Count()) return;
  zpUniPacket& p = Data.Data[static_cast<std::size_t>(id)];
  p.HeightGeoid = p.HeightWgs84 - correction;
  // PuniChanged takes the same record lock again while it is held here.
  PuniChanged(id);
}

// Recomputes the record's dew point and tells the observer, if any, with the record lock still
// held.
void TMeteoDataCollector::PuniChanged(int id) {
  TSafeLock lock(Data.RecordLock());
  if (id < 0 || id >= Data.Count()) return;
  RecalcDewPoint(Data.Data[static_cast<std::size_t>(id)]);
  if (TCollectorObserver* o = ActiveObserver()) o->OnRecordChanged(id);
}

void TMeteoDataCollector::ClearData() {
  Data.Zero(true);
  HData.Zero(true);
}

double TMeteoDataCollector::GetDataFieldAsDouble(int IndexOfField, int Dataindex) {
  TSafeLock lock(Data.RecordLock());
  // An index out of range gives 0, which cannot be told apart from a field that really holds 0.
  if (Dataindex < 0 || Dataindex >= Data.Count()) return 0;
  return UniFields.GetPuniFieldAsDouble(Data.Data[static_cast<std::size_t>(Dataindex)],
                                        IndexOfField);
}

double TMeteoDataCollector::FlyTime() {
  const TDataCollectorState s = State();
  // The flight time counts only while flying or falling. It needs at least two records and is last
  // minus first SpecTime, e.g. 1900.0 - 100.0 = 1800.0.
  if (s != dcsFly && s != dcsFalling) return 0;
  TSafeLock lock(Data.RecordLock());
  if (Data.Count() <= 1) return 0;
  return Data.Data.back().SRC.SpecTime - Data.Data.front().SRC.SpecTime;
}

// ------------------------------------------------------- station and probe

namespace {

// HeightGeoid of a station packet: its ellipsoidal height minus the geoid
// height at its place, read at once; 0 (unknown) without a position. Where
// the geoid model cannot tell (no grid installed: it answers 0) the
// ellipsoidal height stands in, as it does for the records of the flight:
// the station then has a height, and the launch can be detected.
double GeoidHeightOfStation(const zpUniPacket& st, TWGS84EGMCorrector* geoid) {
  // An all-zero ECEF position means no position, so the height stays 0 (unknown).
  if (st.SRC.srcECEF_X_m == 0 && st.SRC.srcECEF_Y_m == 0 && st.SRC.srcECEF_Z_m == 0) return 0;
  const double n =
      geoid != nullptr ? geoid->GetHeightCorrection(st.Latitude, st.Longitude, -1, true) : 0;
  // For example, 180.0 ellipsoidal minus a geoid height of 15.0 gives 165.0. Without a corrector,
  // n is 0 and the ellipsoidal height is returned.
  return st.HeightWgs84 - n;
}

}  // namespace

zpUniPacket StationPlaceFromECEF(double X, double Y, double Z, TWGS84EGMCorrector* geoid) {
  zpUniPacket place{};
  place.SRC.srcECEF_X_m = X;
  place.SRC.srcECEF_Y_m = Y;
  place.SRC.srcECEF_Z_m = Z;
  // The origin leaves every place field at zero, which keeps the no-position rule of
  // GeoidHeightOfStation.
  if (!(X == 0 && Y == 0 && Z == 0)) {
    double h = 0;
    double lat = 0, lon = 0;  // packet fields are unaligned: through locals
    eceftolatlon(X, Y, Z, lat, lon, h);
    place.Latitude = lat;
    place.Longitude = lon;
    place.HeightWgs84 = geodicheight(X, Y, Z);
    // Must come after latitude, longitude and HeightWgs84 are set, because GeoidHeightOfStation
    // reads them from place.
    place.HeightGeoid = GeoidHeightOfStation(place, geoid);
  }
  return place;
}

zpUniPacket TMeteoDataCollector::StationPlace(double X, double Y, double Z) const {
  return StationPlaceFromECEF(X, Y, Z, links_.Geoid);
}

double TMeteoDataCollector::StationGeoidHeight(const zpUniPacket& station) const {
  return GeoidHeightOfStation(station, links_.Geoid);
}

void TMeteoDataCollector::SetStationCoordinatesECEF(double X, double Y, double Z) {
  // The place, including the geoid lookup, is worked out before the record lock is taken, so only
  // the plain copy below runs under it.
  const zpUniPacket place = StationPlace(X, Y, Z);
  {
    TSafeLock lock(Data.RecordLock());
    zpUniPacket& st = Data.FStation;
    // The source and filtered ECEF positions are both set to the given point.
    st.SRC.srcECEF_X_m = st.filtECEF_X_m = X;
    st.SRC.srcECEF_Y_m = st.filtECEF_Y_m = Y;
    st.SRC.srcECEF_Z_m = st.filtECEF_Z_m = Z;
    st.Latitude = place.Latitude;
    st.Longitude = place.Longitude;
    st.HeightWgs84 = place.HeightWgs84;
    st.HeightGeoid = place.HeightGeoid;
  }
  // The flag marks that the station position changed.
  gmapstationchanged.store(true);
}

bool TMeteoDataCollector::SetStationCoordinatesByCurrentProbe() {
  TSafeLock lock(Data.RecordLock());
  const int n = Data.Count();
  // Takes the record third from the end, so at least four records are needed. With 10 records,
  // index 7 is used. SetStationCoordinatesECEF takes the record lock again.
  if (n < 4) return false;
  const zpUniPacket& p = Data.Data[static_cast<std::size_t>(n - 3)];
  SetStationCoordinatesECEF(p.filtECEF_X_m, p.filtECEF_Y_m, p.filtECEF_Z_m);
  return true;
}

zpUniPacket TMeteoDataCollector::GetStationpuni() {
  TSafeLock lock(Data.RecordLock());
  // A HeightGeoid of 0 is filled on first request. It stays 0 without a position, so the lookup is
  // tried again on each call.
  if (Data.FStation.HeightGeoid == 0) Data.FStation.HeightGeoid = StationGeoidHeight(Data.FStation);
  return Data.FStation;
}

void TMeteoDataCollector::SetOnEarthWindParams() {
  TSafeLock lock(Data.RecordLock());
  zpUniPacket& st = Data.FStation;
  // The direction is turned by pi: for VaRad 0 and Vwind 3.5, Vnorth is -3.5 and Veast is about 0.
  st.Vnorth = std::cos(st.VaRad + kDesignPi) * st.Vwind;
  st.Veast = std::sin(st.VaRad + kDesignPi) * st.Vwind;
}

double TMeteoDataCollector::GetOnEarthPressure() {
  TSafeLock lock(Data.RecordLock());
  return Data.FStation.valPressure;
}

void TMeteoDataCollector::SetOnEarthPressure(double v) {
  TSafeLock lock(Data.RecordLock());
  Data.FStation.valPressure = v;
}

double TMeteoDataCollector::GetOnEarthWindSpeed() {
  TSafeLock lock(Data.RecordLock());
  return Data.FStation.Vwind;
}

void TMeteoDataCollector::SetOnEarthWindSpeed(double v) {
  TSafeLock lock(Data.RecordLock());
  Data.FStation.Vwind = v;
  // The wind setters recompute the components at once, so Vnorth and Veast always follow speed and
  // direction.
  SetOnEarthWindParams();
}

double TMeteoDataCollector::GetOnEarthWindDirection() {
  TSafeLock lock(Data.RecordLock());
  return Data.FStation.VaRad;
}

void TMeteoDataCollector::SetOnEarthWindDirection(double v) {
  TSafeLock lock(Data.RecordLock());
  Data.FStation.VaSetRad(v);
  SetOnEarthWindParams();
}

std::string TMeteoDataCollector::GetStationSynIndex() {
  TSafeLock lock(Data.RecordLock());
  return Data.SynoptIndex;
}

void TMeteoDataCollector::SetStationSynIndex(const std::string& v) {
  TSafeLock lock(Data.RecordLock());
  Data.SynoptIndex = CutToUtf16Units(v, kSynIndexChars);
}

std::string TMeteoDataCollector::GetStationDescription() {
  TSafeLock lock(Data.RecordLock());
  return Data.StatDescript;
}

void TMeteoDataCollector::SetStationDescription(const std::string& v) {
  TSafeLock lock(Data.RecordLock());
  Data.StatDescript = CutToUtf16Units(v, kDescriptChars);
}

TProbeParams TMeteoDataCollector::GetProbe() {
  TSafeLock lock(Data.RecordLock());
  return Data.FProbe;
}

void TMeteoDataCollector::FSetProbe(const TProbeParams& Value) {
  TSafeLock lock(Data.RecordLock());
  Data.FProbe = Value;
}

double TMeteoDataCollector::GetStartTime() {
  TSafeLock lock(Data.RecordLock());
  return Data.FCollectStartTime;
}

TFlyAutoCompleteOptions TMeteoDataCollector::GetFly() const {
  std::lock_guard lock(settingscs_);
  return Fly;
}

void TMeteoDataCollector::SetFly(const TFlyAutoCompleteOptions& Value) {
  std::lock_guard lock(settingscs_);
  Fly = Value;
}

// ------------------------------------------------------------------ options

TDataCollectorSettings TMeteoDataCollector::Settings() {
  // The record lock is released before settingscs_ is taken, so the two locks are never held
  // together here.
  TDataCollectorSettings s;
  {
    TSafeLock lock(Data.RecordLock());
    const zpUniPacket& st = Data.FStation;
    s.Station.X = st.SRC.srcECEF_X_m;
    s.Station.Y = st.SRC.srcECEF_Y_m;
    s.Station.Z = st.SRC.srcECEF_Z_m;
    s.Station.SynIndex = Data.SynoptIndex;
    s.Station.Description = Data.StatDescript;
    TCollectorPreFlightSettings& pf = s.PreFlight;
    pf.GroundTemperature = st.SRC.valTEMPgrad_radc;
    pf.GroundHumidity = st.SRC.valHUMpers;
    pf.GroundPressure = st.valPressure;
    pf.GroundWindSpeed = st.Vwind;
    pf.GroundWindDirection = st.VaRad;
    pf.Overcast = Data.Overcast;
    pf.Probe = Data.FProbe;
  }
  std::lock_guard lock(settingscs_);
  s.PreFlight.Fly = Fly;
  s.Tolerances = FTolerances;
  s.UseFallData = FUseFallData;
  s.EOLExportPath = FEOLExportPath;
  return s;
}

void TMeteoDataCollector::ApplySettings(const TDataCollectorSettings& settings) {
  // Unlike the constructor, this goes through SetUseFallData, which writes the option and
  // recomputes HData.
  ApplyStationAndPreFlight(settings);
  SetOnEarthWindParams();
  SetSpecPointTempMaxError(settings.Tolerances.Temp);
  SetSpecPointHymiMaxError(settings.Tolerances.Hymi);
  SetSpecPointWindSpeedMaxError(settings.Tolerances.WindSpeed);
  SetSpecPointWindDirectionMaxError(settings.Tolerances.WindDirection);
  SetEOLExportPath(settings.EOLExportPath);
  SetUseFallData(settings.UseFallData);
}

void TMeteoDataCollector::ApplyStationAndPreFlight(const TDataCollectorSettings& settings) {
  SetFly(settings.PreFlight.Fly);
  {
    TSafeLock lock(Data.RecordLock());
    const TCollectorPreFlightSettings& pf = settings.PreFlight;
    zpUniPacket& st = Data.FStation;
    // The ground temperature is both the measured and the corrected value:
    // the ground temperature error of the reports takes the corrected one
    // only when the measured one is set.
    st.SRC.valTEMPgrad_src = st.SRC.valTEMPgrad_radc = pf.GroundTemperature;
    st.SRC.valHUMpers = pf.GroundHumidity;
    st.valPressure = pf.GroundPressure;
    st.Vwind = pf.GroundWindSpeed;
    st.VaSetRad(pf.GroundWindDirection);
    Data.SynoptIndex = CutToUtf16Units(settings.Station.SynIndex, kSynIndexChars);
    Data.StatDescript = CutToUtf16Units(settings.Station.Description, kDescriptChars);
    Data.Overcast = CutToUtf16Units(pf.Overcast, kOvercastChars);
    // The whole probe is copied first, then its text fields are cut to their limits.
    Data.FProbe = pf.Probe;
    Data.FProbe.Serial = CutToUtf16Units(pf.Probe.Serial, kProbeSerialChars);
    Data.FProbe.SensorSerial = CutToUtf16Units(pf.Probe.SensorSerial, kProbeSerialChars);
    Data.FProbe.Date = CutToUtf16Units(pf.Probe.Date, kProbeDateChars);
  }
  // Called after the record lock is released, because SetStationCoordinatesECEF works out the
  // place outside that lock.
  SetStationCoordinatesECEF(settings.Station.X, settings.Station.Y, settings.Station.Z);
}

void TMeteoDataCollector::OptionsReload() {
  // Only the station, the pre-flight values and the H selection are reloaded. Tolerances, the
  // export path and fall data keep their current values.
  ApplyStationAndPreFlight(ReadDataCollectorSettings(links_.Options));
  ReloadHSelectionParams();
}

void TMeteoDataCollector::OptionsResavePreFlyInfo() {
  // Pre-flight values are written back only while the collector is in dcsPrepare.
  if (links_.Options == nullptr || State() != dcsPrepare) return;
  WriteCollectorPreFlight(*links_.Options, Settings().PreFlight);
}

bool TMeteoDataCollector::OptionsResaveStationinfo(bool HighRights) {
  if (links_.Options == nullptr) return false;
  TOptions& options = *links_.Options;
  const TCollectorStationSettings station = Settings().Station;
  // A station already stored returns true without writing. Writing needs HighRights, and the
  // result tells whether the station was stored afterwards.
  if (CollectorStationStored(options, station)) return true;
  if (!HighRights) return false;
  WriteCollectorStation(options, station);
  return CollectorStationStored(options, station);
}

void TMeteoDataCollector::SetTolerance(double TCollectorTolerances::*field, const char* key,
                                       double v, double lo, double hi) {
  // A value that is not a number (damaged options) takes the lower bound.
  const double c = std::isnan(v) ? lo : std::clamp(v, lo, hi);
  {
    std::lock_guard lock(settingscs_);
    FTolerances.*field = c;
  }
  if (links_.Options != nullptr) links_.Options->setflo(key, c);
}

void TMeteoDataCollector::SetSpecPointTempMaxError(double v) {
  SetTolerance(&TCollectorTolerances::Temp, kOptSpecPointTempErr, v, 0.1, 10);
}

void TMeteoDataCollector::SetSpecPointHymiMaxError(double v) {
  SetTolerance(&TCollectorTolerances::Hymi, kOptSpecPointHymiErr, v, 1, 50);
}

void TMeteoDataCollector::SetSpecPointWindSpeedMaxError(double v) {
  SetTolerance(&TCollectorTolerances::WindSpeed, kOptSpecPointSpeedErr, v, 0.1, 20);
}

void TMeteoDataCollector::SetSpecPointWindDirectionMaxError(double v) {
  SetTolerance(&TCollectorTolerances::WindDirection, kOptSpecPointDirErr, v, 0.1, 90);
}

TCollectorTolerances TMeteoDataCollector::Tolerances() const {
  std::lock_guard lock(settingscs_);
  return FTolerances;
}

double TMeteoDataCollector::SpecPointTempMaxError() const {
  std::lock_guard lock(settingscs_);
  return FTolerances.Temp;
}

double TMeteoDataCollector::SpecPointHymiMaxError() const {
  std::lock_guard lock(settingscs_);
  return FTolerances.Hymi;
}

double TMeteoDataCollector::SpecPointWindSpeedMaxError() const {
  std::lock_guard lock(settingscs_);
  return FTolerances.WindSpeed;
}

double TMeteoDataCollector::SpecPointWindDirectionMaxError() const {
  std::lock_guard lock(settingscs_);
  return FTolerances.WindDirection;
}

void TMeteoDataCollector::SetUseFallData(bool Value) {
  {
    std::lock_guard lock(settingscs_);
    FUseFallData = Value;
  }
  if (links_.Options != nullptr) links_.Options->setBoolean(kOptUseFallData, Value);
  // HData is recomputed at once, so it follows the new fall-data choice.
  RecalcHData(true);
}

bool TMeteoDataCollector::UseFallData() const {
  std::lock_guard lock(settingscs_);
  return FUseFallData;
}

// ------------------------------------------------------------------ folders

bool TMeteoDataCollector::SetEOLExportPath(const std::string& Value) {
  const std::filesystem::path root = GetStationRoot();
  std::string path = CheckSlash(Value);
  // A path not starting with '/' is taken relative to the station root.
  if (!path.empty() && path.front() != '/') path = CheckSlash((root / path).string());
  // An empty or invalid path falls back to the eolexport folder under the station root. If that
  // fails too, FEOLExportPath and the options keep their old values.
  if (path.empty() || !ValidateDir(path)) {
    path = CheckSlash((root / "eolexport").string());
    if (!ValidateDir(path)) {
      ZM_ASSERT_MSG("Can't validate eol export dir: " + path);
      return false;
    }
  }
  {
    std::lock_guard lock(settingscs_);
    FEOLExportPath = path;
  }
  if (links_.Options != nullptr) links_.Options->setstr(kOptEolExportPath, path);
  return true;
}

std::string TMeteoDataCollector::GetEOLExportPath() const {
  std::lock_guard lock(settingscs_);
  return FEOLExportPath;
}

// Handles each prefix ending in '/': "/data/eol/" checks "/", "/data/" and "/data/eol/". The part
// after the last '/' is not touched, so "a/b" handles only "a/".
bool TMeteoDataCollector::CheckDir(const std::string& Dir) {
  for (std::size_t i = 0; i < Dir.size(); ++i) {
    if (Dir[i] != '/') continue;
    const std::filesystem::path level(Dir.substr(0, i + 1));
    std::error_code ec;
    if (std::filesystem::is_directory(level, ec)) continue;
    // create_directory returns false for a folder that already exists, so the is_directory check
    // decides whether the level is really missing.
    if (!std::filesystem::create_directory(level, ec) || ec) {
      // create_directory also fails when another thread made it meanwhile.
      if (!std::filesystem::is_directory(level, ec)) {
        ZM_ASSERT_MSG("Work::Checking dir: " + Dir);
        return false;
      }
    }
  }
  return true;
}
