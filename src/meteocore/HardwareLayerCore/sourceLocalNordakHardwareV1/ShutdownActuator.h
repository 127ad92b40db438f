// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the power-supply monitor powers the station computer off when the
// backup battery runs low: logind's PowerOff on the system bus (never a
// shell command). The computer's policy decides whether this program may do
// it (see data/polkit/ for a rule that allows it); a refusal comes back with
// its D-Bus error and is never taken for success.

#include <chrono>
#include <memory>
#include <string>

enum class TShutdownResult {
  Requested,  // the request was accepted: the computer is going down
  Refused,    // the request failed; error tells why
  DryRun,     // nothing was asked (a demonstration or a test)
};

class TShutdownActuator {
 public:
  virtual ~TShutdownActuator() = default;
  // Asks once. error receives "<error name>: <message>" on a refusal.
  virtual TShutdownResult PowerOff(std::string& error) = 0;
};

// logind's org.freedesktop.login1.Manager.PowerOff(false) (no interactive
// authentication) on the system bus, or on the bus at busAddress when one is
// given (tests run a private bus). A call waits at most timeout.
class TLogindShutdownActuator final : public TShutdownActuator {
 public:
  explicit TLogindShutdownActuator(std::string busAddress = {},
                                   std::chrono::milliseconds timeout = std::chrono::seconds(5));
  TShutdownResult PowerOff(std::string& error) override;

 private:
  std::string busAddress_;
  std::chrono::milliseconds timeout_;
};

// Asks nothing; answers DryRun.
class TDryRunShutdownActuator final : public TShutdownActuator {
 public:
  TShutdownResult PowerOff(std::string&) override { return TShutdownResult::DryRun; }
};

// Option: power-off as a logged dry run (the demo launcher and the tests
// set it; a station powers off for real).
inline constexpr const char* kOptShutdownDryRun = "psu.shutdown.dryrun";

// The actuator the options ask for.
std::unique_ptr<TShutdownActuator> MakeShutdownActuatorFromOptions();
