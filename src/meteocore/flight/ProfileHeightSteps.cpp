// SPDX-License-Identifier: GPL-3.0-or-later
#include "flight/ProfileHeightSteps.h"

#include <cmath>
#include <string>

#include "core/Options.h"
#include "core/WorkingLog.h"

std::vector<THeightStepParams> DefaultHeightSteps() {
  return {{4000.0, 10.0}, {40000.0, 100.0}};
}

void NormalizeHeightSteps(std::vector<THeightStepParams>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    THeightStepParams& s = steps[i];
    // The negated comparison also catches NaN, and the isfinite test catches +infinity, so both
    // become the 5 m minimum.
    if (!(s.Step >= kMinHeightStep) || !std::isfinite(s.Step)) s.Step = kMinHeightStep;
    if (i == 0) {
      if (std::isnan(s.HeightTo)) s.HeightTo = 0;
      continue;
    }
    // Entries are fixed in order, so this floor uses the already corrected previous entry and
    // raises cascade: {4000, 10} followed by {3000, 100} and {3500, 100} gives 4010, then 4110.
    const double floor = steps[i - 1].HeightTo + steps[i - 1].Step;
    if (!(s.HeightTo >= floor)) s.HeightTo = floor;
  }
}

void ReloadHSelectionParams(THdataParamsRecords& params, TOptions* options) {
  std::vector<THeightStepParams> steps;
  if (options != nullptr) {
    int count = options->Getinteger(kOptHDataCount, 0);
    // A zero or negative count makes the loop below read nothing, so the default table is used.
    if (count > kMaxHeightStepEntries) {
      ZM_ASSERT_MSG("Height grid step count " + std::to_string(count) + " cut to " +
                    std::to_string(kMaxHeightStepEntries));
      count = kMaxHeightStepEntries;
    }
    for (int i = 0; i < count; ++i) {
      const std::string n = std::to_string(i);
      // Entry i is read from the base key with i appended, for example kOptHDataStep + "2".
      steps.push_back({options->getflo(kOptHDataHeightTo + n), options->getflo(kOptHDataStep + n)});
    }
  }
  if (steps.empty()) steps = DefaultHeightSteps();
  NormalizeHeightSteps(steps);
  params.SetSteps(steps);
}

void ResaveHSelectionParams(THdataParamsRecords& params, TOptions* options) {
  if (options == nullptr) return;
  const std::vector<THeightStepParams> steps = params.GetSteps();
  // The count is rewritten from the table's size, so a reload reads exactly these entries; any
  // higher-numbered keys left in the options are never read again.
  options->setint(kOptHDataCount, static_cast<int>(steps.size()));
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::string n = std::to_string(i);
    options->setflo(kOptHDataHeightTo + n, steps[i].HeightTo);
    options->setflo(kOptHDataStep + n, steps[i].Step);
  }
}
