// SPDX-License-Identifier: GPL-3.0-or-later
#include "devsim/TunerModel.h"

#include <algorithm>

TTunerModel::TTunerModel(std::uint32_t seed) : rng_(seed) {}

TTunerModelState TTunerModel::State() const {
  std::lock_guard l(m_);
  return s_;
}

void TTunerModel::SetMeasured(std::uint16_t rssi1, std::uint16_t rssi2, std::uint16_t afcLevel,
                              bool syn1, bool syn2) {
  std::lock_guard l(m_);
  // Kept to 12 bits because the answer carries three nibbles of each: 0x1ABC is stored as 0xABC.
  s_.rssi1 = rssi1 & 0x0FFF;
  s_.rssi2 = rssi2 & 0x0FFF;
  s_.afcLevel = afcLevel & 0x0FFF;
  s_.syn1 = syn1;
  s_.syn2 = syn2;
}

void TTunerModel::SetState(const TTunerModelState& s) {
  std::lock_guard l(m_);
  s_ = s;
}

void TTunerModel::SetSilent(bool silent) {
  std::lock_guard l(m_);
  silent_ = silent;
}

void TTunerModel::AddGarbage(int n) {
  std::lock_guard l(m_);
  garbage_ += std::max(n, 0);
}

void TTunerModel::SplitAnswers(int count, int first) {
  std::lock_guard l(m_);
  splitCount_ = std::max(count, 0);
  // Clamped to 1..14 so both writes of a split answer hold at least one byte: first 0 becomes 1,
  // and first 20 becomes 14.
  splitFirst_ = std::clamp(first, 1, kAnswerSize - 1);
}

void TTunerModel::EchoWrongFrequency(int count, int delta) {
  std::lock_guard l(m_);
  wrongCount_ = std::max(count, 0);
  wrongDelta_ = delta;
}

void TTunerModel::ForceLna(std::optional<bool> on) {
  std::lock_guard l(m_);
  forcedLna_ = on;
}

// The caller must hold m_. Each call uses up one wrong echo, and code + delta wraps modulo 65536
// through the uint16_t cast. Byte i carries command i in its high nibble and nibble i of the code,
// counted from the top: 0x8707 gives 0x08 0x17 0x20 0x37.
std::vector<std::uint8_t> TTunerModel::AnswerLocked() {
  std::uint16_t code = s_.freqCode;
  if (wrongCount_ > 0) {
    --wrongCount_;
    code = static_cast<std::uint16_t>(code + wrongDelta_);
  }
  const bool lna = forcedLna_.value_or(s_.lnaOn);
  std::vector<std::uint8_t> a;
  a.reserve(kAnswerSize);
  for (int i = 0; i < 4; ++i)
    a.push_back(static_cast<std::uint8_t>((i << 4) | ((code >> (12 - 4 * i)) & 0x0F)));
  // Flag 0x08 set means the amplifier is off, as in the byte the station sends. Amplifier on, AFC
  // on and SYN1 give 0x46.
  a.push_back(static_cast<std::uint8_t>(0x40 | (lna ? 0 : 0x08) | (s_.afcOn ? 0x04 : 0) |
                                        (s_.syn1 ? 0x02 : 0) | (s_.syn2 ? 0x01 : 0)));
  a.push_back(static_cast<std::uint8_t>(0x50 | (s_.attenuators & 0x0F)));
  // Each 12-bit value goes out top nibble first under three consecutive commands: RSSI1 0xA50
  // gives 0x6A 0x75 0x80, and RSSI2 and the AFC level follow at commands 9 and 0xC.
  const auto twelve = [&](std::uint8_t firstCmd, std::uint16_t v) {
    for (int i = 0; i < 3; ++i)
      a.push_back(static_cast<std::uint8_t>(((firstCmd + i) << 4) | ((v >> (8 - 4 * i)) & 0x0F)));
  };
  twelve(0x6, s_.rssi1);
  twelve(0x9, s_.rssi2);
  twelve(0xC, s_.afcLevel);
  return a;
}

