// SPDX-License-Identifier: GPL-3.0-or-later
#include "sourceLocalNordakHardwareV1/ComPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// Pairs a numeric baud rate with its termios speed code.
struct TBaudCode {
  std::uint32_t baud;
  speed_t code;
};

// Only these rates are accepted. Any other rate, for example 250000, makes OpenPortWS fail with
// "unsupported baud rate".
constexpr TBaudCode kBaudCodes[] = {
    {300, B300},         {600, B600},         {1200, B1200},       {2400, B2400},
    {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},
    {500000, B500000},   {576000, B576000},   {921600, B921600},   {1000000, B1000000},
    {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
};

// Linear search over kBaudCodes. code is written only when a match is found.
bool BaudCode(std::uint32_t baud, speed_t& code) {
  for (const TBaudCode& b : kBaudCodes) {
    if (b.baud == baud) {
      code = b.code;
      return true;
    }
  }
  return false;
}

// Closes h and sets why when it is given. It returns false so callers can write return Fail(...).
bool Fail(TComHandle& h, std::string* why, const std::string& reason) {
  ClosePort(h);
  if (why) *why = reason;
  return false;
}

std::string ErrnoText(const std::string& what, int err) {
  return what + ": " + std::strerror(err);
}

// Raw 8N1-style settings on top of what the port had: no line editing, no
// translation, no flow control, reads return what is there.
bool MakeRaw(termios& tio, std::uint8_t data, std::uint8_t stop, std::uint8_t parity,
             std::string& why) {
  // INPCK is cleared here and set again below only when parity is used.
  tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY | INPCK);
  tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // The size, parity, stop-bit and hardware flow bits are cleared before new ones are set, so
  // nothing of the port's earlier settings survives in them.
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  // CREAD enables the receiver. CLOCAL makes the port ignore the modem control lines.
  tio.c_cflag |= CREAD | CLOCAL;
  switch (data) {
    case 5:
      tio.c_cflag |= CS5;
      break;
    case 6:
      tio.c_cflag |= CS6;
      break;
    case 7:
      tio.c_cflag |= CS7;
      break;
    case 8:
      tio.c_cflag |= CS8;
      break;
    default:
      why = "unsupported data bits " + std::to_string(data);
      return false;
  }
  switch (parity) {
    case 0:
      break;
    case 1:
      tio.c_cflag |= PARENB | PARODD;
      break;
    case 2:
      tio.c_cflag |= PARENB;
      break;
    case 3:
      // CMSPAR turns parity into a fixed bit: with PARODD it is mark (code 3), without it space
      // (code 4).
      tio.c_cflag |= PARENB | PARODD | CMSPAR;
      break;
    case 4:
      tio.c_cflag |= PARENB | CMSPAR;
      break;
    default:
      why = "unsupported parity code " + std::to_string(parity);
      return false;
  }
  if (parity != 0) tio.c_iflag |= INPCK;
  switch (stop) {
    case 0:
      break;
    // One and a half stop bits exist only with 5 data bits, where the UART
    // gives them for the two-stop-bit setting.
    case 1:
    case 2:
      tio.c_cflag |= CSTOPB;
      break;
    default:
      why = "unsupported stop bits code " + std::to_string(stop);
      return false;
  }
  // VMIN and VTIME of 0 make read return at once with whatever is there. Read does its waiting
  // with poll instead.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  return true;
}

}  // namespace

std::optional<std::string> ComPortPath(std::string_view name) {
  // A NUL inside the name would cut the path short at the C call, so it is refused.
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  // "/dev/ttyUSB0" is used as given and "ttyUSB0" becomes "/dev/ttyUSB0". A bare name like "a/b"
  // is refused below.
  if (name.front() == '/') return std::string(name);
  // A bare name stays inside /dev.
  if (name.find('/') != std::string_view::npos || name == "." || name == "..") return std::nullopt;
  return "/dev/" + std::string(name);
}

bool OpenPortWS(TComHandle& h, const TComPortParams& params, std::string* why) {
  return OpenPortWS(h, params.ComName, params.baud, params.data, params.stop, params.parity, why);
}

