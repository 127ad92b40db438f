// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The station folder a zmeteo run works in: the one given with --root, or a
// private temporary folder removed at the end, or by a stop signal, or by
// the next run when this one was killed (ZmeteoTempFolder.h). The geoid grid comes from
// the station folder's zmetsysdata/ or, when the station has none, from the
// programs' data folder (StationPaths.h), so any station folder works.

#include <filesystem>
#include <memory>
#include <string>

class TWGS84EGMCorrector;

class TZmeteoStation {
 public:
  // root empty: a fresh temporary folder (create it in the main thread
  // before the engine's threads start: it sets up the stop signals).
  explicit TZmeteoStation(const std::string& root);
  ~TZmeteoStation();
  TZmeteoStation(const TZmeteoStation&) = delete;
  TZmeteoStation& operator=(const TZmeteoStation&) = delete;

  const std::filesystem::path& Root() const { return root_; }

 private:
  std::filesystem::path root_;
  bool temporary_ = false;
};

// Prints the geoid model's warning on stderr when it found no grid (heights
// above sea level are then ellipsoidal heights). Once per run: call it after
// the model was created.
void ReportMissingGeoidGrid(const TWGS84EGMCorrector* geoid);

// The geoid model for a command that reads flights without the engine
// (info, export): the global `wgscorrector` for the object's lifetime, so
// that a flight's station gets its height above sea level when read.
class TZmeteoGeoid {
 public:
  TZmeteoGeoid();
  ~TZmeteoGeoid();
  TZmeteoGeoid(const TZmeteoGeoid&) = delete;
  TZmeteoGeoid& operator=(const TZmeteoGeoid&) = delete;

 private:
  std::unique_ptr<TWGS84EGMCorrector> geoid_;
  TWGS84EGMCorrector* previous_;
};
