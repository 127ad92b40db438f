// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The simulated tuner on a pseudo-terminal: its own thread reads what the
// station sends, gives it to the model and writes the model's answers back
// (later chunks of one answer after a short pause). Unplug and replug run
// on that thread; the calls wait until they are done.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devsim/TunerModel.h"

class TPtyLink;

class TTunerSimulator {
 public:
  // Starts the device behind link. Throws std::runtime_error when the
  // terminal cannot be made.
  explicit TTunerSimulator(std::filesystem::path link, std::uint32_t seed = 1);
  ~TTunerSimulator();
  TTunerSimulator(const TTunerSimulator&) = delete;
  TTunerSimulator& operator=(const TTunerSimulator&) = delete;

  TTunerModel& Model() { return model_; }
  const std::filesystem::path& Link() const { return linkPath_; }

  // Pause between the writes of a split answer (default 15 ms).
  void SetChunkPause(std::chrono::milliseconds d) { chunkPause_.store(d.count()); }
  // Called on the simulator's thread for every byte in ("<" ) and out (">").
  void SetTrace(std::function<void(char direction, std::uint8_t byte)> trace);

  // Writes bytes to the station unasked (a stray byte on the line).
  bool Inject(const std::vector<std::uint8_t>& bytes);

  void Unplug();
  bool Replug();
  bool Plugged();
  // Bytes written to the station so far.
  std::uint64_t BytesSent() const { return sent_.load(); }

 private:
  void Run();
  void Command(int cmd);

  TTunerModel model_;
  std::filesystem::path linkPath_;
  std::unique_ptr<TPtyLink> link_;
  int wake_ = -1;  // eventfd: a command or the end
  std::atomic<std::int64_t> chunkPause_{15};
  std::atomic<std::uint64_t> sent_{0};
  std::mutex m_;
  std::condition_variable cv_;
  std::mutex writeMutex_;  // one write to the station at a time
  int pending_ = 0;        // command for the thread: 1 unplug, 2 replug, 3 stop
  bool replugOk_ = false;
  bool plugged_ = true;
  std::function<void(char, std::uint8_t)> trace_;
  std::thread thread_;
};
