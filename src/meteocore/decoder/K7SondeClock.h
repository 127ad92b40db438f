// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The time line of a flight's decoded packets. A packet carries the sonde's
// own time of day (SpecTime, from its navigation receiver) and its position
// in the sample stream (Ticks). Their difference stays the same while both
// run on, so the last records of the flight give a reference that shows when
// a packet's time is off:
//  - a sonde day that starts again at midnight is carried on past 86 400 s;
//  - a time off the reference by more than 4 s is either a step of the
//    sonde's clock (taken out again: the clock's later seconds are moved by
//    the same whole number of seconds, so they keep their one-second spacing)
//    or a stretch of input that never reached the decoder (the stream
//    position lags behind the sonde: its time is right). The sonde's motion
//    tells the two apart: the distance it travelled fits only one of the two
//    elapsed times. Where the motion cannot tell, the time is corrected.
// Not thread-safe: the decoder's thread uses it.

#include "core/DateTimeValue.h"
#include "decoder/DecoderLink.h"
#include "flight/UniPacket.h"

// What the check did to one packet.
struct TK7TimeCheck {
  bool replaced = false;   // the packet's time differs from the sonde's own
  bool clockStep = false;  // a step of the sonde's clock was taken out here
  bool inputGap = false;   // the step was missing input: the sonde's time stands
  bool dayChange = false;  // the sonde's day was carried on past midnight
};

class TK7SondeClock {
 public:
  // Estimates further than this from the reference are a step (seconds).
  static constexpr double kStepLimit = 4.0;
  // Records whose estimates differ by more than this give no reference.
  static constexpr double kReferenceSpread = 2.0;
  // The two elapsed times must put the sonde this far apart (metres) before
  // its motion decides between them.
  static constexpr double kMotionSeparation = 20.0;

  // Sets DeltaTimeOrig (the sonde's own estimate SpecTime - Ticks / 48 000),
  // then SpecTime, Time[0..2] and DeltaTimeAtTicks on the flight's time line.
  TK7TimeCheck Apply(zpUniPacket& puni, const TDecoderTimeReference& ref);

  // Whole seconds added to the sonde's clock at the moment.
  double Offset() const { return offset_; }
  // A new flight starts on the sonde's own clock.
  void Reset() { offset_ = 0; }

 private:
  double offset_ = 0;
};

// Sets Time[0..2] from seconds of the day (taken into one day).
void K7SetTimeOfDay(zpUniPacket& puni, double specTime);
