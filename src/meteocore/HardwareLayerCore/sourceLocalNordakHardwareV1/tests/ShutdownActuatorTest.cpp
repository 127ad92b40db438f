// SPDX-License-Identifier: GPL-3.0-or-later
// The logind power-off against a private message bus: a bus daemon of the
// test's own and a stand-in for logind that takes the call, or refuses it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sourceLocalNordakHardwareV1/ShutdownActuator.h"

// posix_spawnp below hands this process's environment to the daemon through this variable.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// A message bus daemon on a socket in a temporary folder; every name may be
// owned and every call made.
class PrivateBus {
 public:
  PrivateBus() {
    // mkdtemp replaces the six X characters in place, so the template has to be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/zmbusXXXXXX";
    dir_ = ::mkdtemp(tmpl);
    // The config file and the listening socket both sit in this folder, so the remove_all in the
    // destructor clears both.
    const fs::path config = dir_ / "bus.conf";
    std::ofstream(config)
        << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>custom</type>
  <listen>unix:path=)"
        << (dir_ / "bus").string() << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";
    int out[2];
    // O_CLOEXEC keeps both pipe ends out of the daemon. The dup2 below gives the child a copy on
    // descriptor 1 without that flag, so only its standard output reaches the pipe.
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // With --print-address=1 the daemon writes its address to descriptor 1, and this action points
    // that descriptor at the pipe.
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    const std::string configArg = "--config-file=" + config.string();
    std::vector<char*> argv = {
        const_cast<char*>("dbus-daemon"),       const_cast<char*>(configArg.c_str()),
        const_cast<char*>("--nofork"),          const_cast<char*>("--nopidfile"),
        const_cast<char*>("--print-address=1"), nullptr};
    // If the spawn fails, pid_ becomes -1, the read loop is skipped and address_ stays empty. Each
    // test asserts against that empty address.
    if (::posix_spawnp(&pid_, "dbus-daemon", &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    // The parent closes its write end next. A daemon that exits before printing then gives end of
    // file, and the read does not block forever.
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    // The daemon prints its address once it listens.
    char c;
    while (pid_ > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
    ::close(out[0]);
  }
  ~PrivateBus() {
    // SIGTERM and then waitpid reap the daemon before its folder is removed.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    // The error_code overload keeps remove_all from throwing out of a destructor.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const std::string& address() const { return address_; }

 private:
  fs::path dir_;
  pid_t pid_ = -1;
  std::string address_;
};

// Stands in for logind: owns org.freedesktop.login1 and answers PowerOff
// with success or with a refusal.
class FakeLogind {
 public:
  FakeLogind(const std::string& address, bool refuse) : refuse_(refuse) {
    if (sd_bus_new(&bus_) < 0) return;
    // Setting the bus client flag makes sd_bus_start send Hello. The connection then has a unique
    // name before it asks for the well-known one.
    if (sd_bus_set_address(bus_, address.c_str()) < 0 || sd_bus_set_bus_client(bus_, 1) < 0 ||
        sd_bus_start(bus_) < 0)
      return;
    // Passing this as userdata is how the static PowerOff finds its object.
    if (sd_bus_add_object_vtable(bus_, &slot_, "/org/freedesktop/login1",
                                 "org.freedesktop.login1.Manager", kVtable, this) < 0)
      return;
    if (sd_bus_request_name(bus_, "org.freedesktop.login1", 0) < 0) return;
    // ready_ is set only when every step above succeeded. On any failure no thread runs, and the
    // tests assert ready() before calling.
    ready_ = true;
    thread_ = std::thread([this] {
      while (!stop_) {
        // A positive result means a message was handled, so the loop runs again at once. Zero
        // means idle, so it waits at most 50 000 µs (50 ms) before it checks stop_ again. A
        // negative result ends the thread.
        const int r = sd_bus_process(bus_, nullptr);
        if (r < 0) return;
        if (r == 0) sd_bus_wait(bus_, 50'000);
      }
    });
  }
  ~FakeLogind() {
    // stop_ is set and the thread joined before slot and bus are released, because the thread uses
    // bus_ until it sees stop_. The join can take up to one 50 ms wait.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    sd_bus_slot_unref(slot_);
    sd_bus_flush_close_unref(bus_);
  }
  bool ready() const { return ready_; }
  // Returns a copy taken under m_, because PowerOff appends from the bus thread.
  std::vector<int> calls() {
    std::lock_guard l(m_);
    return calls_;
  }

 private:
  static int PowerOff(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    auto* self = static_cast<FakeLogind*>(userdata);
    int interactive = -1;
    // The boolean argument is read into an int. On a malformed message the negative result is
    // returned before any call is recorded.
    const int r = sd_bus_message_read(m, "b", &interactive);
    if (r < 0) return r;
    {
      std::lock_guard l(self->m_);
      self->calls_.push_back(interactive);
    }
    // A refused call is still recorded. The negative return from sd_bus_error_set makes sd-bus
    // reply with that error name and message.
    if (self->refuse_)
      return sd_bus_error_set(error, "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired",
                              "Interactive authentication required.");
    return sd_bus_reply_method_return(m, nullptr);
  }
  static const sd_bus_vtable kVtable[];

  bool refuse_;
  bool ready_ = false;
  sd_bus* bus_ = nullptr;
  sd_bus_slot* slot_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex m_;
  std::vector<int> calls_;
};

// PowerOff takes one boolean and returns nothing. The UNPRIVILEGED flag lets callers without
// privileges invoke it.
const sd_bus_vtable FakeLogind::kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("PowerOff", "b", "", FakeLogind::PowerOff, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

TEST(LogindShutdown, PowerOffWithoutInteractionArrives) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  FakeLogind logind(bus.address(), false);
  ASSERT_TRUE(logind.ready());
  TLogindShutdownActuator actuator(bus.address());
  std::string error;
  EXPECT_EQ(actuator.PowerOff(error), TShutdownResult::Requested) << error;
  // The one recorded argument is 0, so the actuator asked for power-off without interactive
  // authorization.
  EXPECT_EQ(logind.calls(), std::vector<int>{0});
}

TEST(LogindShutdown, ARefusalComesBackWithItsErrorName) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  FakeLogind logind(bus.address(), true);
  ASSERT_TRUE(logind.ready());
  TLogindShutdownActuator actuator(bus.address());
  std::string error;
  EXPECT_EQ(actuator.PowerOff(error), TShutdownResult::Refused);
  // The actuator is expected to report the refusal as the error name, a colon and a space, then
  // the message.
  EXPECT_EQ(error,
            "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired: Interactive "
            "authentication required.");
  EXPECT_EQ(logind.calls().size(), 1u);
}

TEST(LogindShutdown, NoLogindOnTheBusIsARefusal) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  TLogindShutdownActuator actuator(bus.address());
  std::string error;
  EXPECT_EQ(actuator.PowerOff(error), TShutdownResult::Refused);
  // rfind with position 0 matches only at the start, so the error must begin with the
  // ServiceUnknown name, and anything may follow it.
  EXPECT_EQ(error.rfind("org.freedesktop.DBus.Error.ServiceUnknown", 0), 0u) << error;
}

TEST(LogindShutdown, NoBusIsARefusal) {
  // The socket path lies in a folder that does not exist, so the connection fails before any call.
  // The test only requires a non-empty error.
  TLogindShutdownActuator actuator("unix:path=/nonexistent/zm-no-bus");
  std::string error;
  EXPECT_EQ(actuator.PowerOff(error), TShutdownResult::Refused);
  EXPECT_FALSE(error.empty());
}

}  // namespace
