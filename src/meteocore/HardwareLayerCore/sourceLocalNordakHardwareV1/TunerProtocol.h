// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tuner's serial protocol and the poll round of its worker, without a
// port or a thread of its own: TTunerCore keeps the tuner's state and the
// pending transmissions, and one Round() reads the tuner's answer, decides
// what to send and sends it through a TTunerIo (a serial port, or a test's
// fake). The 1 ms pauses between bytes go through the io too.
//
// Every byte on the line is one command: the high nibble says what, the low
// nibble carries four data bits. See TTunerCore::Round for the rules.
//
// Thread-safe: the state is guarded by the lock given at construction (the
// setters and getters take it briefly; a round takes it only around its
// decisions, never across port I/O).

#include <chrono>
#include <cstdint>
#include <mutex>

// The tuner's state and the pending transmissions.
struct TTunerParams {
  std::uint32_t Freq = 403'000'000;  // current frequency, Hz
  bool isLNAread = false;            // low-noise amplifier as reported
  bool isLNAset = false;             // low-noise amplifier requested
  bool isAFCset = false;             // frequency control requested
  bool isAFCread = false;            // frequency control as reported
  bool isATT1AUTO = false;           // attenuator 1 automatic
  bool isATT2AUTO = false;
  bool isATT1EN = false;  // attenuator 1 on
  bool isATT2EN = false;
  bool isRF = false;              // not used
  std::uint16_t RRSSI1 = 0;       // signal strength, channel 1, 12 bits
  std::uint16_t RRSSI2 = 0;       // signal strength, channel 2, 12 bits
  std::uint16_t AFCLEVEL = 0;     // frequency control level, 12 bits
  bool SYN1 = false;              // channel 1 synchronised
  bool SYN2 = false;              // channel 2 synchronised
  std::uint16_t _freq16r = 0;     // frequency code being received
  std::uint16_t _freq16w = 0;     // frequency code to send
  std::uint8_t _sendflags = 111;  // flag byte sends done (111: nothing pending)
  std::uint8_t _sendfreq = 111;   // frequency sends done; 2 = being verified
  std::uint8_t _sendatt = 111;    // attenuator byte sends done
  bool operator==(const TTunerParams&) const = default;
};

// Nothing pending in a transmission counter.
inline constexpr std::uint8_t kTunerNothingPending = 111;
// Frequency code: 100 Hz steps above 400 MHz, 0 .. 60 000.
inline constexpr std::uint32_t kTunerBaseFrequency = 400'000'000;
inline constexpr std::uint32_t kTunerTopFrequency = 406'000'000;
inline constexpr std::uint32_t kTunerFrequencyStep = 100;
// Lock identifier of the tuner's state.
inline constexpr int kTunerLockId = 14;
// Polls without an answer after which the tuner counts as silent, live and
// while a recording is replayed.
inline constexpr int kTunerSilentPolls = 20;
inline constexpr int kTunerSilentReplayPolls = 300;
// An answer: a read that brought more than this many bytes.
inline constexpr int kTunerAnswerBytes = 5;
// Bytes read per round, and discarded after sending a frequency.
inline constexpr int kTunerReadSize = 65;
inline constexpr int kTunerDiscardSize = 128;

// The commands the station sends.
inline constexpr std::uint8_t kTunerStateRequest[2] = {0x6F, 0x7C};
std::uint8_t TunerFlagsByte(bool afcOn, bool lnaOn);
std::uint8_t TunerAttenuatorByte(bool att1On, bool att2On, bool att1Auto, bool att2Auto);
// The four frequency bytes 0x0h, 0x1h, 0x2h, 0x3h of a code, most
// significant nibble first.
void TunerFrequencyBytes(std::uint16_t code, std::uint8_t out[4]);
// The code of a frequency after clamping it to 400 .. 406 MHz (truncated to
// a 100 Hz step), and the frequency of a code.
std::uint16_t TunerFrequencyCode(std::uint32_t hz);
std::uint32_t TunerCodeFrequency(std::uint16_t code);

