// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Two ways to run the tuner against the simulated tuner, behind one face so
// that one table of cases runs on both:
//  - SteppedTunerRig: the protocol core alone, one round per step, the
//    simulator's answers handed over one write per read (exact counts, a
//    split answer always arrives split);
//  - PtyTunerRig: the real TTunerControl with its worker thread, its
//    serial port on a pseudo-terminal, the simulator on its own thread.

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/GlobalVars.h"
#include "core/Options.h"
#include "core/tests/TestSupport.h"
#include "devsim/TunerModel.h"
#include "devsim/TunerSimulator.h"
#include "sourceLocalNordakHardwareV1/TunerControl.h"
#include "sourceLocalNordakHardwareV1/TunerProtocol.h"

class TunerRig {
 public:
  virtual ~TunerRig() = default;
  virtual TTunerModel& Sim() = 0;
  virtual void SetFrequency(std::uint32_t hz) = 0;
  virtual void SetFlags(bool afc, bool lna) = 0;
  virtual void SetATTS(bool auto1, bool en1, bool auto2, bool en2) = 0;
  virtual TTunerParams State() = 0;
  virtual bool Available() = 0;
  virtual TTunerCounters Counters() = 0;
  // Bytes on the line from the tuner, unasked.
  virtual void Inject(const std::vector<std::uint8_t>& bytes) = 0;
  virtual void SetReplay(bool on) = 0;
  // Runs rounds until pred holds; false when it does not within maxRounds.
  virtual bool RunUntil(const std::function<bool()>& pred, int maxRounds = 400) = 0;
  virtual void RunRounds(int n) = 0;
  // Counts fixed by the protocol alone are checked exactly on a stepped rig;
  // with real threads an answer may still be on its way when a switch is
  // thrown.
  virtual bool Stepped() const = 0;
};

class SteppedTunerRig final : public TunerRig {
 public:
  SteppedTunerRig() : core_(cs_), io_(sim_) {
    // As the tuner control does at creation with the stored flags.
    core_.SetFlags(false, false);
  }
  TTunerModel& Sim() override { return sim_; }
  void SetFrequency(std::uint32_t hz) override { core_.SetFrequency(hz); }
  void SetFlags(bool afc, bool lna) override { core_.SetFlags(afc, lna); }
  void SetATTS(bool a1, bool e1, bool a2, bool e2) override { core_.SetATTS(a1, e1, a2, e2); }
  TTunerParams State() override { return core_.State(); }
  bool Available() override { return core_.Available(); }
  TTunerCounters Counters() override { return core_.Counters(); }
  void Inject(const std::vector<std::uint8_t>& bytes) override { io_.chunks.push_back(bytes); }
  void SetReplay(bool on) override { replay_ = on; }
  bool RunUntil(const std::function<bool()>& pred, int maxRounds) override {
    for (int i = 0; i < maxRounds; ++i) {
      if (pred()) return true;
      Step();
    }
    return pred();
  }
  void RunRounds(int n) override {
    for (int i = 0; i < n; ++i) Step();
  }
  bool Stepped() const override { return true; }
  TTunerRoundResult Step() {
    if (replay_) return core_.Round(replayIo_, true);
    return core_.Round(io_, false);
  }

 private:
  // The line: what the station writes goes to the simulator at once; each
  // read takes the oldest pending write of the simulator.
  struct Line final : TTunerIo {
    explicit Line(TTunerModel& m) : model(m) {}
    int Read(std::uint8_t* buf, int size) override {
      if (chunks.empty()) return 0;
      std::vector<std::uint8_t>& c = chunks.front();
      const int n = std::min<int>(size, static_cast<int>(c.size()));
      std::copy(c.begin(), c.begin() + n, buf);
      c.erase(c.begin(), c.begin() + n);
      if (c.empty()) chunks.pop_front();
      return n;
    }
    int Write(const std::uint8_t* buf, int size) override {
      for (auto& c : model.Receive({buf, static_cast<std::size_t>(size)})) chunks.push_back(c);
      return size;
    }
    void Pause(std::chrono::milliseconds) override {}
    TTunerModel& model;
    std::deque<std::vector<std::uint8_t>> chunks;
  };
  struct NoLine final : TTunerIo {
    int Read(std::uint8_t*, int) override { return 0; }
    int Write(const std::uint8_t*, int) override {
      ADD_FAILURE() << "written during a replay";
      return -1;
    }
    void Pause(std::chrono::milliseconds) override {}
  };

  std::recursive_mutex cs_;
  TTunerCore core_;
  TTunerModel sim_;
  Line io_;
  NoLine replayIo_;
  bool replay_ = false;
};

class PtyTunerRig final : public TunerRig {
 public:
  PtyTunerRig() : sim_(root_.path() / "tuner") {
    initializeOptions();
    Options->setstr("TTunerControl.com", sim_.Link().string());
    tuner_ = std::make_unique<TTunerControl>();
  }
  ~PtyTunerRig() override {
    tuner_.reset();
    finalizeOptions();
  }
  TTunerControl& Tuner() { return *tuner_; }
  TTunerSimulator& Simulator() { return sim_; }
  TTunerModel& Sim() override { return sim_.Model(); }
  void SetFrequency(std::uint32_t hz) override { tuner_->SettunerFreq(hz); }
  void SetFlags(bool afc, bool lna) override { tuner_->SetFlags(afc, lna); }
  void SetATTS(bool a1, bool e1, bool a2, bool e2) override { tuner_->SetATTS(a1, e1, a2, e2); }
  TTunerParams State() override { return tuner_->TunerState(); }
  bool Available() override { return tuner_->isTunerAnswer(); }
  TTunerCounters Counters() override { return tuner_->Counters(); }
  void Inject(const std::vector<std::uint8_t>& bytes) override { sim_.Inject(bytes); }
  void SetReplay(bool on) override { isSimulating = on; }
  bool RunUntil(const std::function<bool()>& pred, int maxRounds) override {
    const std::uint64_t last = tuner_->Counters().rounds + static_cast<std::uint64_t>(maxRounds);
    // A safety net only: the rounds bound the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!pred()) {
      if (tuner_->Counters().rounds > last || std::chrono::steady_clock::now() > deadline)
        return pred();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  void RunRounds(int n) override {
    const std::uint64_t until = tuner_->Counters().rounds + static_cast<std::uint64_t>(n);
    RunUntil([&] { return tuner_->Counters().rounds >= until; }, n + 1);
  }
  bool Stepped() const override { return false; }

 private:
  TempStationRoot root_;
  ScopedGlobal replay_{isSimulating, false};
  TTunerSimulator sim_;
  std::unique_ptr<TTunerControl> tuner_;
};
