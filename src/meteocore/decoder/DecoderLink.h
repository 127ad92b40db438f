// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the decoder needs from the flight side: the probe coefficients, the
// recent time estimates of the flight record, navigation and geoid, the
// plausibility filter, the hand-over of a packet, the packet shown as current
// and the flight completion on telemetry loss. The program implements it
// over the data collector; tests implement it over a plain vector.
//
// The methods are called on the decoder's thread, except IsCollecting and
// ClearData, which the user interface's thread reaches through a change of
// sonde type. An implementation takes the collector's own locks inside each
// call.

#include <cstdint>

#include "flight/UniPacket.h"

// What the decoder reads of the flight record to check a packet's sonde
// time: the time estimates of the last records and where the sonde was.
struct TDecoderTimeReference {
  int records = 0;            // records in the flight
  double deltaTimes[3] = {};  // DeltaTimeAtTicks of the last three, oldest first
  double lastSpecTime = 0;    // SpecTime of the last record
  double lastEcef[3] = {};    // its smoothed position, metres (0 = none)
  // A record about ten seconds before the last one (the first record when
  // the flight is shorter), for the sonde's recent velocity.
  double earlierSpecTime = 0;
  double earlierEcef[3] = {};
};

// Temperature sensor coefficients of the probe in use. A coefficient of 0
// means "not entered".
struct TProbeCoefficients {
  double A = 0;
  double B = 0;
  double C = 0;
  bool Entered() const { return A != 0 && B != 0 && C != 0; }
};

class TDecoderCollectorLink {
 public:
  virtual ~TDecoderCollectorLink() = default;

  virtual TProbeCoefficients ProbeCoefficients() = 0;
  // The flight record's time reference, read under the record lock. Fields
  // beyond what the record count provides stay zero.
  virtual TDecoderTimeReference FlightTimeReference() = 0;
  // Latitude, longitude, heights and station-relative values of one packet
  // from its smoothed position.
  virtual void RecalcNaviInfoSingle(zpUniPacket& puni) = 0;
  // Geoid height above the ellipsoid at the place, metres; 0 when unknown.
  virtual double GeoidHeight(double latitude, double longitude) = 0;
  // The collector's plausibility filter for a new packet.
  virtual bool LogicFilterForNewIsOk(const zpUniPacket& puni) = 0;
  // Hands a decoded packet over for collection. The collector calls
  // TK7DecoderCore::ResetShownFrameCounter when it takes the packet.
  virtual void CollectDataPuni(const zpUniPacket& puni, bool isNavigationProbe) = 0;
  virtual zpUniPacket GetLastForGui() = 0;
  virtual void SetLastForGui(const zpUniPacket& puni) = 0;
  // True when the flight is falling and is to be completed on telemetry
  // loss; teleLostSeconds receives the allowed silence.
  virtual bool TelemetryLossArmed(std::int32_t& teleLostSeconds) = 0;
  // Moves the flight to the completed state.
  virtual void CompleteOnTelemetryLoss() = 0;
  // True while the flight is rising or falling: the sonde type stays.
  virtual bool IsCollecting() = 0;
  // Empties the flight record (a new sonde type starts a new flight).
  virtual void ClearData() = 0;
};
