// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The life of the station program: RunApplication (lock, options, engine,
// main form, message loop, shutdown), InitMeteoEngine and FinalizeMeteoEngine.

#include <QObject>
#include <functional>
#include <string>

#include "app/MainFormHooks.h"

// Exit code of a probe instance ("-ELEVATORRIGHTS", "-REGEXT"). The system
// keeps only its low 8 bits (777 & 0xFF = 9) as the process exit status.
inline constexpr int kProbeExitCode = 777;

// Exit status of a command line the program cannot use.
inline constexpr int kUsageExitCode = 2;

// Runs the program until its main form closes or a stop signal arrives.
// The QCoreApplication (or QApplication) must exist. hooks: the main form,
// or nullptr for a program without one (no window, no error boxes); it must
// outlive the application object. A non-empty
// stationFolderProblem (the station folder cannot be used) ends the start
// after the probes with that reason. Returns the exit code: 0, or 1 when
// the station folder or its lock could not be taken, when a file asked for
// was not opened, when a replay with "-exitonend" gave no saved flight, or
// when a flight kept at a stop could not be saved.
int RunApplication(TMainFormHooks* hooks, const std::string& stationFolderProblem = {});

// Shows every error line that Error.log cannot take in the form's error box
// (caption "Error"), on the application's thread, whichever thread failed.
// Without a main form (hooks null) or application the default, stderr, is
// restored.
void InstallErrorLogFallbackBox(TMainFormHooks* hooks);

// Frees the main form, saves the options and frees the engine objects.
void FinalizeMeteoEngine(QObject* mainForm);

// Starts a copy of this program with the single parameter paramstr and
// reports whether that start succeeded. For "-ELEVATORRIGHTS" nothing is
// started: the answer is whether this process may write its station folder.
bool CheckCanElevationRights(const std::string& paramstr);

// The program entry shared by the executables: steps before and after
// RunApplication (thread name, "-circuit_test" delay, exception guard,
// closing log lines). makeApp creates the application object.
int ZaldekMeteoMain(int argc, char** argv, const std::function<void()>& makeApp,
                    TMainFormHooks* hooks);
