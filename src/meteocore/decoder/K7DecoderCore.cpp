// SPDX-License-Identifier: GPL-3.0-or-later
#include "decoder/K7DecoderCore.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "core/DateTimeValue.h"
#include "core/WorkingLog.h"
#include "decoder/K7BitSlicer.h"
#include "decoder/K7FrameDecoder.h"

namespace {

// Bit-rate tracking accepts a measured bit period this close to the current
// one and to the nominal 20 samples.
constexpr double kTrackToCurrent = 0.003;
constexpr double kTrackToNominal = 0.005;
// A frame joins the acquisition when it follows the newest stacked one by
// one frame length within this share.
constexpr double kAcquireDistance = 0.007;
// Frames stacked in acquisition before tracking starts, and stacked frames
// needed before copies are combined.
constexpr int kTrackingFrom = 3;
constexpr int kCombineAbove = 4;
// Copies of a frame lie within four frame lengths plus this many samples.
constexpr double kGroupSlack = 100;
// Combined frames of this quality (percent) or less are not decoded.
constexpr long kMinQuality = 30;
// After a good frame the queue moves to 30 samples before its end; after a
// bad one by 60 samples only, so that a sync pattern inside it is not lost.
constexpr int kGoodFrameKeep = 30;
constexpr int kBadFrameStep = 60;
// Days are counted as 100 000 s in the telemetry-loss check.
constexpr double kLossSecondsPerDay = 100000.0;
// Frames whose sensor temperature lies inside this range may be collected.
constexpr double kMinCollectTemp = -110;
constexpr double kMaxCollectTemp = 100;

}  // namespace

TK7DecoderCore::TK7DecoderCore(TSondeType sondeType, TClock clock)
    : clock_(clock ? std::move(clock) : TClock(&std::chrono::steady_clock::now)),
      sondetype_(sondeType),
      k7buf_(kWindowSamples),
      SavedPacketData(kSavedPacketDataSize) {
  std::memset(&lastpuni_, 0, sizeof lastpuni_);
  std::memset(&work_, 0, sizeof work_);
  LastStackedTime = clock_();
  SetSondeType(sondeType);
}

void TK7DecoderCore::SetSondeType(TSondeType sondeType) {
  sondetype_.store(sondeType);
  if (sondeType == ddtTZKK7_Neo || sondeType == ddtTZKK7_NV08C) {
    frameTicks_.store(kK7NominalTicks);
  }
  stack_.Clear();
  stackedPckts_.store(0);
  sondeClock_.Reset();
}

bool TK7DecoderCore::TakeSavedPacketData(std::vector<std::int8_t>& out) {
  std::lock_guard lock(savedMutex_);
  if (!savePacketFlag_.exchange(false)) return false;
  out.assign(SavedPacketData.begin(), SavedPacketData.begin() + SavedPacketDataLen);
  return true;
}

void TK7DecoderCore::CheckTelemetryLoss() {
  if (link_ == nullptr) return;
  std::int32_t allowed = 0;
  if (!link_->TelemetryLossArmed(allowed)) return;
  const double days =
      std::chrono::duration<double>(clock_() - LastStackedTime).count() / kSecondsPerDay;
  if (days * kLossSecondsPerDay > allowed) link_->CompleteOnTelemetryLoss();
}

