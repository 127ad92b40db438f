// SPDX-License-Identifier: GPL-3.0-or-later
#include "sourceLocalNordakHardwareV1/ShutdownActuator.h"

#include <systemd/sd-bus.h>

#include <cstring>

#include "core/Options.h"

namespace {

// Owns one bus connection and the error and reply of one call.
struct TBusCall {
  sd_bus* bus = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  // Releases the reply, the error and the connection whichever way PowerOff returns, so no early
  // return leaks them.
  ~TBusCall() {
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
  }
};

std::string Errno(const char* what, int r) {
  // sd-bus returns errors as negative errno values, hence the sign flip.
  return std::string(what) + ": " + std::strerror(-r);
}

}  // namespace

TLogindShutdownActuator::TLogindShutdownActuator(std::string busAddress,
                                                 std::chrono::milliseconds timeout)
    : busAddress_(std::move(busAddress)), timeout_(timeout) {}

TShutdownResult TLogindShutdownActuator::PowerOff(std::string& error) {
  TBusCall call;
  int r;
  // An empty address uses the system bus; otherwise a client connection is made to the given
  // address and started, each step only if the last one succeeded.
  if (busAddress_.empty()) {
    r = sd_bus_open_system(&call.bus);
  } else {
    r = sd_bus_new(&call.bus);
    if (r >= 0) r = sd_bus_set_address(call.bus, busAddress_.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(call.bus, 1);
    if (r >= 0) r = sd_bus_start(call.bus);
  }
  if (r < 0) {
    error = Errno("system bus", r);
    return TShutdownResult::Refused;
  }
  // The timeout is in microseconds: the default 5000 ms becomes 5,000,000.
  sd_bus_set_method_call_timeout(call.bus, static_cast<uint64_t>(timeout_.count()) * 1000);
  r = sd_bus_call_method(call.bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                         "org.freedesktop.login1.Manager", "PowerOff", &call.error, &call.reply,
                         "b", 0);
  if (r < 0) {
    // A D-Bus error from logind is preferred over the bare errno.
    if (sd_bus_error_is_set(&call.error)) {
      error = std::string(call.error.name) + ": " + (call.error.message ? call.error.message : "");
    } else {
      error = Errno("PowerOff", r);
    }
    return TShutdownResult::Refused;
  }
  return TShutdownResult::Requested;
}

std::unique_ptr<TShutdownActuator> MakeShutdownActuatorFromOptions() {
  // The option is read each time an actuator is made; without Options the logind actuator is used.
  if (Options && Options->getBoolean(kOptShutdownDryRun))
    return std::make_unique<TDryRunShutdownActuator>();
  return std::make_unique<TLogindShutdownActuator>();
}
