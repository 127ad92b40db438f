// SPDX-License-Identifier: GPL-3.0-or-later
#include "devsim/PsuSimulator.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "devsim/PtyLink.h"

// The link is made here, so a constructed simulator starts plugged; a TPtyLink failure leaves the
// constructor as its std::runtime_error.
TPsuSimulator::TPsuSimulator(std::filesystem::path link, std::uint32_t seed)
    : linkPath_(std::move(link)), rng_(seed) {
  link_ = std::make_unique<TPtyLink>(linkPath_);
}

TPsuSimulator::~TPsuSimulator() = default;

// Each rng() call gives one byte (its low eight bits), and any 'S' or 'A'..'E' is dropped, so more
// than n draws may be needed; n = 0 gives an empty string.
std::string PsuNoise(std::mt19937& rng, std::size_t n) {
  std::string s;
  s.reserve(n);
  while (s.size() < n) {
    const char c = static_cast<char>(rng() & 0xFF);
    if (c == 'S' || (c >= 'A' && c <= 'E')) continue;
    s.push_back(c);
  }
  return s;
}

// Loops over partial writes to the non-blocking master. sent_ counts every byte written, so after
// a failure it still includes the part that went out. An empty view writes nothing and returns
// true while plugged.
bool TPsuSimulator::Send(std::string_view bytes) {
  std::lock_guard l(m_);
  if (!link_->plugged()) return false;
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  // A station that does not read (its port closed) is given ten seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (n > 0) {
    const ssize_t w = ::write(link_->master(), p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<std::size_t>(w);
      sent_ += static_cast<std::uint64_t>(w);
      continue;
    }
    // EINTR retries at once. EAGAIN (terminal buffer full) and a zero-byte write fall through to
    // the wait below. Any other error ends the send.
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN) return false;
    // The station reads slower than this writes: wait for room.
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd pf{link_->master(), POLLOUT, 0};
    ::poll(&pf, 1, 100);
  }
  return true;
}

bool TPsuSimulator::SendSplit(std::string_view bytes, std::size_t first,
                              std::chrono::milliseconds pause) {
  // A first beyond the size is clamped: "D123" with first 10 sends all four bytes, then an empty
  // rest that succeeds without writing.
  first = std::min(first, bytes.size());
  if (!Send(bytes.substr(0, first))) return false;
  std::this_thread::sleep_for(pause);
  return Send(bytes.substr(first));
}

bool TPsuSimulator::Noise(std::size_t n) {
  std::string s;
  {
    std::lock_guard l(m_);
    s = PsuNoise(rng_, n);
  }
  return Send(s);
}

std::string TPsuSimulator::NominalReport(bool onBackup) {
  // Two bytes of power source plus five keyed three-digit values, so 22 bytes either way.
  return std::string(onBackup ? "S0" : "S1") + "A050B120C150D120E135";
}

void TPsuSimulator::Unplug() {
  std::lock_guard l(m_);
  link_->Unplug();
}

bool TPsuSimulator::Replug() {
  std::lock_guard l(m_);
  return link_->Replug();
}

bool TPsuSimulator::Plugged() {
  std::lock_guard l(m_);
  return link_->plugged();
}

std::uint64_t TPsuSimulator::BytesSent() {
  std::lock_guard l(m_);
  return sent_;
}