TK7PartResult TK7DecoderCore::NordakProcessNextPart(TSampleQueue& queue) {
  const TSondeType type = sondetype_.load();
  const int frameLen = K7FrameLength(type);
  if (frameLen == 0) return TK7PartResult::NeedMoreData;
  const double ticks = frameTicks_.load();

  SetCurrentDebugString("NordakProcessNextPart: search");
  const int c = static_cast<int>(queue.Peek(k7buf_.data(), kWindowSamples));
  const int cs = c - kK7SyncTail;
  CheckTelemetryLoss();
  if (cs < 0) return TK7PartResult::NeedMoreData;
  if (c < kWindowSamples && batch_.load() && !inputEnded_.load()) {
    return TK7PartResult::NeedMoreData;
  }

  TDecoderCounterSet::Add(counters_.syncWindows);
  const TK7SyncSearchResult sync = K7FindSync(
      std::span<const std::int8_t>(k7buf_.data(), static_cast<std::size_t>(c)), cs, ticks);
  TDecoderCounterSet::Add(counters_.syncCandidates,
                          static_cast<std::uint64_t>(sync.candidatesMatched));
  if (!sync.found) {
    // The last samples stay: a sync pattern may start among them.
    const std::size_t skipped = queue.Consume(static_cast<std::size_t>(cs));
    TDecoderCounterSet::Add(counters_.samplesSkipped, skipped);
    return skipped > 0 ? TK7PartResult::NoSync : TK7PartResult::NeedMoreData;
  }

  const std::int64_t frameStart = queue.ConsumedTotal() + sync.offset;
  // The frame is sliced from two samples before its start.
  if (sync.offset > 2) queue.Consume(static_cast<std::size_t>(sync.offset - 2));
  const int need = K7FrameSamples(frameLen, ticks);
  if (queue.DataSize() < static_cast<std::size_t>(need)) return TK7PartResult::NeedMoreData;
  queue.Peek(k7buf_.data(), static_cast<std::size_t>(need));
  TDecoderCounterSet::Add(counters_.syncFound);

  if (savePacketData_.load()) {
    std::lock_guard lock(savedMutex_);
    std::memcpy(SavedPacketData.data(), k7buf_.data(), static_cast<std::size_t>(need));
    SavedPacketDataLen = need;
    savePacketFlag_.store(true);
  }

  SetCurrentDebugString("NordakProcessNextPart: slice");
  K7SliceBits(std::span<const std::int8_t>(k7buf_.data(), static_cast<std::size_t>(need)), frameLen,
              ticks, k7_frame_margin, frame_.data());
  TDecoderCounterSet::Add(counters_.framesSliced);
  const bool valid = K7FrameCheckOk(
      type, std::span<const std::uint8_t>(frame_.data(), static_cast<std::size_t>(frameLen)));

  // Consume before handing on, so that a failure further on never makes the
  // same frame come round again.
  if (valid) {
    const long frameSamples = std::lround(frameLen * 8 * ticks);
    queue.Consume(static_cast<std::size_t>(frameSamples - kGoodFrameKeep));
  } else {
    TDecoderCounterSet::Add(counters_.checkFailures);
    queue.Consume(kBadFrameStep);
  }
  NordakPacketStack(frameStart, valid, frame_.data());
  if (valid && onFrameRecognised_) onFrameRecognised_();
  return TK7PartResult::FrameTaken;
}

int TK7DecoderCore::ProcessAvailable(TSampleQueue& queue) {
  if (sondetype_.load() == ddtNetworkTCPIP) {
    queue.Clear();
    return 0;
  }
  int frames = 0;
  while (queue.DataSize() >= kMinQueued) {
    const TK7PartResult r = NordakProcessNextPart(queue);
    if (r == TK7PartResult::FrameTaken) {
      ++frames;
    } else if (r == TK7PartResult::NeedMoreData) {
      break;
    }
  }
  return frames;
}

void TK7DecoderCore::StackPacket(const zpUniPacket& puni) {
  stack_.StackPacket(puni);
  stackedPckts_.store(stack_.StackedPckts());
  LastStackedTime = clock_();
  TDecoderCounterSet::Add(counters_.framesStacked);
}

void TK7DecoderCore::NordakPacketStack(std::int64_t ticks, bool crcValid,
                                       const std::uint8_t* frame) {
  const TSondeType type = sondetype_.load();
  const int frameLen = K7FrameLength(type);
  if (frameLen == 0) return;
  SetCurrentDebugString("NordakPacketStack");

  zpUniPacket& p = work_;
  std::memset(&p, 0, sizeof p);
  p.SRC.Ticks = ticks;
  p.SRC.ValidCRC = crcValid;
  std::memcpy(p.zNordak, frame, static_cast<std::size_t>(frameLen));

  // Follow the sonde's bit period (the sound card's clock is not exact).
  const double bits = frameLen * 8.0;
  double ft = frameTicks_.load();
  const double measured = static_cast<double>(ticks - LastTicks) / bits;
  if (std::fabs(measured - ft) <= kTrackToCurrent * ft &&
      std::fabs(measured - kK7NominalTicks) <= kTrackToNominal * kK7NominalTicks) {
    ft = (3 * ft + measured) / 4;
    frameTicks_.store(ft);
  }
  LastTicks = ticks;
  const double frameSamples = bits * ft;

  if (stack_.StackedPckts() < kTrackingFrom) {
    bool joins = crcValid;
    if (joins && stack_.StackedPckts() > 0) {
      const double distance = static_cast<double>(ticks - stack_.At(0).SRC.Ticks);
      joins = std::fabs(distance - frameSamples) <= kAcquireDistance * frameSamples;
    }
    if (joins) {
      StackPacket(p);
    } else {
      if (stack_.StackedPckts() > 0) TDecoderCounterSet::Add(counters_.acquisitionResets);
      stack_.Clear();
      stackedPckts_.store(0);
    }
    return;
  }

  StackPacket(p);
  if (stack_.StackedPckts() <= kCombineAbove) return;
  const int group = stack_.GroupSize(4 * frameSamples + kGroupSlack);
  if (group < 2) return;

  long weightSum = 0;
  const double quality = stack_.Vote(group, frameLen, voted_.data(), &weightSum);
  // quality > 30 % in whole numbers: a vote worth exactly 30 % computes to a
  // hair above it in floating point and must not pass.
  const bool goodEnough =
      weightSum * 100 > (100 + kMinQuality) * static_cast<long>(group - 1) * 8 * frameLen;
  TDecoderCounterSet::Add(counters_.groupsVoted);
  std::memcpy(p.zNordak, voted_.data(), static_cast<std::size_t>(frameLen));
  const bool votedOk = K7FrameCheckOk(
      type, std::span<const std::uint8_t>(voted_.data(), static_cast<std::size_t>(frameLen)));
  if (!goodEnough || !votedOk) {
    TDecoderCounterSet::Add(counters_.groupsRejected);
    return;
  }
  // Each frame content is decoded once, however many copies arrive.
  if (std::memcmp(p.zNordak, lastpuni_.zNordak, sizeof p.zNordak) == 0) {
    TDecoderCounterSet::Add(counters_.repeatsSkipped);
    return;
  }
  // The packet's place in the stream is where the first copy of its content
  // arrived, not where the copy that completed the vote did: the copies of
  // one second differ in their positions by up to most of a second, the
  // first ones keep the sonde's one-second rhythm.
  p.SRC.Ticks = stack_.FirstCopyTicks(group, voted_.data(), kK7TimeFieldFrom, K7TimeFieldEnd(type));
  p.SRC.dataquality = quality;
  lastpuni_ = p;
  DecodeCombined(p);
}

