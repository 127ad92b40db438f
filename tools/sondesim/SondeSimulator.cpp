// SPDX-License-Identifier: GPL-3.0-or-later
#include "sondesim/SondeSimulator.h"

#include <cmath>

#include "decoder/K7Frames.h"

// Returns the first failing rule's text. Comparisons are negated so a NaN fails each range.
std::string CheckSondeSimParams(const TSondeSimParams& p) {
  if (p.sondeType != ddtTZKK7_Neo && p.sondeType != ddtTZKK7_NV08C) {
    return "sonde type must be 1 (u-blox) or 2 (Navis)";
  }
  // Six hours: longer than any sounding; the simulation streams, so the
  // length costs time and disk, not memory.
  if (!(p.seconds > 0) || p.seconds > kSimMaxSeconds) return "seconds must be in (0, 21600]";
  if (!(p.leadSeconds >= 0) || !(p.tailSeconds >= 0) || p.leadSeconds > 60 || p.tailSeconds > 60) {
    return "lead and tail must be in [0, 60] seconds";
  }
  if (!(p.channel.clipLevel > 0)) return "clip level must be positive";
  if (!(p.channel.amplitude >= 0)) return "amplitude must not be negative";
  if (!(std::fabs(p.channel.sampleRateDrift) < kSimMaxDrift)) return "drift must be within +-10 %";
  if (!(p.channel.gaussianBT >= 0)) return "pulse filter BT must not be negative";
  if (!(p.channel.noCarrierSigma >= 0)) return "no-carrier noise must not be negative";
  if (std::isnan(p.channel.ebn0Db)) return "Eb/N0 must be a number";
  if (!(p.probe.A > 0) || !(p.probe.B > 0)) return "probe coefficients A and B must be positive";
  if (!(p.flight.descentRateAtGround > 0)) return "descent rate must be positive";
  // The flight's place and shape as the command lines give them: a station
  // on the Earth (from the Dead Sea shore to the highest peaks), a balloon
  // that rises at most as fast as the fastest soundings and bursts above
  // its station and below the highest balloons ever flown.
  const TSondeFlightParams& f = p.flight;
  if (!(f.stationLatitude >= -90 && f.stationLatitude <= 90)) {
    return "station latitude must be from -90 to 90 degrees (--station LAT,LON,H)";
  }
  if (!(f.stationLongitude >= -180 && f.stationLongitude <= 180)) {
    return "station longitude must be from -180 to 180 degrees (--station LAT,LON,H)";
  }
  if (!(f.stationHeight >= kSimMinStationHeight && f.stationHeight <= kSimMaxStationHeight)) {
    return "station height must be from -500 to 9000 m (--station LAT,LON,H)";
  }
  if (!(f.ascentRate > 0 && f.ascentRate <= kSimMaxAscentRate)) {
    return "ascent rate must be above 0 and at most 50 m/s (--ascent)";
  }
  if (!(f.burstHeight > f.stationHeight && f.burstHeight <= kSimMaxBurstHeight)) {
    return "burst height must be above the station height and at most 60000 m (--burst)";
  }
  return {};
}

namespace {

// The last entry in list order whose from is reached wins, whatever the order of from values. For
// example, with {from 10, +2} then {from 5, +1}, second 12 gives +1.
double ClockOffsetAt(const std::vector<TSondeClockOffset>& offsets, int second) {
  double offset = 0;
  for (const TSondeClockOffset& o : offsets) {
    if (second >= o.from) offset = o.offset;
  }
  return offset;
}

}  // namespace

// Only whole frames are sent: frameCount_ is floored, so a remainder of the transmission shorter
// than one frame carries no frame.
TSondeFrameSequence::TSondeFrameSequence(const TSondeSimParams& params)
    : p_(params), flight_(params.flight) {
  frameLen_ = K7FrameLength(p_.sondeType);
  frameSeconds_ = frameLen_ * 8 / kSimBitRate;
  frameCount_ = static_cast<int>(std::floor(p_.seconds / frameSeconds_));
}

