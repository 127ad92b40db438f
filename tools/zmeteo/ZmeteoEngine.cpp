// SPDX-License-Identifier: GPL-3.0-or-later
#include "zmeteo/ZmeteoEngine.h"

#include <chrono>

#include "core/CommandLine.h"
#include "core/GlobalVars.h"
#include "core/Options.h"
#include "core/StationPaths.h"
#include "core/WorkingLog.h"
#include "decoder/DataDecoderLinein.h"
#include "engine/Engine.h"
#include "flight/DataCollector.h"
#include "flight/GeoidCorrector.h"

TZmeteoEngine::TZmeteoEngine(int sonde) {
  // The engine reads its switches from the command line; zmeteo's own
  // options are none of them.
  SetCommandLine({"zmeteo"});
  SetCurrentThreadName("Main thread");
  EnsureSysDataDir();
  isNotGui = true;
  LogMsg(">>>");
  LogMsg("zmeteo decode starting...");
  initializeOptions();
  Options->setint("decoder", sonde);
  InitMeteoEngine();
  // A file is decoded as fast as the machine allows, and the same way on
  // every run.
  ActiveDecode->SetRoundPause(std::chrono::milliseconds(0));
  ActiveDecode->SetBatchMode(true);
  if (wgscorrector != nullptr) wgscorrector->SetReadInCallingThread(true);
  DataCollector->SetStartRequired(true);
}

TZmeteoEngine::~TZmeteoEngine() {
  FinalizeEngineObjects();
  finalizeOptions();
  LogMsg("zmeteo decode done.");
}

void TZmeteoEngine::ApplyStation(const std::optional<std::vector<double>>& ecef,
                                 const std::optional<std::vector<double>>& probe,
                                 std::optional<double> groundPressure) {
  if (ecef) DataCollector->SetStationCoordinatesECEF((*ecef)[0], (*ecef)[1], (*ecef)[2]);
  if (probe) {
    TProbeParams p = DataCollector->GetProbe();
    p.A = (*probe)[0];
    p.B = (*probe)[1];
    p.C = (*probe)[2];
    DataCollector->FSetProbe(p);
  }
  if (groundPressure) DataCollector->SetOnEarthPressure(*groundPressure);
}
