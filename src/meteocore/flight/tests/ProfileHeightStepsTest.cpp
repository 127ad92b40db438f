// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

#include "core/Options.h"
#include "core/tests/TestSupport.h"
#include "flight/ProfileHeightSteps.h"

namespace {

using Table = std::vector<std::pair<double, double>>;

// A step table as (HeightTo, Step) pairs, which gtest can compare and print.
Table AsPairs(const std::vector<THeightStepParams>& steps) {
  Table t;
  for (const THeightStepParams& s : steps) t.emplace_back(s.HeightTo, s.Step);
  return t;
}

// Writes the entry count and then one HeightTo and one Step key per index, so a later read takes
// exactly these entries even when an earlier case left more keys behind.
void Store(TOptions& o, const std::vector<THeightStepParams>& steps) {
  o.setint(kOptHDataCount, static_cast<int>(steps.size()));
  for (std::size_t i = 0; i < steps.size(); ++i) {
    o.setflo(kOptHDataHeightTo + std::to_string(i), steps[i].HeightTo);
    o.setflo(kOptHDataStep + std::to_string(i), steps[i].Step);
  }
}

}  // namespace

// Each case shows one read rule: nothing stored gives the default table, and steps below 5 m
// become 5 m.
TEST(HeightSteps, ReadWithTheTableRules) {
  TempStationRoot root;
  TOptions options("meteo");
  THdataParamsRecords params;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<THeightStepParams> stored;
    std::vector<THeightStepParams> read;
  } cases[] = {
      {"nothing stored", {}, {{4000, 10}, {40000, 100}}},
      {"kept as stored", {{2000, 20}, {30000, 200}}, {{2000, 20}, {30000, 200}}},
      {"small steps become 5 m", {{1000, 1}, {5000, -10}}, {{1000, 5}, {5000, 5}}},
      {"upper heights raised",
       {{4000, 50}, {3000, 100}, {100, 10}},
       {{4000, 50}, {4050, 100}, {4150, 10}}},
      {"unreadable numbers", {{nan, nan}, {nan, 20}}, {{0, 5}, {5, 20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store(options, c.stored);
    ReloadHSelectionParams(params, &options);
    EXPECT_EQ(AsPairs(params.GetSteps()), AsPairs(c.read));
  }
  // Without options the defaults are read.
  ReloadHSelectionParams(params, nullptr);
  EXPECT_EQ(AsPairs(params.GetSteps()), AsPairs(DefaultHeightSteps()));
}

TEST(HeightSteps, WrittenBackAndReadAgain) {
  TempStationRoot root;
  const std::vector<THeightStepParams> table = {{1500, 5}, {8000, 50}, {35000, 250}};
  {
    TOptions options("meteo");
    THdataParamsRecords params;
    params.SetSteps(table);
    ResaveHSelectionParams(params, &options);
    ResaveHSelectionParams(params, nullptr);  // nothing to write to: no effect
    // Written under the temporary station root, so the new options object below reads the same
    // values.
    ASSERT_TRUE(options.Resaveoptions());
  }
  TOptions reloaded("meteo");
  EXPECT_EQ(reloaded.Getinteger(kOptHDataCount, 0), 3);
  // Indexes count from zero: entry 2 is the third height, 35000, and step 1 is the second step,
  // 50.
  EXPECT_EQ(reloaded.getflo("HData.HHT2"), 35000);
  EXPECT_EQ(reloaded.getflo("HData.HS1"), 50);
  THdataParamsRecords params;
  ReloadHSelectionParams(params, &reloaded);
  EXPECT_EQ(AsPairs(params.GetSteps()), AsPairs(table));
}

TEST(HeightSteps, DamagedCountIsCut) {
  TempStationRoot root;
  TOptions options("meteo");
  // A count far over the limit is cut to the largest table allowed.
  options.setint(kOptHDataCount, 2'000'000'000);
  THdataParamsRecords params;
  ReloadHSelectionParams(params, &options);
  EXPECT_EQ(params.HSelectCount(), kMaxHeightStepEntries);
  // A negative count falls back to the default table.
  options.setint(kOptHDataCount, -4);
  ReloadHSelectionParams(params, &options);
  EXPECT_EQ(AsPairs(params.GetSteps()), AsPairs(DefaultHeightSteps()));
}
