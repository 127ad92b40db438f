// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/K7ReferenceDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kWindow = 16001;            // samples looked at per search step
constexpr int kSearchTail = 641;          // samples kept back at the end of a window
constexpr std::size_t kWakeLevel = 1024;  // the thread sleeps at or below this
constexpr std::size_t kHalfBuffer = 4194304 / 2;
constexpr double kSampleRate = 48000.0;

// The 32 sync bits in the order received: 55 55 FD AC, least significant
// bit first.
constexpr int kSyncBits[32] = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0,
                               1, 0, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 0, 1, 0, 1};

std::uint16_t U16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::int16_t I16(const std::uint8_t* p) {
  return static_cast<std::int16_t>(U16(p));
}
std::int32_t I32(const std::uint8_t* p) {
  const std::uint32_t v =
      static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
      (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  return static_cast<std::int32_t>(v);
}
float F32(const std::uint8_t* p) {
  float f;
  std::memcpy(&f, p, sizeof f);
  return f;
}

}  // namespace

TK7ReferenceDecoder::TK7ReferenceDecoder(TSondeType sondeType, TK7RefProbe probe)
    : sondeType_(sondeType), frameLength_(sondeType == ddtTZKK7_Neo ? 74 : 58), probe_(probe) {}

std::uint16_t TK7ReferenceDecoder::SumCheck(const std::uint8_t* data, std::size_t len) {
  unsigned a = 0;
  unsigned b = 0;
  for (std::size_t i = 0; i < len; ++i) {
    b = (b + data[i]) % 256;
    a = (a + b) % 256;
  }
  return static_cast<std::uint16_t>(a * 256 + b);
}

