// SPDX-License-Identifier: GPL-3.0-or-later
// Serial port helpers on pseudo-terminals: settings read back from the
// terminal, what is refused (and left untouched), exclusivity, and a
// vanished device counted as a failure.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "sourceLocalNordakHardwareV1/ComPort.h"
#include "sourceLocalNordakHardwareV1/tests/PtyPair.h"

namespace fs = std::filesystem;

namespace {

// mkdtemp fills in the XXXXXX and creates the directory. The destructor removes the whole tree and
// ignores errors through the error_code overload.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/zmcomportXXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Closes the port on every exit from a test, including a failed ASSERT. Closing an invalid handle
// is harmless, as AnInvalidHandleIsAFailure checks.
struct PortGuard {
  TComHandle h = kInvalidComHandle;
  ~PortGuard() { ClosePort(h); }
};

// A baud rate and the termios speed constant the terminal must report for it.
struct SettingsCase {
  std::uint32_t baud;
  speed_t code;
};

class ComPortSettings : public ::testing::TestWithParam<SettingsCase> {};

// Opening must leave the terminal raw at the given speed in both directions: 8 data bits, no
// parity, one stop bit and no hardware or software flow control. It must also have no line
// editing, echo, signals, CR translation or output processing.
TEST_P(ComPortSettings, RawEightNoneOneReadsBack) {
  TestPty pty;
  ASSERT_TRUE(pty.ok());
  PortGuard port;
  std::string why;
  ASSERT_TRUE(OpenPortWS(port.h, pty.slave(), GetParam().baud, 8, 0, 0, &why)) << why;
  termios tio{};
  ASSERT_EQ(::tcgetattr(port.h, &tio), 0);
  EXPECT_EQ(::cfgetispeed(&tio), GetParam().code);
  EXPECT_EQ(::cfgetospeed(&tio), GetParam().code);
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL), 0u);
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);
}

INSTANTIATE_TEST_SUITE_P(Bauds, ComPortSettings,
                         ::testing::Values(SettingsCase{115200, B115200},
                                           SettingsCase{19200, B19200}));

TEST(ComPort, BytesPassBothWaysUnchanged) {
  TestPty pty;
  ASSERT_TRUE(pty.ok());
  PortGuard port;
  ASSERT_TRUE(OpenPortWS(port.h, pty.slave(), 115200, 8, 0, 0));
  // Bytes a cooked terminal would translate or swallow.
  const unsigned char out[] = {0x6F, 0x7C, '\r', '\n', 0x03, 0x11, 0x13, 0xFF, 0x00};
  ASSERT_EQ(Write(port.h, out, sizeof out), static_cast<int>(sizeof out));
  unsigned char got[16] = {};
  std::size_t n = 0;
  // The master may deliver the bytes in several reads, so the loop gathers until all nine have
  // come.
  while (n < sizeof out) {
    const ssize_t r = ::read(pty.master(), got + n, sizeof got - n);
    ASSERT_GT(r, 0);
    n += static_cast<std::size_t>(r);
  }
  EXPECT_EQ(0, std::memcmp(got, out, sizeof out));

  unsigned char buf[16];
  EXPECT_EQ(Read(port.h, buf, sizeof buf), 0) << "nothing waiting is no failure";
  ASSERT_EQ(::write(pty.master(), out, sizeof out), static_cast<ssize_t>(sizeof out));
  std::size_t m = 0;
  // Read returns 0 until the bytes have crossed the pty, so it is retried up to 5000 times instead
  // of expecting them in one call.
  for (int tries = 0; m < sizeof out && tries < 5000; ++tries) {
    const int r = Read(port.h, buf + m, static_cast<int>(sizeof buf - m));
    ASSERT_GE(r, 0);
    m += static_cast<std::size_t>(r);
  }
  ASSERT_EQ(m, sizeof out);
  EXPECT_EQ(0, std::memcmp(buf, out, sizeof out));
}

// A name without a slash is a device under /dev, and an absolute path is kept as it is. Relative
// paths, dot names and the empty name give nullopt.
TEST(ComPort, BareNamesAreDevicesAndPathsStayPaths) {
  EXPECT_EQ(ComPortPath("ttyUSB0"), "/dev/ttyUSB0");
  EXPECT_EQ(ComPortPath("/dev/serial/by-id/x"), "/dev/serial/by-id/x");
  EXPECT_EQ(ComPortPath("./ttyS0"), std::nullopt);
  EXPECT_EQ(ComPortPath("../x"), std::nullopt);
  EXPECT_EQ(ComPortPath("pts/3"), std::nullopt);
  EXPECT_EQ(ComPortPath(""), std::nullopt);
  EXPECT_EQ(ComPortPath(".."), std::nullopt);
  EXPECT_EQ(ComPortPath("."), std::nullopt);
}

