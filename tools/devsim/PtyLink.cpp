// SPDX-License-Identifier: GPL-3.0-or-later
#include "devsim/PtyLink.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Reads errno when called, so the error is built before a close in Unplug can change errno; the
// failure paths below keep that order.
std::runtime_error SysError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

// If the settings cannot be read, nothing is changed and the terminal keeps its defaults.
void MakeRaw(int fd) {
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return;
  ::cfmakeraw(&tio);
  ::tcsetattr(fd, TCSANOW, &tio);
}

}  // namespace

TPtyLink::TPtyLink(fs::path link) : link_(std::move(link)) {
  Open();
}

TPtyLink::~TPtyLink() {
  Unplug();
}

void TPtyLink::Open() {
  // grantpt and unlockpt must succeed before the slave named by ptsname_r can be opened. Every
  // throw path below calls Unplug first, so a failed Open leaves no descriptor open.
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) throw SysError("posix_openpt");
  char name[128];
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
      ::ptsname_r(master_, name, sizeof name) != 0) {
    const auto e = SysError("pseudo-terminal");
    Unplug();
    throw e;
  }
  slave_ = name;
  keeper_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (keeper_ < 0) {
    const auto e = SysError(slave_);
    Unplug();
    throw e;
  }
  MakeRaw(keeper_);
  // The master is then made non-blocking, so writers get EAGAIN on a full buffer and wait in poll
  // instead of blocking.
  MakeRaw(master_);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);

  // The link is replaced in one step: a temporary link renamed over it.
  // Anything but a link at that path is left alone.
  struct stat st {};
  // lstat does not follow the link, so a regular file or directory at the path is refused rather
  // than replaced.
  if (::lstat(link_.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    Unplug();
    throw std::runtime_error(link_.string() + " exists and is no link");
  }
  const fs::path tmp = link_.string() + ".new";
  ::unlink(tmp.c_str());
  // rename swaps the new link over an old one in one step, so the path is never missing in
  // between. A stale "PATH.new" was removed just before.
  if (::symlink(slave_.c_str(), tmp.c_str()) != 0 || ::rename(tmp.c_str(), link_.c_str()) != 0) {
    const auto e = SysError("link " + link_.string());
    ::unlink(tmp.c_str());
    Unplug();
    throw e;
  }
}

void TPtyLink::RemoveLinkIfOurs() {
  char target[256];
  // readlink writes no terminator, so one byte is kept free for it. A missing path or a non-link
  // gives n <= 0 and nothing is removed.
  const ssize_t n = ::readlink(link_.c_str(), target, sizeof target - 1);
  if (n <= 0) return;
  target[n] = 0;
  if (slave_ == target) ::unlink(link_.c_str());
}

void TPtyLink::Unplug() {
  // A second call finds both descriptors at -1 and returns, as the destructor does after an
  // earlier Unplug.
  if (master_ < 0 && keeper_ < 0) return;
  RemoveLinkIfOurs();
  if (keeper_ >= 0) ::close(keeper_);
  if (master_ >= 0) ::close(master_);
  keeper_ = master_ = -1;
}

bool TPtyLink::Replug() {
  Unplug();
  try {
    Open();
  } catch (const std::exception&) {
    return false;
  }
  return true;
}
