// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The decoder's collector link over the station program's data collector
// and geoid corrector. The program creates one beside the decoder and also
// installs the decoder's ResetShownFrameCounter as the collector's
// shown-frame reset (TMeteoDataCollector::SetShownFrameReset).

#include "decoder/DecoderLink.h"

class TMeteoDataCollector;
class TWGS84EGMCorrector;

class TCollectorDecoderLink final : public TDecoderCollectorLink {
 public:
  // Both must outlive the link; geoid may be null (geoid height 0).
  explicit TCollectorDecoderLink(TMeteoDataCollector& collector,
                                 TWGS84EGMCorrector* geoid = nullptr);

  TProbeCoefficients ProbeCoefficients() override;
  TDecoderTimeReference FlightTimeReference() override;
  void RecalcNaviInfoSingle(zpUniPacket& puni) override;
  double GeoidHeight(double latitude, double longitude) override;
  bool LogicFilterForNewIsOk(const zpUniPacket& puni) override;
  void CollectDataPuni(const zpUniPacket& puni, bool isNavigationProbe) override;
  zpUniPacket GetLastForGui() override;
  void SetLastForGui(const zpUniPacket& puni) override;
  bool TelemetryLossArmed(std::int32_t& teleLostSeconds) override;
  void CompleteOnTelemetryLoss() override;
  bool IsCollecting() override;
  void ClearData() override;

 private:
  TMeteoDataCollector& collector_;
  TWGS84EGMCorrector* geoid_;
};