void TK7DecoderCore::DecodeCombined(zpUniPacket& p) {
  const TSondeType type = sondetype_.load();
  SetCurrentDebugString("recalc zqe");
  const TProbeCoefficients probe = link_ ? link_->ProbeCoefficients() : TProbeCoefficients{};
  // Every field comes from the combined frame, whose check value is right;
  // the newest single copy may carry errors.
  const TK7DecodeResult decoded = K7DecodeFrame(type, p, probe);
  if (!decoded.sensorsOk) TDecoderCounterSet::Add(counters_.sensorFallbacks);

  SetCurrentDebugString("WorkWithTimeCorrectIfNeed;");
  const TK7TimeCheck time = sondeClock_.Apply(
      p, link_ != nullptr ? link_->FlightTimeReference() : TDecoderTimeReference{});
  if (time.replaced) TDecoderCounterSet::Add(counters_.timeCorrections);
  if (time.clockStep) TDecoderCounterSet::Add(counters_.clockSteps);
  if (time.inputGap) TDecoderCounterSet::Add(counters_.inputGaps);
  if (time.dayChange) TDecoderCounterSet::Add(counters_.dayChanges);
  if (decoded.positionTaken && link_ != nullptr) link_->RecalcNaviInfoSingle(p);
  K7SetLocalHour(p, timeZoneBias_ ? *timeZoneBias_ : SystemTimeZoneBiasMinutes());
  TDecoderCounterSet::Add(counters_.packetsDecoded);

  bool collect = false;
  if (!p.isZeroECEF() && link_ != nullptr) {
    collect = p.SRC.valTEMPgrad_src > kMinCollectTemp && p.SRC.valTEMPgrad_src < kMaxCollectTemp &&
              link_->LogicFilterForNewIsOk(p);
    if (!collect) TDecoderCounterSet::Add(counters_.packetsFiltered);
  }
  if (collect) {
    SetCurrentDebugString("CollectDataPuni");
    link_->CollectDataPuni(p, true);
    TDecoderCounterSet::Add(counters_.packetsCollected);
  }
  // The Navis path refreshes the display after every frame; the u-blox path
  // when the packet was not collected (the collector shows what it takes).
  if (type == ddtTZKK7_NV08C || !collect) UpdateDisplay(p);
  if (onPacket_) onPacket_(p, collect ? TK7PacketFate::Collected : TK7PacketFate::Shown);
  SetCurrentDebugString("EOP \"NordakPacketStack\"");
}

void TK7DecoderCore::UpdateDisplay(const zpUniPacket& p) {
  SetCurrentDebugString("into doguipuniset();");
  int counter = guizeroecefcntr.load();
  if (counter < INT_MAX) guizeroecefcntr.store(++counter);
  if (link_ == nullptr) return;
  zpUniPacket shown;
  if (counter <= 2) {
    // Just after a collected packet keep its smoothed values on screen and
    // show the new frame's own readings with them.
    shown = link_->GetLastForGui();
    shown.SRC = p.SRC;
  } else {
    shown = p;
  }
  if (!shown.isZeroECEF()) {
    link_->RecalcNaviInfoSingle(shown);
    shown.HeightGeoid = p.HeightWgs84 - link_->GeoidHeight(p.Latitude, p.Longitude);
  } else {
    shown.HeightGeoid = p.HeightWgs84;
  }
  link_->SetLastForGui(shown);
  TDecoderCounterSet::Add(counters_.packetsShown);
}
