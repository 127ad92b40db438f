// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A plain reference of the K7 sonde decoding rules, kept beside the
// benchmarks to measure the station's decoder against: the sync search by
// correlation over every second sample, the majority slicer, the check
// values, the frame history with acquisition and tracking, the weighted bit
// vote over the copies of a frame, the field decoding and the sonde-time
// check against the last decoded packets. It is written straight from the
// rules, one step after the other, with no speed tricks and no shared code
// with the station's decoder, and it is never linked into a program of the
// station. There is no collector behind it: a packet counts as handed over
// when the rules would pass it to collection (a position and a plausible
// temperature); the collector's own plausibility filter is left out.
//
// Not thread-safe. Deterministic: the same samples in the same blocks give
// the same packets.

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "flight/UniPacket.h"

// Temperature sensor coefficients of the probe (all non-zero to compute).
struct TK7RefProbe {
  double A = 0;
  double B = 0;
  double C = 0;
};

// One decoded packet.
struct TK7RefPacket {
  std::int64_t ticks = 0;  // stream position of the frame just received, samples
  bool crcValid = false;   // that frame's own check value was right
  double quality = 0;      // of the vote, percent
  // Sonde time after the time check (hour, minute, second of the sonde's day).
  int hour = 0;
  int minute = 0;
  int second = 0;
  int subSecond = 0;  // msec60 (u-blox) or hundredths (Navis) as sent
  double specTime = 0;
  double deltaTimeAtTicks = 0;
  bool timeReplaced = false;  // the sonde time was replaced by the stream time
  bool timeValid = false;
  int satCount = 0;
  int satCountGL = 0;
  double ecef[3] = {0, 0, 0};      // metres, 0 without a position
  double velocity[3] = {0, 0, 0};  // m/s
  float tempR = 0;                 // kOhm, as sent
  std::uint16_t uout = 0;          // as sent
  double temperature = 0;          // °C, 0 without probe coefficients
  double humidity = 0;             // %
  bool handedOver = false;         // would go to collection
};

// What the reference did, for the sweep's report.
struct TK7RefCounters {
  std::uint64_t framesSliced = 0;
  std::uint64_t framesValid = 0;
  std::uint64_t acquisitionResets = 0;
  std::uint64_t groupsVoted = 0;
  std::uint64_t groupsRejected = 0;  // quality too low or wrong check value
  std::uint64_t repeats = 0;         // voted frame equal to the last decoded one
  std::uint64_t packetsDecoded = 0;
  std::uint64_t timeReplacements = 0;
};

class TK7ReferenceDecoder {
 public:
  // sondeType 1 (u-blox, 74-byte frames) or 2 (Navis, 58-byte frames).
  TK7ReferenceDecoder(TSondeType sondeType, TK7RefProbe probe);

  // Queues one block of signed 8-bit samples (48 000 per second) and then
  // works like the decoder's thread woken by it: search steps while more
  // than 1024 samples wait, until a step takes no frame.
  void Receive(std::span<const std::int8_t> block);
  // The input has ended: the thread would sleep until the next block, so
  // search what is left while steps still make progress.
  void EndOfInput();

  // The rules take position and velocity from the voted frame and every
  // other field from the frame just received. With this on, every field
  // comes from the voted frame (a variant for comparison, not the rules).
  void SetFieldsFromVotedFrame(bool on) { fieldsFromVoted_ = on; }

  const std::vector<TK7RefPacket>& Packets() const { return packets_; }
  const TK7RefCounters& Counters() const { return counters_; }
  double FrameTicks() const { return frameTicks_; }
  int StackedPckts() const { return stackedPckts_; }

  // The two check values, exposed for their tests.
  static std::uint16_t SumCheck(const std::uint8_t* data, std::size_t len);
  static std::uint16_t ModbusCheck(const std::uint8_t* data, std::size_t len);

 private:
  struct TStackedFrame {
    std::int64_t ticks = 0;
    bool crcValid = false;
    std::vector<std::uint8_t> bytes;  // L bytes
  };

  // One search step over the first window of the queue; true when a frame
  // was taken out of the queue.
  bool ProcessNextPart();
  int FindSync(const std::int8_t* window, int searchLimit) const;
  std::vector<std::uint8_t> SliceFrame(const std::int8_t* samples) const;
  bool FrameCheckOk(const std::vector<std::uint8_t>& frame) const;
  void PacketStack(std::int64_t ticks, bool crcValid, const std::vector<std::uint8_t>& frame);
  void Decode(const std::vector<std::uint8_t>& voted, const std::vector<std::uint8_t>& received,
              std::int64_t ticks, bool crcValid, double quality);
  void CorrectTime(TK7RefPacket& p);

  std::size_t Queued() const { return queue_.size() - head_; }
  void Consume(std::size_t n);

  TSondeType sondeType_;
  int frameLength_;
  TK7RefProbe probe_;
  double frameTicks_ = 20.0;
  int frameMargin_ = 0;
  bool fieldsFromVoted_ = false;

  std::vector<std::int8_t> queue_;
  std::size_t head_ = 0;
  std::int64_t consumedTotal_ = 0;

  std::deque<TStackedFrame> stack_;  // newest first
  int stackedPckts_ = 0;
  std::int64_t lastTicks_ = 0;
  std::vector<std::uint8_t> lastDecoded_;  // frame bytes of the last decoded packet

  std::vector<TK7RefPacket> packets_;
  std::vector<double> recordDeltas_;  // deltaTimeAtTicks of the handed-over packets
  TK7RefCounters counters_;
};
