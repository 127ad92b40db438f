// SPDX-License-Identifier: GPL-3.0-or-later
#include "sourceLocalNordakHardwareV1/TunerProtocol.h"

#include <algorithm>

#include "core/SafeLocks.h"

using namespace std::chrono_literals;

// The flags command has high nibble 4; bit 0x08 means the amplifier is off, so it is set when
// lnaOn is false, and bit 0x04 means frequency control on. Both on give 0x44 and both off give
// 0x48.
std::uint8_t TunerFlagsByte(bool afcOn, bool lnaOn) {
  return static_cast<std::uint8_t>(0x40 | (lnaOn ? 0 : 0x08) | (afcOn ? 0x04 : 0));
}

// Attenuator command, high nibble 5, in the bit order TakeByte decodes: attenuator 1 on and
// automatic with attenuator 2 off gives 0x50|0x08|0x02 = 0x5A.
std::uint8_t TunerAttenuatorByte(bool att1On, bool att2On, bool att1Auto, bool att2Auto) {
  return static_cast<std::uint8_t>(0x50 | (att1On ? 0x08 : 0) | (att2On ? 0x04 : 0) |
                                   (att1Auto ? 0x02 : 0) | (att2Auto ? 0x01 : 0));
}

// Byte i carries i in its high nibble and nibble i of the code in its low nibble: code 0x1234
// gives 0x01, 0x12, 0x23, 0x34.
void TunerFrequencyBytes(std::uint16_t code, std::uint8_t out[4]) {
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<std::uint8_t>((i << 4) | ((code >> (12 - 4 * i)) & 0x0F));
}

// The division truncates: 403 000 050 Hz gives 3 000 050 / 100 = 30 000. Anything below 400 MHz
// gives 0, and the top gives 60 000, which fits 16 bits.
std::uint16_t TunerFrequencyCode(std::uint32_t hz) {
  hz = std::clamp(hz, kTunerBaseFrequency, kTunerTopFrequency);
  return static_cast<std::uint16_t>((hz - kTunerBaseFrequency) / kTunerFrequencyStep);
}

std::uint32_t TunerCodeFrequency(std::uint16_t code) {
  return std::uint32_t{code} * kTunerFrequencyStep + kTunerBaseFrequency;
}

bool AutoLnaWanted(const TAutoLnaPoint& a, const TAutoLnaPoint& b, double angle, double downrange) {
  const auto far = [&](const TAutoLnaPoint& p) {
    // The comparisons are strict, so a point exactly at downrange or at angle is not far. A point
    // without a position never is.
    return p.hasPosition && p.downRange > downrange && p.elevationAngle < angle;
  };
  return far(a) && far(b);
}

TTunerCore::TTunerCore(std::recursive_mutex& cs) : cs_(cs) {}

// Resetting _sendfreq to 0 schedules two sends and a verification. Bumping freqGen_ keeps a round
// that decided before this call from counting its send. The result is the truncated frequency.
std::uint32_t TTunerCore::SetFrequency(std::uint32_t hz) {
  TSafeLock lock(cs_, kTunerLockId);
  t_._freq16w = TunerFrequencyCode(hz);
  t_.Freq = TunerCodeFrequency(t_._freq16w);
  t_._sendfreq = 0;
  ++freqGen_;
  return t_.Freq;
}

void TTunerCore::SetFlags(bool afc, bool lna) {
  TSafeLock lock(cs_, kTunerLockId);
  t_.isAFCset = afc;
  t_.isLNAset = lna;
  t_._sendflags = 0;
  ++flagsGen_;
}

// Turning the amplifier off only records the request. When the tuner next reports its flags with
// no sends pending, TakeByte sees isLNAread differ from isLNAset and schedules the flag byte.
void TTunerCore::SetLnaRequest(bool lna) {
  TSafeLock lock(cs_, kTunerLockId);
  t_.isLNAset = lna;
  if (lna) {
    t_._sendflags = 0;
    ++flagsGen_;
  }
}

void TTunerCore::SetATTS(bool isAuto1, bool isEn1, bool isAuto2, bool isEn2) {
  TSafeLock lock(cs_, kTunerLockId);
  t_.isATT1AUTO = isAuto1;
  t_.isATT1EN = isEn1;
  t_.isATT2AUTO = isAuto2;
  t_.isATT2EN = isEn2;
  t_._sendatt = 0;
  ++attGen_;
}

// Clearing nibbleMask_ keeps nibbles received before this call from completing a code later. Until
// an answer makes the tuner available again, Round only sends state requests.
void TTunerCore::SetUnavailable() {
  TSafeLock lock(cs_, kTunerLockId);
  available_ = false;
  nibbleMask_ = 0;
}

