// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tuner as the simulator plays it, without a port: bytes from the
// station go in, the bytes to send back come out as chunks (each chunk one
// write; a driver sends later chunks after a pause). Every received byte is
// logged with its time.
//
// What the station can set: the frequency code (four nibbles 0x0h..0x3h,
// taken when the fourth arrives in order), the flags byte 0x4h (0x08 LNA
// off, 0x04 AFC on), the attenuator byte 0x5h. A state request 0x6F 0x7C is
// answered with a 15-byte burst: frequency nibbles, flags (with SYN1 0x02
// and SYN2 0x01), attenuators, RSSI1, RSSI2, AFC level (three nibbles each).
//
// Scripted faults: silence, garbage before an answer, answers split in two
// writes, a wrong frequency echoed, an amplifier state other than the one
// set. Thread-safe.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <vector>

struct TTunerModelState {
  std::uint16_t freqCode = 30000;  // 403 MHz
  bool lnaOn = false;
  bool afcOn = false;
  bool syn1 = false;
  bool syn2 = false;
  std::uint8_t attenuators = 0;  // low nibble of the attenuator byte
  std::uint16_t rssi1 = 0;       // 12 bits
  std::uint16_t rssi2 = 0;
  std::uint16_t afcLevel = 0;
};

struct TTunerLogEntry {
  std::chrono::steady_clock::time_point at;
  std::uint8_t byte;
};

class TTunerModel {
 public:
  static constexpr int kAnswerSize = 15;

  explicit TTunerModel(std::uint32_t seed = 1);

  TTunerModelState State() const;
  // Values the tuner measures (they are not set by the station).
  void SetMeasured(std::uint16_t rssi1, std::uint16_t rssi2, std::uint16_t afcLevel, bool syn1,
                   bool syn2);
  void SetState(const TTunerModelState& s);

  // --- scripted behaviour ---
  // No answers while silent (bytes are still taken and logged).
  void SetSilent(bool silent);
  // The next answer is preceded by n random bytes, in a write of their own.
  void AddGarbage(int n);
  // The next count answers go out as two writes: the first `first` bytes,
  // then the rest.
  void SplitAnswers(int count, int first = 2);
  // The next count answers report the frequency code plus delta.
  void EchoWrongFrequency(int count, int delta);
  // Reports this amplifier state whatever was set (nothing: as set).
  void ForceLna(std::optional<bool> on);

  // Takes bytes from the station; returns the writes to make in answer.
  std::vector<std::vector<std::uint8_t>> Receive(std::span<const std::uint8_t> bytes);

  // --- what happened ---
  std::vector<TTunerLogEntry> Log() const;
  std::vector<std::uint8_t> Received() const;
  // How often a byte sequence occurs in what was received.
  int CountReceived(std::span<const std::uint8_t> sequence) const;
  // Received bytes whose high nibble is cmd (0x4 flags, 0x5 attenuators).
  int CountCommand(std::uint8_t cmd) const;
  int StateRequests() const;
  int Answers() const;
  // Complete frequency codes received, in order.
  std::vector<std::uint16_t> FrequencyWrites() const;
  void ClearLog();

 private:
  std::vector<std::uint8_t> AnswerLocked();

  mutable std::mutex m_;
  TTunerModelState s_;
  std::mt19937 rng_;
  bool silent_ = false;
  int garbage_ = 0;
  int splitCount_ = 0;
  int splitFirst_ = 2;
  int wrongCount_ = 0;
  int wrongDelta_ = 0;
  std::optional<bool> forcedLna_;
  // Frequency being received: the code and how many nibbles came in order.
  std::uint16_t freqIn_ = 0;
  int freqNibbles_ = 0;
  bool lastWasRequestStart_ = false;
  std::vector<TTunerLogEntry> log_;
  std::vector<std::uint16_t> freqWrites_;
  int requests_ = 0;
  int answers_ = 0;
};