// Each case must fail with a reason and leave the handle invalid. Only the three name cases say
// "refused port name"; the others are refused for what the path leads to, or for its absence.
TEST(ComPort, OnlyATerminalIsOpenedAndNothingElseIsTouched) {
  TempDir dir;
  const fs::path file = dir.path() / "plain";
  { std::ofstream(file) << "station settings\n"; }
  struct stat fileBefore {};
  ASSERT_EQ(::stat(file.c_str(), &fileBefore), 0);
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  struct Refused {
    const char* label;
    std::string name;
    bool nameRefused = false;  // refused for its name, before any look at the disk
  };
  const Refused cases[] = {
      {"regular file", file.string()},
      {"FIFO", fifo.string()},
      {"directory", dir.path().string()},
      {"character device that is no terminal", "/dev/null"},
      {"bare name climbing out of /dev", "../x", true},
      {"bare ..", "..", true},
      {"empty name", "", true},
      {"missing node", (dir.path() / "none").string()},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.label);
    PortGuard port;
    std::string why;
    EXPECT_FALSE(OpenPortWS(port.h, c.name, 115200, 8, 0, 0, &why));
    EXPECT_EQ(port.h, kInvalidComHandle);
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(why.find("refused port name") != std::string::npos, c.nameRefused) << why;
  }
  // The regular file's size, modification time and content must be as before, so a refused open
  // neither truncated nor wrote it.
  struct stat fileAfter {};
  ASSERT_EQ(::stat(file.c_str(), &fileAfter), 0);
  EXPECT_EQ(fileAfter.st_size, fileBefore.st_size);
  EXPECT_EQ(fileAfter.st_mtim.tv_sec, fileBefore.st_mtim.tv_sec);
  EXPECT_EQ(fileAfter.st_mtim.tv_nsec, fileBefore.st_mtim.tv_nsec);
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "station settings\n");
}

// A second open of a slave that is already open fails with "in use". Closing the first resets its
// handle and frees the terminal for an open at another speed.
TEST(ComPort, ASecondOpenIsRefusedEvenForRootAndFreedByClose) {
  TestPty pty;
  ASSERT_TRUE(pty.ok());
  PortGuard first, second;
  ASSERT_TRUE(OpenPortWS(first.h, pty.slave(), 115200, 8, 0, 0));
  std::string why;
  EXPECT_FALSE(OpenPortWS(second.h, pty.slave(), 115200, 8, 0, 0, &why));
  EXPECT_NE(why.find("in use"), std::string::npos) << why;
  ClosePort(first.h);
  EXPECT_EQ(first.h, kInvalidComHandle);
  EXPECT_TRUE(OpenPortWS(second.h, pty.slave(), 19200, 8, 0, 0, &why)) << why;
}

// Once the master is closed, Read and Write return -1 rather than 0, so a vanished device counts
// as a failure and not as silence.
TEST(ComPort, AClosedMasterIsAFailure) {
  TestPty pty;
  ASSERT_TRUE(pty.ok());
  PortGuard port;
  ASSERT_TRUE(OpenPortWS(port.h, pty.slave(), 115200, 8, 0, 0));
  pty.CloseMaster();
  unsigned char buf[8];
  EXPECT_EQ(Read(port.h, buf, sizeof buf), -1);
  EXPECT_EQ(Write(port.h, buf, 1), -1);
}

TEST(ComPort, AnInvalidHandleIsAFailure) {
  unsigned char buf[4] = {};
  EXPECT_EQ(Read(kInvalidComHandle, buf, sizeof buf), -1);
  EXPECT_EQ(Write(kInvalidComHandle, buf, sizeof buf), -1);
  TComHandle h = kInvalidComHandle;
  ClosePort(h);  // closing a closed port is harmless
  EXPECT_EQ(h, kInvalidComHandle);
}

// A baud rate of 12345, 9 data bits and a last setting of 7 are each refused, and the handle stays
// invalid.
TEST(ComPort, UnsupportedSettingsAreRefused) {
  TestPty pty;
  ASSERT_TRUE(pty.ok());
  PortGuard port;
  EXPECT_FALSE(OpenPortWS(port.h, pty.slave(), 12345, 8, 0, 0));
  EXPECT_FALSE(OpenPortWS(port.h, pty.slave(), 115200, 9, 0, 0));
  EXPECT_FALSE(OpenPortWS(port.h, pty.slave(), 115200, 8, 0, 7));
  EXPECT_EQ(port.h, kInvalidComHandle);
}

}  // namespace
