// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The station's engine objects for one zmeteo run, created and freed the
// way the station program does, with the settings of a batch decode: no
// pause between decoder rounds, automatic launch detection armed. The
// options are not saved back.

#include <optional>
#include <vector>

class TZmeteoEngine {
 public:
  // The station folder must be set. sonde: 1 u-blox, 2 Navis.
  explicit TZmeteoEngine(int sonde);
  ~TZmeteoEngine();
  TZmeteoEngine(const TZmeteoEngine&) = delete;
  TZmeteoEngine& operator=(const TZmeteoEngine&) = delete;

  // Overrides of the station position (ECEF X, Y, Z), the probe
  // coefficients (A, B, C) and the ground pressure (hPa).
  void ApplyStation(const std::optional<std::vector<double>>& ecef,
                    const std::optional<std::vector<double>>& probe,
                    std::optional<double> groundPressure);
};
