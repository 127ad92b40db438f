// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "-replay FILE": plays a telemetry recording into the running station as
// the settings page would, arms the launch detection, logs the progress,
// completes the flight when the recording has been played and saves it
// beside the recording (FILE with the extension ".zmdf"). With
// "-exitonend" the program then closes.
//
// Whatever keeps the replay from giving a saved flight (no launch, a flight
// that cannot be saved, a sonde type that cannot decode the recording) is
// logged and told on stderr in one line, and Failed() says so.

#include <QObject>
#include <QTimer>
#include <functional>
#include <string>

class TReplayRunner : public QObject {
  Q_OBJECT
 public:
  // speed: 1 = real time, 0 = as fast as the decoder takes it.
  TReplayRunner(std::string file, double speed, bool exitOnEnd, std::function<void()> closeProgram,
                QObject* parent = nullptr);

  // Starts the replay; false (and logged) when the file cannot be replayed.
  bool Start();
  const std::string& FlightFile() const { return flightFile_; }

  // The program stops before the recording has been played: no more records
  // are handed on, and a flight in the air is completed, filed and saved
  // beside the recording, as at the end of the recording. False when that
  // flight could not be saved or filed (told on stderr).
  bool StopForShutdown();

  // The replay met a problem (told on stderr when it happened).
  bool Failed() const { return failed_; }

 private:
  void Poll();
  void Finish();
  // Saves the collector's flight beside the recording.
  void SaveFlight();
  // Stops handing on records; Poll and Finish do nothing afterwards.
  void StopReplay();
  void Fail(const std::string& reason);

  std::string file_;
  std::string flightFile_;
  double speed_;
  bool exitOnEnd_;
  std::function<void()> closeProgram_;
  QTimer timer_;
  int lastLoggedPosition_ = -1;
  int ticks_ = 0;
  int filingFailuresAtStart_ = 0;
  bool done_ = false;
  bool failed_ = false;
};
