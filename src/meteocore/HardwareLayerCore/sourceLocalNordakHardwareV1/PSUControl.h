// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TPSUControl: the receiver's power-supply unit on its serial port (115 200
// baud, 8N1; the unit talks, the station only listens). It keeps each
// supply line's reading and history, raises line alerts (message 1036 to
// the window), announces the change between mains and the backup battery,
// and powers the computer off when the battery runs low while the station
// runs on it.
//
// Messages, ASCII: "S" + one character (power source: "0" backup battery,
// anything else mains); a line key "A".."E" + three digits d1 d2 d3, the
// reading (10 × d1 + d2 + d3 / 10) × the line's multiplier, in volts. Any
// other byte is skipped; a line message whose three characters are not all
// digits is dropped whole. A message is taken only when it is complete, so
// one split across reads loses nothing.
//
// The worker thread "TPSUControl" reads and parses; the report handler runs
// on it. Public members are safe from any thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "sourceLocalNordakHardwareV1/ComPort.h"
#include "sourceLocalNordakHardwareV1/DeviceClock.h"
#include "sourceLocalNordakHardwareV1/DevicePort.h"
#include "sourceLocalNordakHardwareV1/PSULines.h"
#include "sourceLocalNordakHardwareV1/ShutdownActuator.h"

class TSimpleThread;
class TUBuffer;

// The window message of a power alert and its first parameter; the second
// is the alert type (0 low, 1 high) + the line index × 100.
inline constexpr int kMsgPowerAlert = 1036;
inline constexpr int kPowerAlertWParam = 1001;

// The window's side of the power alerts: called on the power-supply worker,
// only while the program has a window (isNotGui false). An implementation
// queues the event for its own thread and returns at once.
class TPowerAlertObserver {
 public:
  virtual ~TPowerAlertObserver() = default;
  virtual void OnPowerAlert(int wParam, int lParam) = 0;
};
// Installs the window's observer (nullptr: none). Thread-safe.
void SetPowerAlertObserver(TPowerAlertObserver* observer);

// One line report: index, nominal, value, last value (0 on the line's first
// reading; peers take a value above 0 as valid), the warning and fault
// margins either side of the nominal, and the line's name.
using TPSUCallBack = std::function<void(int Index, float Nominal, float Value, float Lastvalue,
                                        float MaxWarnDelta, float MinWarnDelta, float MaxFaultDelta,
                                        float MinFaultDelta, const std::string& LineName)>;

// What the parser saw and did.
struct TPSUCounters {
  std::uint64_t lineMessages = 0;         // line readings taken
  std::uint64_t droppedLineMessages = 0;  // line messages with a non-digit
  std::uint64_t sourceMessages = 0;       // power-source messages
  std::uint64_t noiseBytes = 0;           // bytes skipped
  std::uint64_t overflowBytes = 0;        // bytes the ring buffer could not take
  std::uint64_t sourceChanges = 0;        // changes of power source announced
  std::uint64_t alerts = 0;               // alerts raised
  std::uint64_t shutdownRequests = 0;     // power-offs asked for
};

class TPSUControl {
 public:
  static constexpr const char* kClassName = "TPSUControl";
  static constexpr std::uint32_t kReadBufSize = 65536;

  // Creates the lines and the worker and opens the first port, "COM8"
  // (quietly: the owner then sets the configured one). actuator powers the
  // computer off (nullptr: as the options say).
  explicit TPSUControl(std::unique_ptr<TShutdownActuator> actuator = nullptr,
                       TDeviceClock& clock = SystemDeviceClock());
  // Stops the worker, closes the port.
  ~TPSUControl();
  TPSUControl(const TPSUControl&) = delete;
  TPSUControl& operator=(const TPSUControl&) = delete;

  TComPortParams Com() const;
  // Copies the settings, stores the port name under "TPSUControl.com" and
  // reopens the port (which forgets the power source heard so far).
  void SetCom(const TComPortParams& params);

  bool isComOpened() const;
  bool isBackupPower() const { return FBackupPower.load(); }
  // Some alertable line has an active alert.
  bool isOnAlertState();
  void SetOnDataReceive(TPSUCallBack handler);

  // Wakes the worker.
  void Resume();
  // Appends bytes to the input as if the port had delivered them. An
  // overflow is reported once (until the buffer takes a whole block again).
  void AddDataToinputBuffer(const void* data, std::uint32_t length);
  // Parses what is buffered; an incomplete message waits for its rest.
  void ProcessReadBuf();

  TPSULines Lines;
  TPSUCounters Counters() const;
  TDevicePortStats PortStats() const;

 private:
  std::uint32_t Worker(std::atomic<bool>& running);
  void ReopenPort();
  void PutBytes(const std::uint8_t* data, std::uint32_t length);
  void TakePowerSource(char c);
  void TakeLineReading(char key, int d1, int d2, int d3);
  void DoAlert(int index, int type);
  void ShutdownPC();
  void EndShutdownEpisode();

  TDeviceClock& clock_;
  TComPortParams FComParams;
  mutable std::recursive_mutex threadcs;  // the port, the buffer, parsing
  TDevicePort port_;
  std::unique_ptr<TUBuffer> ReadBuf;
  std::atomic<bool> FBackupPower{true};
  bool FNotBackupPowerFirstRcv = false;  // a power-source message came since the port opened
  int BackupLine = -1;
  std::mutex handlerMutex_;
  std::shared_ptr<const TPSUCallBack> FOnDataReceive;
  std::unique_ptr<TShutdownActuator> actuator_;
  bool shutdownEpisode_ = false;  // qualifying readings in a row
  bool overflowReported_ = false;
  TPSUCounters counters_;
  std::unique_ptr<TSimpleThread> Thread;
};
