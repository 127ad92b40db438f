// SPDX-License-Identifier: GPL-3.0-or-later
#include "devsim/TunerSimulator.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "devsim/PtyLink.h"

namespace {
// Values of pending_; 0 means no command.
constexpr int kUnplug = 1;
constexpr int kReplug = 2;
constexpr int kStop = 3;

// Writes all bytes to the non-blocking master, waiting for room.
bool WriteAll(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN) return false;
    pollfd pf{fd, POLLOUT, 0};
    // A poll error other than EINTR ends the write with false; a timeout simply tries again.
    if (::poll(&pf, 1, 100) < 0 && errno != EINTR) return false;
  }
  return true;
}
}  // namespace

TTunerSimulator::TTunerSimulator(std::filesystem::path link, std::uint32_t seed)
    : model_(seed), linkPath_(std::move(link)) {
  // The link and the eventfd both exist before the thread starts, since Run uses them at once.
  link_ = std::make_unique<TPtyLink>(linkPath_);
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) throw std::runtime_error("eventfd");
  thread_ = std::thread([this] { Run(); });
}

TTunerSimulator::~TTunerSimulator() {
  // Command does not wait for stop; join waits until Run has unplugged and returned, and only then
  // is the eventfd closed.
  Command(kStop);
  if (thread_.joinable()) thread_.join();
  ::close(wake_);
}

void TTunerSimulator::SetTrace(std::function<void(char, std::uint8_t)> trace) {
  std::lock_guard l(m_);
  trace_ = std::move(trace);
}

void TTunerSimulator::Command(int cmd) {
  std::unique_lock l(m_);
  // Commands go one at a time. Once stop is pending, pending_ is never cleared again, so later
  // calls return at once.
  cv_.wait(l, [&] { return pending_ == 0 || pending_ == kStop; });
  if (pending_ == kStop) return;
  pending_ = cmd;
  const std::uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
  // Run sets pending_ back to 0 and notifies when the command is done; stop gets no such reply.
  if (cmd != kStop) cv_.wait(l, [&] { return pending_ == 0; });
}

bool TTunerSimulator::Inject(const std::vector<std::uint8_t>& bytes) {
  // The link is only replaced on the simulator's thread, under m_.
  std::lock_guard l(m_);
  if (!link_->plugged()) return false;
  // Keeps these bytes from landing inside an answer chunk that Run is writing.
  std::lock_guard w(writeMutex_);
  if (!WriteAll(link_->master(), bytes.data(), bytes.size())) return false;
  sent_ += bytes.size();
  return true;
}

void TTunerSimulator::Unplug() {
  Command(kUnplug);
}

bool TTunerSimulator::Replug() {
  Command(kReplug);
  std::lock_guard l(m_);
  // Set by Run under m_ before it cleared pending_.
  return replugOk_;
}

bool TTunerSimulator::Plugged() {
  std::lock_guard l(m_);
  return plugged_;
}

void TTunerSimulator::Run() {
  std::uint8_t buf[256];
  for (;;) {
    int cmd;
    std::function<void(char, std::uint8_t)> trace;
    {
      std::lock_guard l(m_);
      cmd = pending_;
      // Copied so the trace runs without m_ held while SetTrace may replace it.
      trace = trace_;
    }
    if (cmd != 0) {
      std::uint64_t v;
      (void)!::read(wake_, &v, sizeof v);
      if (cmd == kStop) {
        link_->Unplug();
        return;
      }
      bool ok = false;
      // Held while the link is replaced, so Inject never writes to a master that is being closed.
      std::lock_guard l(m_);
      if (cmd == kUnplug) link_->Unplug();
      if (cmd == kReplug) ok = link_->Replug();
      replugOk_ = ok;
      plugged_ = link_->plugged();
      pending_ = 0;
      cv_.notify_all();
      continue;
    }
    pollfd pf[2] = {{wake_, POLLIN, 0}, {link_->master(), POLLIN, 0}};
    // While unplugged, only the eventfd is watched, and poll waits with no timeout until a command
    // comes.
    const int nfds = link_->plugged() ? 2 : 1;
    if (::poll(pf, static_cast<nfds_t>(nfds), -1) < 0 && errno != EINTR) return;
    if (nfds < 2) continue;
    // The 10 ms sleep on a hang-up or error keeps the loop from spinning while poll keeps
    // reporting it.
    if (!(pf[1].revents & POLLIN)) {
      // No station on the line at the moment: nothing to read, nothing to wait on.
      if (pf[1].revents & (POLLHUP | POLLERR))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    const ssize_t n = ::read(link_->master(), buf, sizeof buf);
    if (n <= 0) continue;
    if (trace)
      for (ssize_t i = 0; i < n; ++i) trace('<', buf[i]);
    const auto chunks = model_.Receive({buf, static_cast<std::size_t>(n)});
    for (std::size_t c = 0; c < chunks.size(); ++c) {
      // Later chunks wait chunkPause_ ms. writeMutex_ is taken per chunk, so Inject can put bytes
      // between chunks but not inside one. A failed write drops the remaining chunks.
      if (c > 0) std::this_thread::sleep_for(std::chrono::milliseconds(chunkPause_.load()));
      std::lock_guard w(writeMutex_);
      if (!WriteAll(link_->master(), chunks[c].data(), chunks[c].size())) break;
      sent_ += chunks[c].size();
      if (trace)
        for (std::uint8_t b : chunks[c]) trace('>', b);
    }
  }
}
