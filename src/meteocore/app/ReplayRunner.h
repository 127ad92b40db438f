// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "-replay FILE": plays a telemetry recording into the running station as
// the settings page would, arms the launch detection, logs the progress,
// completes the flight when the recording has been played and saves it
// beside the recording (FILE with the extension ".zmdf"). With
// "-exitonend" the program then closes.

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

 private:
  void Poll();
  void Finish();
  std::string file_;
  std::string flightFile_;
  double speed_;
  bool exitOnEnd_;
  std::function<void()> closeProgram_;
  QTimer timer_;
  int lastLoggedPosition_ = -1;
  int ticks_ = 0;
};

// The value of "-replayspeed": a number of 0 or more with the point or a
// comma; anything else gives 1 (real time).
double ParseReplaySpeed(const std::string& text);
