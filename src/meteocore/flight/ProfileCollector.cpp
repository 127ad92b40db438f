// SPDX-License-Identifier: GPL-3.0-or-later
// The data collector's profile methods: the Profile* computations over the
// collector's flight (Data) and its height grid (HData), with the step
// table, tolerances, fall switch and state of the collector.
#include "flight/DataCollector.h"
#include "flight/ProfileGrid.h"
#include "flight/ProfileGridCache.h"
#include "flight/ProfileHeightSteps.h"
#include "flight/ProfileSpecialPoints.h"
#include "flight/ProfileTropopause.h"

void TMeteoDataCollector::DewPointsRecalc(int FromIndex, int count, bool uselocks) {
  ::DewPointsRecalc(Data, FromIndex, count, uselocks);
}

void TMeteoDataCollector::CorrentTempRadioactive(int index) {
  ::CorrentTempRadioactive(Data, index);
}

void TMeteoDataCollector::RecalculatePressure(int puniindex, bool needlock) {
  ::RecalculatePressure(Data, puniindex, needlock);
}

TSpecPointTolerances TMeteoDataCollector::SpecPointTolerances() const {
  TSpecPointTolerances t;
  t.Temp = SpecPointTempMaxError();
  t.Hymi = SpecPointHymiMaxError();
  t.WindSpeed = SpecPointWindSpeedMaxError();
  t.WindDirection = SpecPointWindDirectionMaxError();
  return t;
}

THDataSettings TMeteoDataCollector::HDataSettings() const {
  THDataSettings s;
  const TDataCollectorState state = State();
  s.SettledOnly = state == dcsFly || state == dcsFalling;
  s.SplineNCW = SplineNCW;
  s.UseFallData = UseFallData();
  s.Tolerances = SpecPointTolerances();
  s.Wind = links_.Wind;
  return s;
}

void TMeteoDataCollector::RecalcHData(bool FullRecalc) {
  // The cache is used only under the locks of Data and HData, which the
  // rebuild holds throughout.
  ::RecalcHData(Data, HData, HDataParams, FullRecalc, HDataSettings(), hdataCache_.get());
}

void TMeteoDataCollector::RefindTropopauses(int maxi) {
  ::RefindTropopauses(Data, maxi);
}

void TMeteoDataCollector::CheckForAutoSpecPoint(int maxindex) {
  ::CheckForAutoSpecPoint(Data, maxindex, SpecPointTolerances());
}

VectorDouble TMeteoDataCollector::get1kmWind() {
  return ::get1kmWind(Data);
}

double TMeteoDataCollector::GetSunAngleGrad() {
  return ::GetSunAngleGrad(Data);
}

void TMeteoDataCollector::CalcResultsInfoForData() {
  ::CalcResultsInfoForData(Data);
}

void TMeteoDataCollector::ReloadHSelectionParams() {
  ::ReloadHSelectionParams(HDataParams, links_.Options);
}

void TMeteoDataCollector::ResaveHSelectionParams() {
  ::ResaveHSelectionParams(HDataParams, links_.Options);
}
