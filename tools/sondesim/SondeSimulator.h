// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sonde simulator: a synthetic flight sent as K7 frames back to back at
// 2 400 bit/s through the channel model, with the truth of what was sent.
// The sonde repeats the reading of each second in every frame that starts
// within that second (about four u-blox or five Navis frames).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "flight/UniPacket.h"
#include "sondesim/SondeChannel.h"
#include "sondesim/SondeFlight.h"
#include "sondesim/SondeFrameBuilder.h"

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

// Limits of the transmission (seconds; six hours, longer than any
// sounding) and of the sample clock's relative error (exclusive).
inline constexpr double kSimMaxSeconds = 6 * 3600;
inline constexpr double kSimMaxDrift = 0.1;
// Limits of the flight, metres and m/s (the messages of CheckSondeSimParams
// name them).
inline constexpr double kSimMinStationHeight = -500;
inline constexpr double kSimMaxStationHeight = 9000;
inline constexpr double kSimMaxAscentRate = 50;
inline constexpr double kSimMaxBurstHeight = 60000;

// Checks the parameters; returns an empty text when they can be used, else
// what is wrong, in one line that names the allowed range.
std::string CheckSondeSimParams(const TSondeSimParams& params);

// The frames of the simulated flight in the order sent, built one at a time
// as the modulator asks for bits, with the truth rows of the seconds they
// report. Not thread-safe.
class TSondeFrameSequence : public TSondeBitSource {
 public:
  explicit TSondeFrameSequence(const TSondeSimParams& params);
  int FrameCount() const { return frameCount_; }
  // Appends the next frame's bits as sent (bit flips applied) in the order
  // sent; false after the last frame.
  bool MoreBits(std::vector<std::uint8_t>& bits) override;
  // Moves the truth rows whose frames have all been built to the end of
  // rows. With all set, the frames not built yet are built first (their
  // bits dropped), so that every remaining row is given.
  void TakeTruth(std::vector<TSondeTruthRow>& rows, bool all);

 private:
  void BuildFrame();
  TSondeSimParams p_;
  TSondeFlight flight_;
  int frameLen_;
  double frameSeconds_;
  int frameCount_;
  int next_ = 0;  // index of the next frame to build
  int frameSecond_ = -1;
  std::vector<std::uint8_t> frame_;  // the current second's frame before bit flips
  std::vector<std::uint8_t> sent_;   // the last built frame as sent
  // Rows not yet taken; only the last can still be getting copies.
  std::vector<TSondeTruthRow> rows_;
};

// The whole simulation as a stream: blocks of samples in order, and the
// truth rows as their seconds are complete. The output does not depend on
// the block sizes asked for; memory stays small whatever the duration.
// Not thread-safe.
class TSondeSimStream {
 public:
  // The parameters must pass CheckSondeSimParams.
  explicit TSondeSimStream(const TSondeSimParams& params);
  TSondeSimStream(const TSondeSimStream&) = delete;
  TSondeSimStream& operator=(const TSondeSimStream&) = delete;

  std::int64_t TotalSamples() const { return modulator_.TotalSamples(); }
  std::int64_t Position() const { return modulator_.Position(); }
  bool AtEnd() const { return Position() >= TotalSamples(); }
  int Frames() const { return frames_.FrameCount(); }
  // Writes the next samples into out (as many as fit and remain) and
  // appends the truth rows completed meanwhile to truth; with the last
  // samples every remaining row is given. Returns the samples written, 0
  // at the end of the stream.
  std::size_t Next(std::span<std::int8_t> out, std::vector<TSondeTruthRow>& truth);

 private:
  TSondeFrameSequence frames_;
  TSondeModulator modulator_;
};

// Runs the whole simulation into memory (a few seconds' worth is what tests
// want; long runs go through TSondeSimStream). The parameters must pass
// CheckSondeSimParams.
TSondeSimResult SimulateSonde(const TSondeSimParams& params);
