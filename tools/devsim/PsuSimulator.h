// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The simulated power-supply unit on a pseudo-terminal. The unit only
// talks: each call writes to the station at once, from the calling thread.
//
// Messages: "S0" (backup battery), "S1" (mains), a line key "A".."E" with
// three digits ("D123": 12.3 × 2 V on the +24 V line). Noise never holds a
// message key, so it cannot start a message of its own.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>

class TPtyLink;

class TPsuSimulator {
 public:
  // Throws std::runtime_error when the terminal cannot be made.
  explicit TPsuSimulator(std::filesystem::path link, std::uint32_t seed = 1);
  ~TPsuSimulator();
  TPsuSimulator(const TPsuSimulator&) = delete;
  TPsuSimulator& operator=(const TPsuSimulator&) = delete;

  const std::filesystem::path& Link() const { return linkPath_; }

  // One write. False when unplugged or the write failed.
  bool Send(std::string_view bytes);
  // The first `first` bytes, a pause, then the rest.
  bool SendSplit(std::string_view bytes, std::size_t first, std::chrono::milliseconds pause);
  // n bytes of noise in one write.
  bool Noise(std::size_t n);
  // The usual report: power source and the five lines at their nominal
  // values ("S1A050B120C150D120E135").
  static std::string NominalReport(bool onBackup = false);

  void Unplug();
  bool Replug();
  bool Plugged();
  std::uint64_t BytesSent();

 private:
  std::mutex m_;
  std::filesystem::path linkPath_;
  std::unique_ptr<TPtyLink> link_;
  std::mt19937 rng_;
  std::uint64_t sent_ = 0;
};

// Noise bytes: anything but the message keys "S" and "A".."E".
std::string PsuNoise(std::mt19937& rng, std::size_t n);