// The port as a round sees it.
class TTunerIo {
 public:
  virtual ~TTunerIo() = default;
  // Bytes read (0 when none came), -1 when the port failed.
  virtual int Read(std::uint8_t* buf, int size) = 0;
  // Bytes written, -1 when the port failed.
  virtual int Write(const std::uint8_t* buf, int size) = 0;
  virtual void Pause(std::chrono::milliseconds d) = 0;
};

// What a round did.
enum class TTunerRoundResult {
  Polled,         // read, and sent a state request (or, replayed, only read)
  SentFrequency,  // sent the frequency code and a state request
  SentFlags,
  SentAttenuators,
  PortFailed,  // the port failed: the caller closes it
};

// Outcome counters of the rounds, for diagnostics and tests.
struct TTunerCounters {
  std::uint64_t rounds = 0;
  std::uint64_t bytesRead = 0;
  std::uint64_t answers = 0;         // reads of more than 5 bytes
  std::uint64_t frequencySends = 0;  // four-byte frequency transmissions
  std::uint64_t flagSends = 0;
  std::uint64_t attenuatorSends = 0;
  std::uint64_t stateRequests = 0;
  std::uint64_t frequencyConfirmed = 0;  // verifications that matched
  std::uint64_t frequencyRejected = 0;   // verifications that did not
};

class TTunerCore {
 public:
  // cs guards the state; it is taken as safe lock kTunerLockId.
  explicit TTunerCore(std::recursive_mutex& cs);
  TTunerCore(const TTunerCore&) = delete;
  TTunerCore& operator=(const TTunerCore&) = delete;

  // Sets the frequency: clamped to 400 .. 406 MHz, truncated to 100 Hz; it
  // is sent (twice) once the tuner answers, and again until confirmed.
  // Returns the frequency set.
  std::uint32_t SetFrequency(std::uint32_t hz);
  // Requests frequency control and the amplifier; the flag byte is sent
  // three times once the tuner answers.
  void SetFlags(bool afc, bool lna);
  // Requests only the amplifier (the automatic rule): "on" schedules the
  // flag byte; "off" reaches the tuner through the mismatch rule.
  void SetLnaRequest(bool lna);
  void SetATTS(bool isAuto1, bool isEn1, bool isAuto2, bool isEn2);
  // Forgets that the tuner answers (its port was closed).
  void SetUnavailable();

  TTunerParams State() const;
  bool Available() const;
  TTunerCounters Counters() const;

  // One poll round. With replay (a recording is replayed) io stands for the
  // replay buffer: the round only reads and sends nothing.
  TTunerRoundResult Round(TTunerIo& io, bool replay);

 private:
  // Takes one received byte into the state (lock held). Returns true when
  // it completed the four nibbles of a frequency code.
  bool TakeByte(std::uint8_t b);
  void CountPollLocked(int bytesRead, int silentLimit);

  std::recursive_mutex& cs_;
  TTunerParams t_;
  bool available_ = false;
  int availcntr_ = 0;
  // Frequency nibbles of the answer being received: bit k set when nibble k
  // (0 = bits 15..12) arrived in order since the answer's first nibble.
  unsigned nibbleMask_ = 0;
  // Bumped by each setter, so that a round's send counts only for the
  // request that was current when it decided to send.
  std::uint64_t freqGen_ = 0, flagsGen_ = 0, attGen_ = 0;
  TTunerCounters counters_;
};

// The automatic amplifier rule for the last two flight records: on only
// when both have a position and lie farther than downrange (m) and lower
// than angle (degrees).
struct TAutoLnaPoint {
  bool hasPosition = false;
  double downRange = 0;       // m
  double elevationAngle = 0;  // degrees
};
bool AutoLnaWanted(const TAutoLnaPoint& a, const TAutoLnaPoint& b, double angle, double downrange);