// A truth row and the frame contents are made only for the first frame that starts in a flight
// second. Later frames in that second resend the same bytes and only raise the row's frame count.
// Bit flips go into the copy sent_, so frame_ stays unflipped for those repeats.
void TSondeFrameSequence::BuildFrame() {
  const int k = next_++;
  const double start = k * frameSeconds_;  // flight time of the frame start
  const int second = static_cast<int>(std::floor(start));
  if (second != frameSecond_) {
    frameSecond_ = second;
    const TSondeState& s = flight_.AtSecond(second);
    TSondeTruthRow row;
    row.second = second;
    row.sondeTime = p_.startTimeOfDay + second;
    row.reportedTime = row.sondeTime + ClockOffsetAt(p_.clockOffsets, second);
    row.firstSample = SampleAtTime(p_.leadSeconds + start, p_.channel.sampleRateDrift);
    const TSondeFrameContent c = MakeFrameContent(s, row.reportedTime, p_.probe);
    for (int i = 0; i < 3; ++i) {
      row.ecefCm[i] = c.ecefCm[i];
      row.velocityCms[i] = c.velocityCms[i];
    }
    row.latitude = s.latitude;
    row.longitude = s.longitude;
    row.height = s.height;
    row.temperature = s.temperature;
    row.humidity = s.humidity;
    row.tempR = c.tempR;
    row.uout = c.uout;
    rows_.push_back(row);
    frame_ = BuildK7Frame(p_.sondeType, c);
  }
  ++rows_.back().frames;
  sent_ = frame_;
  for (const TSondeBitFlip& f : p_.bitFlips) {
    if (f.frame == k && f.bit >= 0 && f.bit < frameLen_ * 8) {
      // Bit b sits in byte b / 8 at position b % 8, the same least-significant-bit-first order
      // MoreBits sends.
      sent_[static_cast<std::size_t>(f.bit / 8)] ^= static_cast<std::uint8_t>(1u << (f.bit % 8));
    }
  }
}

// Appends one frame's bits least significant bit first, and returns false once frameCount_ frames
// have been built.
bool TSondeFrameSequence::MoreBits(std::vector<std::uint8_t>& bits) {
  if (next_ >= frameCount_) return false;
  BuildFrame();
  for (int b = 0; b < frameLen_ * 8; ++b) bits.push_back((sent_[b / 8] >> (b % 8)) & 1);
  return true;
}

// With all set, the remaining frames are built without being modulated, so every row gets its
// final frame count.
void TSondeFrameSequence::TakeTruth(std::vector<TSondeTruthRow>& rows, bool all) {
  if (all) {
    while (next_ < frameCount_) BuildFrame();
  }
  // The last row is complete only once no frame is left to build.
  std::size_t complete = rows_.size();
  // The newest row is held back while frames remain, because later frames of the same second still
  // add to its count.
  if (next_ < frameCount_ && complete > 0) --complete;
  rows.insert(rows.end(), rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(complete));
  rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(complete));
}

TSondeSimStream::TSondeSimStream(const TSondeSimParams& params)
    : frames_(params),
      modulator_(params.leadSeconds, params.leadSeconds + params.seconds + params.tailSeconds,
                 params.channel, frames_) {}

// Produce runs first, so the truth rows handed over cover the frames the modulator pulled for this
// block.
std::size_t TSondeSimStream::Next(std::span<std::int8_t> out, std::vector<TSondeTruthRow>& truth) {
  const std::size_t n = modulator_.Produce(out);
  frames_.TakeTruth(truth, AtEnd());
  return n;
}

// The sample buffer is sized once to TotalSamples, and each Next fills the part after at.
TSondeSimResult SimulateSonde(const TSondeSimParams& p) {
  TSondeSimResult result;
  TSondeSimStream stream(p);
  result.samples.resize(static_cast<std::size_t>(stream.TotalSamples()));
  std::size_t at = 0;
  while (!stream.AtEnd()) {
    at += stream.Next(std::span(result.samples).subspan(at), result.truth);
  }
  stream.Next({}, result.truth);  // an empty stream still gives its rows
  result.frames = stream.Frames();
  return result;
}
