// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A collector stand-in for decoder tests: keeps every packet handed over,
// answers the time estimates from them and records what the display got.

#include <cstring>
#include <vector>

#include "decoder/DecoderLink.h"
#include "decoder/K7DecoderCore.h"
#include "decoder/SampleQueue.h"

class TFakeCollector : public TDecoderCollectorLink {
 public:
  TProbeCoefficients probe{0.0775, 3450, 0.5};
  bool filterAccepts = true;
  bool lossArmed = false;
  std::int32_t teleLostSeconds = 0;
  int completions = 0;
  std::vector<zpUniPacket> collected;
  std::vector<zpUniPacket> shown;
  zpUniPacket lastForGui{};
  TK7DecoderCore* core = nullptr;  // told when a packet is taken

  TProbeCoefficients ProbeCoefficients() override { return probe; }
  TDecoderTimeReference FlightTimeReference() override {
    TDecoderTimeReference ref;
    const int n = static_cast<int>(collected.size());
    ref.records = n;
    if (n >= 3) {
      for (int i = 0; i < 3; ++i) ref.deltaTimes[i] = collected[n - 3 + i].DeltaTimeAtTicks;
    }
    if (n > 0) {
      ref.lastSpecTime = collected.back().SRC.SpecTime;
      ref.earlierSpecTime = collected[n > 10 ? n - 11 : 0].SRC.SpecTime;
      // The decoder's own positions: this stand-in does no navigation.
      const zpUniPacket& last = collected.back();
      const zpUniPacket& earlier = collected[n > 10 ? n - 11 : 0];
      const double l[3] = {last.filtECEF_X_m, last.filtECEF_Y_m, last.filtECEF_Z_m};
      const double e[3] = {earlier.filtECEF_X_m, earlier.filtECEF_Y_m, earlier.filtECEF_Z_m};
      for (int i = 0; i < 3; ++i) {
        ref.lastEcef[i] = l[i];
        ref.earlierEcef[i] = e[i];
      }
    }
    return ref;
  }
  void RecalcNaviInfoSingle(zpUniPacket&) override {}
  double GeoidHeight(double, double) override { return 0; }
  bool LogicFilterForNewIsOk(const zpUniPacket&) override { return filterAccepts; }
  void CollectDataPuni(const zpUniPacket& puni, bool) override {
    collected.push_back(puni);
    lastForGui = puni;
    if (core != nullptr) core->ResetShownFrameCounter();
  }
  zpUniPacket GetLastForGui() override { return lastForGui; }
  void SetLastForGui(const zpUniPacket& puni) override {
    lastForGui = puni;
    shown.push_back(puni);
  }
  bool TelemetryLossArmed(std::int32_t& seconds) override {
    seconds = teleLostSeconds;
    return lossArmed;
  }
  void CompleteOnTelemetryLoss() override {
    ++completions;
    lossArmed = false;
  }
  bool collecting = false;
  int clears = 0;
  bool IsCollecting() override { return collecting; }
  void ClearData() override {
    ++clears;
    collected.clear();
  }
};

// Feeds samples in blocks the size the sound card delivers, letting the
// core work after each block as the decoder thread does. Returns the
// highest StackedPckts seen.
inline int FeedInBlocks(TK7DecoderCore& core, const std::vector<std::int8_t>& samples,
                        std::size_t block = 4800) {
  TVectorSampleQueue queue;
  int maxStacked = 0;
  for (std::size_t at = 0; at < samples.size(); at += block) {
    const std::size_t n = std::min(block, samples.size() - at);
    queue.Append(std::span<const std::int8_t>(samples.data() + at, n));
    core.ProcessAvailable(queue);
    maxStacked = std::max(maxStacked, core.StackedPckts());
  }
  return maxStacked;
}