bool OpenPortWS(TComHandle& h, const std::string& name, std::uint32_t baud, std::uint8_t data,
                std::uint8_t stop, std::uint8_t parity, std::string* why) {
  // Closing first means every failure below leaves h closed.
  ClosePort(h);
  if (name.find('\0') != std::string::npos) return Fail(h, why, "refused port name");
  const std::optional<std::string> path = ComPortPath(name);
  if (!path) return Fail(h, why, "refused port name \"" + name + "\"");
  speed_t speed{};
  if (!BaudCode(baud, speed)) return Fail(h, why, "unsupported baud rate " + std::to_string(baud));

  // Looked at before opening: opening a FIFO or some devices has effects of
  // its own, and a regular file must stay untouched.
  struct stat before {};
  if (::stat(path->c_str(), &before) != 0) return Fail(h, why, ErrnoText(*path, errno));
  if (!S_ISCHR(before.st_mode)) return Fail(h, why, *path + " is not a character device");

  // O_NOCTTY keeps the port from becoming the controlling terminal. O_NONBLOCK keeps open, read
  // and write from blocking.
  const int fd = ::open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail(h, why, ErrnoText(*path, errno));
  // Stored at once so that each Fail below closes this descriptor.
  h = fd;
  // The node may have been replaced between the look and the open: what
  // counts is what was opened.
  struct stat opened {};
  // Comparing st_rdev with the earlier stat catches a node that was swapped for another device
  // between stat and open.
  if (::fstat(fd, &opened) != 0 || !S_ISCHR(opened.st_mode) || opened.st_rdev != before.st_rdev)
    return Fail(h, why, *path + " changed while it was opened");
  if (!::isatty(fd)) return Fail(h, why, *path + " is not a terminal");
  // With LOCK_NB the call returns at once; a lock held elsewhere gives EWOULDBLOCK, reported as
  // "in use".
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    return Fail(h, why,
                err == EWOULDBLOCK ? *path + " is in use" : ErrnoText(*path + " lock", err));
  }
  if (::ioctl(fd, TIOCEXCL) != 0) return Fail(h, why, ErrnoText(*path + " exclusive", errno));

  termios tio{};
  // MakeRaw starts from the port's current settings, so the fields it does not touch keep their
  // values.
  if (::tcgetattr(fd, &tio) != 0) return Fail(h, why, ErrnoText(*path + " settings", errno));
  std::string bad;
  if (!MakeRaw(tio, data, stop, parity, bad)) return Fail(h, why, bad);
  if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0)
    return Fail(h, why, ErrnoText(*path + " speed", errno));
  if (::tcsetattr(fd, TCSANOW, &tio) != 0)
    return Fail(h, why, ErrnoText(*path + " settings", errno));
  // On success why is emptied, so it never holds an older reason.
  if (why) why->clear();
  return true;
}

void ClosePort(TComHandle& h) {
  if (h == kInvalidComHandle) return;
  // The exclusive flag belongs to the terminal, not to this descriptor: it
  // would outlive the close while another descriptor keeps the terminal open.
  ::ioctl(h, TIOCNXCL);
  ::close(h);
  h = kInvalidComHandle;
}

int Read(TComHandle h, void* buf, int size) {
  // Rejects a closed handle, a negative size, or a missing buffer when bytes are asked for.
  if (h == kInvalidComHandle || size < 0 || (size > 0 && !buf)) return -1;
  if (size == 0) return 0;
  pollfd p{h, POLLIN, 0};
  int r;
  do {
    // Waits at most 1 ms for input and starts again when a signal interrupts poll.
    r = ::poll(&p, 1, 1);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return -1;
  if (r == 0) return 0;
  if (p.revents & POLLNVAL) return -1;
  // Without POLLIN, a hang-up or error gives -1 and anything else gives 0.
  if (!(p.revents & POLLIN)) return (p.revents & (POLLHUP | POLLERR)) ? -1 : 0;
  ssize_t n;
  do {
    n = ::read(h, buf, static_cast<size_t>(size));
  } while (n < 0 && errno == EINTR);
  if (n > 0) return static_cast<int>(n);
  // The descriptor is non-blocking, so "no data after all" comes back as EAGAIN and counts as
  // nothing read.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
  // Ready but nothing to read is the end of the line: a hang-up.
  return -1;
}

int Write(TComHandle h, const void* buf, int size) {
  if (h == kInvalidComHandle || size < 0 || (size > 0 && !buf)) return -1;
  using Clock = std::chrono::steady_clock;
  // The deadline counts from the call. For example, 10 bytes allow 2*10 + 2 = 22 ms in all.
  const auto deadline = Clock::now() + std::chrono::milliseconds(2 * size + 2);
  const auto* p = static_cast<const std::uint8_t*>(buf);
  int done = 0;
  while (done < size) {
    // A non-blocking write may take only part of the data. The loop goes on from done.
    const ssize_t n = ::write(h, p + done, static_cast<size_t>(size - done));
    if (n > 0) {
      done += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN means the output buffer is full, so the loop waits below for room until the deadline.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // When time has run out, the count written so far is returned, which may be less than size.
    if (left <= 0) break;
    pollfd pf{h, POLLOUT, 0};
    const int r = ::poll(&pf, 1, static_cast<int>(left));
    if (r < 0 && errno != EINTR) return -1;
    // A hang-up, error or invalid descriptor without room to write ends the call with -1.
    if (r > 0 && (pf.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(pf.revents & POLLOUT))
      return -1;
  }
  return done;
}
