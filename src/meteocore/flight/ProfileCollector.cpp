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
#include "flight/detail/CollectorProfileSettings.h"

void TMeteoDataCollector::DewPointsRecalc(int FromIndex, int count, bool uselocks) {
  ::DewPointsRecalc(Data, FromIndex, count, uselocks);
}

void TMeteoDataCollector::CorrentTempRadioactive(int index) {
  ::CorrentTempRadioactive(Data, index);
}

void TMeteoDataCollector::RecalculatePressure(int puniindex, bool needlock) {
  ::RecalculatePressure(Data, puniindex, needlock);
}

void TMeteoDataCollector::RecalcHData(bool FullRecalc) {
  const TDataCollectorState state = State();
  const THDataSettings settings = ProfileGridSettings(
      state == dcsFly || state == dcsFalling, SplineNCW, UseFallData(), Tolerances(), links_.Wind);
  // The cache is used only under the locks of Data and HData, which the
  // rebuild holds throughout.
  ::RecalcHData(Data, HData, HDataParams, FullRecalc, settings, hdataCache_.get());
}

void TMeteoDataCollector::RefindTropopauses(int maxi) {
  ::RefindTropopauses(Data, maxi);
}

void TMeteoDataCollector::CheckForAutoSpecPoint(int maxindex) {
  ::CheckForAutoSpecPoint(Data, maxindex, ProfileTolerances(Tolerances()));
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