std::vector<std::vector<std::uint8_t>> TTunerModel::Receive(std::span<const std::uint8_t> bytes) {
  std::lock_guard l(m_);
  std::vector<std::vector<std::uint8_t>> out;
  // One time stamp serves every byte of this call.
  const auto now = std::chrono::steady_clock::now();
  for (std::uint8_t b : bytes) {
    log_.push_back({now, b});
    const int cmd = b >> 4;
    const int d = b & 0x0F;
    const bool requestStart = b == 0x6F;
    // A request is 0x7C directly after 0x6F, and any byte between them cancels it. Neither byte
    // has a high nibble of 0..5, so alone they change no state. Requests are counted even while
    // silent; answers are counted only when sent.
    if (b == 0x7C && lastWasRequestStart_) {
      ++requests_;
      if (!silent_) {
        if (garbage_ > 0) {
          // The whole garbage count is used up by the first answer, in a chunk of its own ahead of
          // it.
          std::vector<std::uint8_t> junk(static_cast<std::size_t>(garbage_));
          for (auto& j : junk) j = static_cast<std::uint8_t>(rng_());
          garbage_ = 0;
          out.push_back(std::move(junk));
        }
        std::vector<std::uint8_t> a = AnswerLocked();
        ++answers_;
        if (splitCount_ > 0) {
          --splitCount_;
          out.emplace_back(a.begin(), a.begin() + splitFirst_);
          out.emplace_back(a.begin() + splitFirst_, a.end());
        } else {
          out.push_back(std::move(a));
        }
      }
    } else if (cmd <= 0x3) {
      // Command 0 starts a new code, and nibbles count only in the order 0, 1, 2, 3. For 0x08 0x20
      // 0x17 0x37, 0x20 comes while nibble 1 is expected, so the count resets; 0x17 and 0x37
      // cannot restart it, and the code stays unchanged.
      if (cmd == 0) {
        freqIn_ = 0;
        freqNibbles_ = 0;
      }
      if (cmd == freqNibbles_) {
        freqIn_ = static_cast<std::uint16_t>(freqIn_ | (d << (12 - 4 * cmd)));
        ++freqNibbles_;
        if (freqNibbles_ == 4) {
          s_.freqCode = freqIn_;
          freqWrites_.push_back(freqIn_);
          freqNibbles_ = 0;
        }
      } else {
        freqNibbles_ = 0;
      }
    } else if (cmd == 0x4) {
      // 0x44 turns the amplifier and AFC on; 0x48 turns the amplifier off and AFC off.
      s_.lnaOn = !(d & 0x08);
      s_.afcOn = (d & 0x04) != 0;
    } else if (cmd == 0x5) {
      s_.attenuators = static_cast<std::uint8_t>(d);
    }
    // Set after every byte, including a 0x7C that completed a request, so 0x6F 0x7C 0x7C is
    // answered once.
    lastWasRequestStart_ = requestStart;
  }
  return out;
}

std::vector<TTunerLogEntry> TTunerModel::Log() const {
  std::lock_guard l(m_);
  return log_;
}

std::vector<std::uint8_t> TTunerModel::Received() const {
  std::lock_guard l(m_);
  std::vector<std::uint8_t> r;
  r.reserve(log_.size());
  for (const auto& e : log_) r.push_back(e.byte);
  return r;
}

// Counts overlapping matches on a snapshot: {0x6F, 0x6F} in three 0x6F bytes counts 2. An empty
// sequence, or one longer than the log, counts 0.
int TTunerModel::CountReceived(std::span<const std::uint8_t> sequence) const {
  const std::vector<std::uint8_t> r = Received();
  if (sequence.empty() || r.size() < sequence.size()) return 0;
  int n = 0;
  for (std::size_t i = 0; i + sequence.size() <= r.size(); ++i)
    if (std::equal(sequence.begin(), sequence.end(), r.begin() + static_cast<std::ptrdiff_t>(i)))
      ++n;
  return n;
}

// Every logged byte counts, requests included: each 0x6F adds to command 0x6.
int TTunerModel::CountCommand(std::uint8_t cmd) const {
  std::lock_guard l(m_);
  return static_cast<int>(std::count_if(log_.begin(), log_.end(),
                                        [cmd](const auto& e) { return (e.byte >> 4) == cmd; }));
}

int TTunerModel::StateRequests() const {
  std::lock_guard l(m_);
  return requests_;
}

int TTunerModel::Answers() const {
  std::lock_guard l(m_);
  return answers_;
}

std::vector<std::uint16_t> TTunerModel::FrequencyWrites() const {
  std::lock_guard l(m_);
  return freqWrites_;
}

// Scripted faults, the model state and a partly received frequency code are kept.
void TTunerModel::ClearLog() {
  std::lock_guard l(m_);
  log_.clear();
  freqWrites_.clear();
  requests_ = 0;
  answers_ = 0;
}
