// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/StationDataSources.h"

#include "HardwareLayerCore/HardwareCtrlBase.h"
#include "sourceLocalNordakHardwareV1/Nordak1HardWare.h"

void RegisterStationDataSources() {
  ClearDataSourceClasses();
  // The receiver hardware on this computer: the default source.
  RegisterDataSourceClass<THWCtrlNordak1HardWare>();
  // TODO(remote-source): the remote receiver station registers second.
}