TTunerParams TTunerCore::State() const {
  TSafeLock lock(cs_, kTunerLockId);
  return t_;
}

bool TTunerCore::Available() const {
  TSafeLock lock(cs_, kTunerLockId);
  return available_;
}

TTunerCounters TTunerCore::Counters() const {
  TSafeLock lock(cs_, kTunerLockId);
  return counters_;
}

namespace {
// Replaces the four bits at shift of a 16-bit value.
void SetNibble(std::uint16_t& v, int shift, std::uint8_t nibble) {
  v = static_cast<std::uint16_t>((v & ~(0x0F << shift)) | (nibble << shift));
}
}  // namespace

bool TTunerCore::TakeByte(std::uint8_t b) {
  const int cmd = b >> 4;
  const std::uint8_t d = b & 0x0F;
  switch (cmd) {
    case 0x0:
    case 0x1:
    case 0x2:
    case 0x3: {
      // Frequency nibbles count only while no frequency is being sent.
      if (t_._sendfreq < 2) return false;
      SetNibble(t_._freq16r, 12 - 4 * cmd, d);
      // A code is compared only when all four nibbles of one answer came in
      // order: an answer split across reads is taken whole, and a stray
      // nibble never completes a code.
      if (cmd == 0) {
        nibbleMask_ = 1;
      } else if (nibbleMask_ == (1u << cmd) - 1) {
        nibbleMask_ |= 1u << cmd;
      } else {
        nibbleMask_ = 0;
      }
      if (nibbleMask_ == 0x0F) {
        nibbleMask_ = 0;
        return true;
      }
      return false;
    }
    case 0x4:
      if (t_._sendflags >= 3) {
        // The amplifier bit is inverted, as in TunerFlagsByte. Reports count only once the three
        // sends are done or none are pending.
        t_.isLNAread = !(d & 0x08);
        t_.isAFCread = (d & 0x04) != 0;
        t_.SYN1 = (d & 0x02) != 0;
        t_.SYN2 = (d & 0x01) != 0;
        // The tuner holds other flags than asked for: ask again.
        if (t_.isLNAread != t_.isLNAset || t_.isAFCread != t_.isAFCset) {
          t_._sendflags = 0;
          ++flagsGen_;
        }
      }
      return false;
    case 0x5:
      if (t_._sendatt >= 3) {
        // The report overwrites the requested attenuator fields themselves, so after its sends the
        // request becomes whatever the tuner holds.
        t_.isATT1EN = (d & 0x08) != 0;
        t_.isATT2EN = (d & 0x04) != 0;
        t_.isATT1AUTO = (d & 0x02) != 0;
        t_.isATT2AUTO = (d & 0x01) != 0;
      }
      return false;
    case 0x6:
    case 0x7:
    case 0x8:
      SetNibble(t_.RRSSI1, 8 - 4 * (cmd - 0x6), d);
      return false;
    case 0x9:
    case 0xA:
    case 0xB:
      SetNibble(t_.RRSSI2, 8 - 4 * (cmd - 0x9), d);
      return false;
    case 0xC:
    case 0xD:
    case 0xE:
      SetNibble(t_.AFCLEVEL, 8 - 4 * (cmd - 0xC), d);
      return false;
    default:
      return false;  // 0xFh: nothing
  }
}

// Every poll raises availcntr_, and an answer of more than kTunerAnswerBytes bytes resets it. With
// a limit of 20, the tuner turns unavailable on the 21st silent poll after its last answer.
void TTunerCore::CountPollLocked(int bytesRead, int silentLimit) {
  ++availcntr_;
  if (bytesRead > kTunerAnswerBytes) {
    available_ = true;
    availcntr_ = 0;
  }
  if (availcntr_ > silentLimit) available_ = false;
}

