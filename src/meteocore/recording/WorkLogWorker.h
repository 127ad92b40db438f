// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The worker threads of the working logger (writer, watch, simulator): a
// named thread running one loop function, which sleeps on a condition
// variable between rounds and is woken by producers, controls or Stop().

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class TWorkLogWorker {
 public:
  // name is the thread's name for the logs; niceness > 0 lowers the
  // thread's scheduling priority (19 = lowest).
  TWorkLogWorker(std::string name, std::function<void(TWorkLogWorker&)> loop, int niceness = 0);
  ~TWorkLogWorker();  // Stop()
  TWorkLogWorker(const TWorkLogWorker&) = delete;
  TWorkLogWorker& operator=(const TWorkLogWorker&) = delete;

  // Starts the thread; later calls do nothing.
  void Start();
  // Asks the loop to end, wakes it and joins the thread. Idempotent.
  void Stop();
  // True once Stop() was called or the program is stopping; the loop checks it.
  bool Terminated() const;
  // Wakes a waiting loop; a wake given while the loop runs is kept for its
  // next wait.
  void Wake();
  // Called by the loop: waits until woken, stopped or the timeout passed.
  void WaitWake(std::chrono::milliseconds timeout = std::chrono::milliseconds::max());

  const std::string& Name() const { return name_; }

 private:
  std::string name_;
  std::function<void(TWorkLogWorker&)> loop_;
  int niceness_;
  std::thread thread_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  bool wake_ = false;
  bool stop_ = false;
};
