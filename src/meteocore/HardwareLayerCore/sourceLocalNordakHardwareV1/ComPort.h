// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Serial port helpers of the receiver's devices (tuner, power supply) and of
// the weather-station plug-in, on termios. Depends on nothing of the engine.
//
// Port names: a name that begins with "/" is a path (a device node or a link
// to one); any other name is a bare name and means /dev/NAME, so it may not
// hold a "/" nor be "." or "..".
// Only a terminal character device is opened: a regular file, a FIFO, a
// folder or a character device that is no terminal is refused before
// anything is read from or written to it. A port is held exclusively: an
// advisory lock (flock), which also holds against root, and TIOCEXCL, which
// keeps other non-root programs from opening the terminal at all.
//
// The functions are thread-safe in themselves; one handle is used by one
// thread at a time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Settings of one port, with the codes the stations' settings have always
// used: parity 0 none, 1 odd, 2 even, 3 mark, 4 space; stop 0 one stop bit,
// 1 one and a half, 2 two; data 5..8 bits.
struct TComPortParams {
  std::string ComName;
  std::uint32_t baud = 115200;
  std::uint8_t parity = 0;
  std::uint8_t stop = 0;
  std::uint8_t data = 8;
};

// An open port: a file descriptor; kInvalidComHandle when closed.
using TComHandle = int;
inline constexpr TComHandle kInvalidComHandle = -1;

// The device path a port name stands for, or nothing when the name is
// refused (empty, "." or "..", or a bare name with a "/" in it).
std::optional<std::string> ComPortPath(std::string_view name);

// Opens the named port exclusively for reading and writing, keeps its other
// settings, and makes it raw with the given baud rate, data bits, stop bits
// and parity (flow control off, reads return at once). Returns false, with
// the handle closed and why (when given) telling the reason, when the name
// is refused, the port is no terminal, is held by someone else, or a
// setting cannot be made. An open handle given in h is closed first.
bool OpenPortWS(TComHandle& h, const std::string& name, std::uint32_t baud, std::uint8_t data,
                std::uint8_t stop, std::uint8_t parity, std::string* why = nullptr);
bool OpenPortWS(TComHandle& h, const TComPortParams& params, std::string* why = nullptr);

// Closes the port (giving up its exclusivity) and marks the handle invalid.
void ClosePort(TComHandle& h);

// Reads up to size bytes: what is waiting, or what arrives within 1 ms when
// nothing is. Returns the count (0 when nothing came), or -1 on an invalid
// handle or a failure of the port: a hang-up (an unplugged adapter, a
// closed pseudo-terminal master) is a failure.
int Read(TComHandle h, void* buf, int size);

// Writes size bytes, allowing 2 ms per byte + 2 ms in all. Returns the count
// written (fewer when time ran out), or -1 on an invalid handle or a failure
// of the port.
int Write(TComHandle h, const void* buf, int size);
