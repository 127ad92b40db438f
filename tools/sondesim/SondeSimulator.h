// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sonde simulator: a synthetic flight sent as K7 frames back to back at
// 2 400 bit/s through the channel model, with the truth of what was sent.
// The sonde repeats the reading of each second in every frame that starts
// within that second (about four u-blox or five Navis frames).

#include <cstdint>
#include <string>
#include <vector>

#include "SondeChannel.h"
#include "SondeFlight.h"
#include "SondeFrameBuilder.h"
#include "UniPacket.h"

// From flight second `from` on, the sonde's clock reports `offset` seconds
// more than the true time (a later entry replaces an earlier one).
struct TSondeClockOffset {
  int from;
  double offset;
};

// Inverts one bit of one transmitted frame (frame index from 0, bit index
// in the order sent).
struct TSondeBitFlip {
  int frame;
  int bit;
};

struct TSondeSimParams {
  TSondeType sondeType = ddtTZKK7_Neo;
  double seconds = 30;                          // transmission time
  double leadSeconds = 0.5;                     // no carrier before the first frame
  double tailSeconds = 0.5;                     // no carrier after the last frame
  double startTimeOfDay = 11 * 3600 + 30 * 60;  // sonde time of the first frame, seconds
  TSondeFlightParams flight;
  TSimProbe probe;
  TSondeChannelParams channel;
  std::vector<TSondeClockOffset> clockOffsets;
  std::vector<TSondeBitFlip> bitFlips;
};

// One transmitted second.
struct TSondeTruthRow {
  int second = 0;                // flight second
  double sondeTime = 0;          // true time, seconds of the day
  double reportedTime = 0;       // time in the frames (with the clock offset)
  std::int64_t firstSample = 0;  // stream sample where its first frame starts
  int frames = 0;                // copies sent
  std::int32_t ecefCm[3] = {0, 0, 0};
  std::int32_t velocityCms[3] = {0, 0, 0};
  double latitude = 0;
  double longitude = 0;
  double height = 0;
  double temperature = 0;  // °C, before the sensor
  double humidity = 0;     // %
  float tempR = 0;         // as sent
  std::uint16_t uout = 0;  // as sent
};

struct TSondeSimResult {
  std::vector<std::int8_t> samples;
  std::vector<TSondeTruthRow> truth;
  int frames = 0;
};

// Checks the parameters; returns an empty text when they can be used, else
// what is wrong.
std::string CheckSondeSimParams(const TSondeSimParams& params);

// Runs the simulation. The parameters must pass CheckSondeSimParams.
TSondeSimResult SimulateSonde(const TSondeSimParams& params);
