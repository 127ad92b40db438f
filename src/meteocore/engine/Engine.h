// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The engine objects of the station program, created in their fixed order
// and freed in theirs. Shared by the station program and the headless
// command line, so both run the very same classes. Qt-free.

#include <optional>

#include "flight/UniPacket.h"

// The sonde type the decoder starts with: "-decoderK7-Neo" (1), else
// "-decoderK7-Navis" (2), else the option "decoder" (0, 1 or 2; anything
// else counts as 2, the Navis sonde).
TSondeType SelectedSondeType();

// Creates the engine objects (Options must exist): working logger with
// telemetry recording, wind limiter, geoid corrector, smoothing library,
// data collector, flight archive (which files every completed flight),
// hardware controller, decoder; binds the controller's telemetry to the
// decoder. Main thread, once.
void InitMeteoEngine();

// Raw samples without a date are decoded (not a live reception): the
// flight's times are the packets' sonde times (UTC) on utcDay, days since
// 1899-12-30 at its midnight; none returns to the station's clock. After
// InitMeteoEngine.
void SetRawSamplesDay(std::optional<double> utcDay);

// A stop of the program while the sonde is in the air keeps the flight: when
// the collector is rising or falling, the flight is completed now, which
// files it in the archive, as the operator's "Yes" to the close question of
// the window does. Returns true when a flight was completed (and logs it).
// After InitMeteoEngine; not while the collector's owner frees it.
bool CompleteFlightInProgress();

// Removes what saves cut short (a power loss, a kill) left in the station's
// folders: zmetsysdata/, the recording folder and the archive. Logs each
// file and returns how many were removed. After InitMeteoEngine.
int RemoveInterruptedSavesOfStation();

// Completed flights the archive could not file since InitMeteoEngine (the
// reason is in the error log). Any thread.
int ArchiveFilingFailures();

// Frees what InitMeteoEngine created, decoder first and working logger last;
// each free is guarded and an exception is logged with its prefix. Does not
// touch the options.
void FinalizeEngineObjects();
