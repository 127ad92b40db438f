// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TDataDecoderLinein: the station's telemetry decoder object. The hardware
// side hands it blocks of signed 8-bit samples (DataReceive, on the source's
// thread); they go into a 4 MiB ring buffer and the decoder's own worker
// thread runs the synchronous decoder core over them. DataReceive also
// feeds the audible monitor and the line-in preview.
//
// Thread-safe as documented per method. The collector link and the hooks
// are fixed at construction.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/UBuffer.h"
#include "decoder/DecoderCounters.h"
#include "decoder/DecoderLink.h"
#include "decoder/K7DecoderCore.h"
#include "flight/UniPacket.h"

class TSimpleThread;
class TThread;

// Calls out of the decoder to parts of the program that may not exist yet;
// an empty function leaves its step out.
struct TDecoderHooks {
  // A frame with a valid check was recognised (the hardware controller's
  // TelemetryReceived). Decoder thread.
  std::function<void()> TelemetryReceived;
  // Receiver signal level in dBm, for the monitor's noise gate. Input thread.
  std::function<double()> TunerGetDBM;
  // The input player: takes monitor audio, or drops what it holds. Input thread.
  std::function<void(const std::uint8_t* data, int len)> MonitorWrite;
  std::function<void()> MonitorClear;
  // Switches the station data client on (network sonde) or off.
  std::function<void(bool active)> SetNetworkClientActive;
};

// Shown to the operator when the sonde type cannot change now.
inline constexpr const char* kSondeTypeBusyText =
    "Невозможно изменить параметр в процессе сбора данных";

class TDataDecoderLinein {
 public:
  static constexpr std::uint32_t kBufferSize = 4194304;  // 4 MiB of samples
  static constexpr int kPreviewSamples = 300;

  // Creates the buffer, applies the sonde type and starts the worker thread
  // "TDataDecoderLinein". link may be null (collector steps left out). clock
  // is the wall clock of the telemetry-loss check (steady clock by default).
  TDataDecoderLinein(TSondeType sondeType, TDecoderCollectorLink* link = nullptr,
                     TDecoderHooks hooks = {}, TK7DecoderCore::TClock clock = {});
  // Stops the worker thread and waits for it, then frees the rest.
  virtual ~TDataDecoderLinein();
  TDataDecoderLinein(const TDataDecoderLinein&) = delete;
  TDataDecoderLinein& operator=(const TDataDecoderLinein&) = delete;

  std::string Name() const { return "Base decoder class"; }

  // The hardware controller's telemetry callback: queues dLen samples
  // (what does not fit is dropped and counted), wakes the worker, keeps
  // every fourth block for the preview and feeds the monitor. Called on the
  // source's thread; one source thread at a time.
  void DataReceive(const std::int8_t* buf, int dLen);

  // Refused (false) while the flight is rising or falling, and for a value
  // that is no sonde type; the caller then tells the operator
  // kSondeTypeBusyText. Otherwise the type is stored and logged,
  // synchronisation restarts and the flight record is cleared. Any thread.
  bool SetSondeType(TSondeType sondeType);
  TSondeType Sondetype() const { return core_.Sondetype(); }

  // The user interface wants the samples of each frame (only with a window).
  void SetSavePacketData(bool on);
  bool SavePacketFlag() const { return core_.SavePacketFlag(); }
  bool TakeSavedPacketData(std::vector<std::int8_t>& out) { return core_.TakeSavedPacketData(out); }
  // The last preview block (up to 300 samples). Any thread.
  std::vector<std::int8_t> CopyPreview() const;