std::uint16_t TK7ReferenceDecoder::ModbusCheck(const std::uint8_t* data, std::size_t len) {
  unsigned crc = 0xFFFF;
  for (std::size_t i = 0; i < len; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return static_cast<std::uint16_t>(crc);
}

void TK7ReferenceDecoder::Consume(std::size_t n) {
  n = std::min(n, Queued());
  head_ += n;
  consumedTotal_ += static_cast<std::int64_t>(n);
  // Drop what was read once it is a good share of the storage.
  if (head_ > (1u << 20) && head_ * 2 > queue_.size()) {
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
}

void TK7ReferenceDecoder::Receive(std::span<const std::int8_t> block) {
  queue_.insert(queue_.end(), block.begin(), block.end());
  // The thread runs steps while more than 1024 samples wait; a step that
  // takes no frame sends it back to sleep unless the buffer is half full.
  // The queue has no size limit here (the program's 4 MiB are 87 s).
  while (Queued() > kWakeLevel) {
    const std::size_t before = Queued();
    if (ProcessNextPart()) continue;
    if (Queued() < kHalfBuffer || Queued() == before) break;
  }
}

void TK7ReferenceDecoder::EndOfInput() {
  while (Queued() > kWakeLevel) {
    const std::size_t before = Queued();
    if (!ProcessNextPart() && Queued() == before) break;
  }
}

bool TK7ReferenceDecoder::ProcessNextPart() {
  const int L = frameLength_;
  const int c = static_cast<int>(std::min<std::size_t>(kWindow, Queued()));
  const int cs = c - kSearchTail;
  if (cs < 0) return false;

  const int po = FindSync(queue_.data() + head_, cs);
  if (po <= 0) {
    Consume(static_cast<std::size_t>(cs));
    return false;
  }
  // The frame's place in the stream: what was consumed plus the offset.
  const std::int64_t ticks = consumedTotal_ + po;
  // The frame then starts 2 samples into the window.
  if (po > 2) Consume(static_cast<std::size_t>(po - 2));

  const auto need = static_cast<std::size_t>(std::lround(L * 8 * frameTicks_ + 1));
  if (Queued() < need) return false;
  const std::vector<std::uint8_t> frame = SliceFrame(queue_.data() + head_);
  ++counters_.framesSliced;
  const auto frameSamples = static_cast<std::size_t>(std::lround(L * 8 * frameTicks_));
  if (FrameCheckOk(frame)) {
    ++counters_.framesValid;
    Consume(frameSamples - 30);
    PacketStack(ticks, true, frame);
  } else {
    // Only 60 samples on, so that a sync pattern inside a damaged frame is
    // still found.
    PacketStack(ticks, false, frame);
    Consume(60);
  }
  return true;
}

// Candidate starts 0, 2, 4, ... up to searchLimit; in each sync bit every
// second sample scores +1 when its sign agrees with the bit, else -1. The
// best total of the first run of matching candidates wins.
int TK7ReferenceDecoder::FindSync(const std::int8_t* w, int searchLimit) const {
  const int available = searchLimit + kSearchTail;
  bool inRun = false;
  int kept = -1;
  int keptTotal = 0;
  for (int k = 0; k <= searchLimit; k += 2) {
    int valid = 0;
    int invalid = 0;
    int total = 0;
    bool abandoned = false;
    for (int j = 0; j < 32 && !abandoned; ++j) {
      const long from = std::lround(j * frameTicks_);
      const long to = std::lround((j + 1) * frameTicks_);
      int score = 0;
      for (long i = from + (from % 2); i < to; i += 2) {
        if (k + i >= available) break;
        const int bit = w[k + i] > 0 ? 1 : 0;
        score += bit == kSyncBits[j] ? 1 : -1;
      }
      if (score > 0) {
        ++valid;
      } else {
        ++invalid;
      }
      total += score;
      if (j >= 3 && invalid > 2) abandoned = true;
    }
    const bool match = !abandoned && valid >= 29;
    if (match) {
      if (!inRun) {
        inRun = true;
        kept = k;
        keptTotal = total;
      } else if (total > keptTotal) {
        kept = k;
        keptTotal = total;
      }
    } else if (inRun) {
      if (kept > 0) return kept;
      inRun = false;
    }
  }
  return inRun && kept > 0 ? kept : -1;
}

// Majority over each bit period: the first sample of a period does not vote
// (nor those inside the margin); bit b goes to bit b % 8 of byte b / 8.
std::vector<std::uint8_t> TK7ReferenceDecoder::SliceFrame(const std::int8_t* s) const {
  const int L = frameLength_;
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(L), 0);
  const long last = std::lround(L * 8 * frameTicks_);
  const int periodEnd = static_cast<int>(std::floor(frameTicks_)) - frameMargin_;
  auto finish = [&](long bit, int vote) {
    if (bit >= 0 && bit < L * 8 && vote > 0) {
      frame[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>(1u << (bit % 8));
    }
  };
  long bit = 0;
  int vote = 0;
  int n = 0;
  for (long p = 0; p <= last; ++p) {
    const long b = static_cast<long>(std::floor(p / frameTicks_));
    if (b != bit) {
      finish(bit, vote);
      bit = b;
      vote = 0;
      n = 0;
    }
    if (n > frameMargin_ && n < periodEnd) vote += s[p] > 0 ? 1 : -1;
    ++n;
    if (p == last) finish(bit, vote);
  }
  return frame;
}

bool TK7ReferenceDecoder::FrameCheckOk(const std::vector<std::uint8_t>& f) const {
  const int L = frameLength_;
  const std::uint16_t sent = U16(f.data() + L - 2);
  if (sondeType_ == ddtTZKK7_Neo) return SumCheck(f.data() + 4, L - 6) == sent;
  return ModbusCheck(f.data() + 4, L - 6) == sent;
}

void TK7ReferenceDecoder::PacketStack(std::int64_t ticks, bool crcValid,
                                      const std::vector<std::uint8_t>& frame) {
  const int L = frameLength_;
  // Bit-rate tracking from the distance to the previous frame.
  const double measured = static_cast<double>(ticks - lastTicks_) / (L * 8);
  if (std::fabs(measured - frameTicks_) <= 0.003 * frameTicks_ &&
      std::fabs(measured - 20.0) <= 0.005 * 20.0) {
    frameTicks_ = (3 * frameTicks_ + measured) / 4;
  }
  lastTicks_ = ticks;
  const double frameSamples = L * 8 * frameTicks_;

  if (stackedPckts_ < 3) {
    // Acquisition: valid frames back to back, one frame length apart.
    const bool fits = crcValid && (stackedPckts_ == 0 ||
                                   std::fabs(static_cast<double>(ticks - stack_.front().ticks) -
                                             frameSamples) <= 0.007 * frameSamples);
    if (fits) {
      stack_.push_front({ticks, crcValid, frame});
      ++stackedPckts_;
    } else {
      stackedPckts_ = 0;
      stack_.clear();
      ++counters_.acquisitionResets;
    }
    return;
  }

  stack_.push_front({ticks, crcValid, frame});
  if (stack_.size() > 101) stack_.pop_back();
  stackedPckts_ = std::min(stackedPckts_ + 1, 100);
  if (stackedPckts_ <= 4) return;

  // The group: the new frame and the stacked ones within four frame lengths
  // and 100 samples of it.
  int groupEnd = 0;
  for (int i = 0; i <= std::min(15, stackedPckts_ - 1); ++i) {
    if (static_cast<double>(ticks - stack_[static_cast<std::size_t>(i)].ticks) <=
        4 * frameSamples + 100) {
      groupEnd = i;
    }
  }
  const int groupSize = groupEnd + 1;
  std::vector<std::uint8_t> voted = frame;
  double quality = 0;
  if (groupSize >= 2) {
    ++counters_.groupsVoted;
    long agreement = 0;
    for (int bit = 0; bit < L * 8; ++bit) {
      int w1 = 0;
      int w0 = 0;
      for (int i = 0; i < groupSize; ++i) {
        const TStackedFrame& f = stack_[static_cast<std::size_t>(i)];
        const int weight = f.crcValid ? 2 : 1;
        if ((f.bytes[static_cast<std::size_t>(bit / 8)] >> (bit % 8)) & 1) {
          w1 += weight;
        } else {
          w0 += weight;
        }
      }
      auto& byte = voted[static_cast<std::size_t>(bit / 8)];
      if (w1 > w0) {
        byte = static_cast<std::uint8_t>(byte | (1u << (bit % 8)));
      } else {
        byte = static_cast<std::uint8_t>(byte & ~(1u << (bit % 8)));
      }
      agreement += std::abs(w1 - w0);
    }
    quality = (static_cast<double>(agreement) / (groupSize - 1) / 8 / L - 1) * 100;
  }

  if (!(quality > 30) || !FrameCheckOk(voted)) {
    ++counters_.groupsRejected;
    return;
  }
  if (voted == lastDecoded_) {
    ++counters_.repeats;
    return;
  }
  lastDecoded_ = voted;
  Decode(voted, frame, ticks, crcValid, quality);
}

// Position and velocity from the voted frame, everything else from the frame
// just received (unless the variant reads all from the voted frame).
void TK7ReferenceDecoder::Decode(const std::vector<std::uint8_t>& voted,
                                 const std::vector<std::uint8_t>& received, std::int64_t ticks,
                                 bool crcValid, double quality) {
  ++counters_.packetsDecoded;
  const std::uint8_t* v = voted.data();
  const std::uint8_t* r = fieldsFromVoted_ ? voted.data() : received.data();
  TK7RefPacket p;
  p.ticks = ticks;
  p.crcValid = crcValid;
  p.quality = quality;
  p.hour = r[4] & 0x1F;
  p.minute = r[5] & 0x7F;
  p.second = r[6];
  int tempAt = 0;
  int uoutAt = 0;
  if (sondeType_ == ddtTZKK7_Neo) {
    p.satCount = r[50] >= 5 && r[50] <= 24 ? r[50] : 0;
    p.satCountGL = 0;
    if (p.satCount != 0) {
      for (int i = 0; i < 3; ++i) {
        p.ecef[i] = I32(v + 14 + 4 * i) / 100.0;
        p.velocity[i] = I32(v + 26 + 4 * i) / 100.0;
      }
    }
    p.timeValid = (r[5] & 0x80) != 0;
    p.subSecond = U16(r + 7);
    p.specTime = p.hour * 3600 + p.minute * 60 + p.second + p.subSecond / 60000.0;
    tempAt = 54;
    uoutAt = 66;
  } else {
    p.satCount = r[33] >> 4;
    p.satCountGL = r[33] & 0x0F;
    if (p.satCount + p.satCountGL >= 3) {
      for (int i = 0; i < 3; ++i) {
        p.ecef[i] = I32(v + 9 + 4 * i) / 100.0;
        p.velocity[i] = std::clamp(I16(v + 21 + 2 * i) / 100.0, 0.0, 90.0);
      }
    }
    p.timeValid = (r[4] & 0x20) != 0;
    p.subSecond = r[7];
    p.specTime = p.hour * 3600 + p.minute * 60 + p.second + p.subSecond / 100.0;
    tempAt = 36;
    uoutAt = 52;
  }
  CorrectTime(p);

  p.tempR = F32(r + tempAt);
  p.uout = U16(r + uoutAt);
  double temperatureSrc = 0;
  if (probe_.A != 0 && probe_.B != 0 && probe_.C != 0) {
    bool failed = true;
    const double x = 1000.0 * p.tempR / probe_.A;
    if (x > 0 && std::log(x) != 0) {
      const double t = probe_.B / std::log(x) - probe_.C - 273.15;
      const double den = (1.0546 - 0.00216 * t) * 0.00636;
      if (std::isfinite(t)) {
        temperatureSrc = t;
        p.temperature = t;
        if (den != 0) {
          p.humidity = (p.uout / 65536.0 - 0.1515) / den;
          failed = false;
        }
      }
    }
    if (failed) {
      p.temperature = 100;
      p.humidity = 50;
    }
  }
  const bool hasPosition = p.ecef[0] > 0 || p.ecef[1] > 0 || p.ecef[2] > 0;
  p.handedOver = temperatureSrc > -110 && temperatureSrc < 100 && hasPosition;
  if (p.handedOver) recordDeltas_.push_back(p.deltaTimeAtTicks);
  packets_.push_back(p);
}

// The sonde time against the time of sample 0 implied by the last three
// handed-over packets: more than 4 s off a steady estimate, the stream time
// replaces it.
void TK7ReferenceDecoder::CorrectTime(TK7RefPacket& p) {
  const double streamSeconds = static_cast<double>(p.ticks) / kSampleRate;
  p.deltaTimeAtTicks = p.specTime - streamSeconds;
  const std::size_t n = recordDeltas_.size();
  if (n < 3) return;
  const double last = recordDeltas_[n - 1];
  const double second = recordDeltas_[n - 2];
  const double third = recordDeltas_[n - 3];
  if (std::fabs(last - second) > 2 || std::fabs(third - second) > 2) return;
  const double m = (last + second + third) / 3;
  if (std::fabs(m - p.deltaTimeAtTicks) <= 4) return;
  ++counters_.timeReplacements;
  p.deltaTimeAtTicks = m;
  p.specTime = m + streamSeconds;
  const long s = static_cast<long>(std::floor(p.specTime));
  p.hour = static_cast<int>(s / 3600 % 24);
  p.minute = static_cast<int>(s / 60 % 60);
  p.second = static_cast<int>(s % 60);
  p.timeReplaced = true;
}