TTunerRoundResult TTunerCore::Round(TTunerIo& io, bool replay) {
  std::uint8_t in[kTunerReadSize];
  const int n = io.Read(in, kTunerReadSize);
  if (n < 0) {
    TSafeLock lock(cs_, kTunerLockId);
    ++counters_.rounds;
    return TTunerRoundResult::PortFailed;
  }

  enum class TAction { Poll, Frequency, Flags, Attenuators } action = TAction::Poll;
  std::uint8_t out[4];
  std::uint64_t gen = 0;
  {
    TSafeLock lock(cs_, kTunerLockId);
    ++counters_.rounds;
    counters_.bytesRead += static_cast<std::uint64_t>(n);
    if (n > kTunerAnswerBytes) ++counters_.answers;
    bool codeComplete = false;
    // TakeByte stands first so that it runs for every byte. A later byte cannot clear a code
    // completed earlier in the same read.
    for (int i = 0; i < n; ++i) codeComplete = TakeByte(in[i]) || codeComplete;

    if (replay) {
      // Nothing goes to the tuner while a recording is replayed.
      if (codeComplete) t_.Freq = TunerCodeFrequency(t_._freq16r);
      CountPollLocked(n, kTunerSilentReplayPolls);
      return TTunerRoundResult::Polled;
    }
    // Pending sends go out one kind per round: frequency before flags before attenuators. They go
    // out only while the tuner is available, and the lock is dropped for the port I/O.
    if (available_ && t_._sendfreq < 2) {
      action = TAction::Frequency;
      TunerFrequencyBytes(t_._freq16w, out);
      gen = freqGen_;
    } else if (available_ && t_._sendflags < 3) {
      action = TAction::Flags;
      out[0] = TunerFlagsByte(t_.isAFCset, t_.isLNAset);
      gen = flagsGen_;
    } else if (available_ && t_._sendatt < 3) {
      action = TAction::Attenuators;
      out[0] = TunerAttenuatorByte(t_.isATT1EN, t_.isATT2EN, t_.isATT1AUTO, t_.isATT2AUTO);
      gen = attGen_;
    } else if (t_._sendfreq >= 2 && codeComplete) {
      // For example, after SetFrequency(403 MHz) two rounds send code 30 000 and _sendfreq reaches
      // 2. A complete answer of 30 000 then sets 3; any other code sets 0, and both sends repeat.
      // At 3 or 111, a complete answer just updates Freq.
      if (t_._sendfreq == 2) {
        // Verification of a frequency sent twice: done, or send it again.
        const bool same = t_._freq16r == t_._freq16w;
        t_._sendfreq = same ? 3 : 0;
        ++(same ? counters_.frequencyConfirmed : counters_.frequencyRejected);
      } else {
        t_.Freq = TunerCodeFrequency(t_._freq16r);
      }
    }
  }

  const auto sendPaced = [&](const std::uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i) {
      if (io.Write(bytes + i, 1) < 0) return false;
      io.Pause(1ms);
    }
    return true;
  };

  switch (action) {
    case TAction::Frequency: {
      if (!sendPaced(out, 4)) return TTunerRoundResult::PortFailed;
      // What the tuner said before it had the new code is no answer to it.
      std::uint8_t discard[kTunerDiscardSize];
      if (io.Read(discard, kTunerDiscardSize) < 0) return TTunerRoundResult::PortFailed;
      {
        TSafeLock lock(cs_, kTunerLockId);
        ++counters_.frequencySends;
        // A setter that ran while the lock was released has already reset _sendfreq, so this stale
        // send is not counted. Clearing _freq16r and nibbleMask_ makes verification use only
        // nibbles arriving after this send.
        if (gen == freqGen_ && t_._sendfreq < 2) ++t_._sendfreq;
        t_._freq16r = 0;
        nibbleMask_ = 0;
        ++counters_.stateRequests;
      }
      if (!sendPaced(kTunerStateRequest, 2)) return TTunerRoundResult::PortFailed;
      return TTunerRoundResult::SentFrequency;
    }
    case TAction::Flags:
    case TAction::Attenuators: {
      // A write of zero bytes is counted in the counters but not in _sendflags or _sendatt, so the
      // byte goes out again in a later round.
      const int w = io.Write(out, 1);
      if (w < 0) return TTunerRoundResult::PortFailed;
      TSafeLock lock(cs_, kTunerLockId);
      const bool flags = action == TAction::Flags;
      ++(flags ? counters_.flagSends : counters_.attenuatorSends);
      if (w == 1) {
        std::uint8_t& sent = flags ? t_._sendflags : t_._sendatt;
        if (gen == (flags ? flagsGen_ : attGen_) && sent < 3) ++sent;
      }
      return flags ? TTunerRoundResult::SentFlags : TTunerRoundResult::SentAttenuators;
    }
    case TAction::Poll:
      break;
  }
  // Only a plain poll updates availability; rounds that sent something skip CountPollLocked.
  if (!sendPaced(kTunerStateRequest, 2)) return TTunerRoundResult::PortFailed;
  TSafeLock lock(cs_, kTunerLockId);
  ++counters_.stateRequests;
  CountPollLocked(n, kTunerSilentPolls);
  return TTunerRoundResult::Polled;
}