  // Any thread.
  double FrameTicks() const { return core_.FrameTicks(); }
  int StackedPckts() const { return core_.StackedPckts(); }
  void ResetShownFrameCounter() { core_.ResetShownFrameCounter(); }
  TDecoderCounters Counters() const { return core_.Counters(); }
  std::uint32_t QueuedSamples() { return Buffer.DataSize(); }
  // Free room of the input queue, in samples. Any thread.
  std::uint32_t QueueFreeSpace() { return Buffer.FreeSpace(); }
  // Waits until the input queue has room for n samples, so that a source
  // faster than the decoder (a replay, a file) loses nothing: true then. A
  // source that has to wait is woken by the worker once a quarter of the
  // queue is free (or n, if more), so that it refills in a burst. False at
  // once when n is more than the queue holds, or when the worker has looked
  // at everything queued and waits for more (no room comes without more
  // input); false when the timeout passes or the decoder stops (its
  // destructor; isStopping, which the worker reports when it ends). Called
  // by the one source thread; not by the worker.
  bool WaitForQueueSpace(std::uint32_t n,
                         std::chrono::milliseconds timeout = std::chrono::milliseconds::max());
  // The stream position (the numbering of the packets' SRC.Ticks) that the
  // next sample stored by DataReceive gets: the samples consumed so far plus
  // those waiting. Any thread.
  std::int64_t StreamPosition();

  // Batch decoding (a recording decoded as fast as the machine allows): the
  // pause between rounds, 10 ms by default, may be shortened. Any thread.
  void SetRoundPause(std::chrono::milliseconds pause) { roundPause_.store(pause.count()); }
  // Batch decoding: the same input gives the same packets however it is
  // split into blocks and however the threads are scheduled (see
  // TK7DecoderCore::SetBatchMode). Switching it off also forgets the end of
  // input. Any thread.
  void SetBatchMode(bool on);
  // No more input follows: the worker searches what is left, down to the
  // last partial window. New input (a live source) clears it. Any thread.
  void EndOfInput();
  // Waits until the worker can go no further without more input and no round
  // is in progress: everything decodable that was queued so far has been
  // decoded (with EndOfInput, everything queued). False on timeout, or when
  // the worker has ended (isStopping) without getting there.
  bool WaitDrained(std::chrono::milliseconds timeout);

  std::int64_t DataReceiverDivider() const { return dataReceiverDivider_.load(); }
  std::int64_t globaldcounter() const { return globaldcounter_.load(); }

 private:
  std::uint32_t DataDecodeThread(std::atomic<bool>& running);
  void SuspendUntilInput(TThread* self, std::int64_t seen, int endCount);
  // The worker moved on (consumed input, went idle or ended): wakes the
  // waiters of WaitForQueueSpace and WaitDrained.
  void SignalProgress();
  // The idle worker has seen all input written and every end of input.
  bool IdleWithNothingNew();
  bool Stopped() const;

  TDecoderCollectorLink* const link_;
  const TDecoderHooks hooks_;
  TUBuffer Buffer;
  // Guards the core between the worker and a change of sonde type.
  std::mutex coreMutex_;
  TK7DecoderCore core_;
  std::atomic<bool> stop_{false};
  std::atomic<std::int64_t> roundPause_{10};  // ms
  // Set by the worker while it waits for input, with the queue's write total
  // it had seen when its last round began (WaitDrained compares them: input
  // written during a round has not been looked at).
  std::atomic<bool> idle_{false};
  std::atomic<std::int64_t> idleWritten_{-1};
  // Ends of input announced, and how many of them the idle worker's last
  // round had seen.
  std::atomic<int> endCount_{0};
  std::atomic<int> idleEndCount_{0};
  // Set when the worker's loop has ended (stop, isStopping).
  std::atomic<bool> workerEnded_{false};
  // The free room at which a source waiting in WaitForQueueSpace is woken;
  // 0 while none waits.
  std::atomic<std::uint32_t> wakeRoom_{0};
  // Signalled by the worker with SignalProgress; the state it tells of is in
  // the atomics above and the queue, each changed before the signal.
  std::mutex progressMutex_;
  std::condition_variable progress_;
  std::unique_ptr<TSimpleThread> Thread;

  std::atomic<std::int64_t> dataReceiverDivider_{0};
  std::atomic<std::int64_t> globaldcounter_{0};
  std::vector<std::uint8_t> monitor_;  // input thread only
  mutable std::mutex previewMutex_;
  std::array<std::int8_t, kPreviewSamples> ControlInBuf{};
  int ControlInBufLen = 0;
};
