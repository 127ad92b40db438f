// SPDX-License-Identifier: GPL-3.0-or-later
// Bad input for hours: random bytes on the tuner's and the power supply's
// pseudo-terminals, both unplugged mid-message once a minute and plugged
// in again. A plain program: bench_devicesoak [SECONDS] (3600 by default).
// Prints what was fed and done, the resident memory over the run and how
// often each fault was logged; exit status 1 when a port was not taken
// back, a loss was not logged exactly once, or memory grew.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/GlobalVars.h"
#include "core/Options.h"
#include "core/StationPaths.h"
#include "core/TextCodec.h"
#include "devsim/PtyLink.h"
#include "sourceLocalNordakHardwareV1/PSUControl.h"
#include "sourceLocalNordakHardwareV1/TunerControl.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The next unplug is counted from the moment both lines are back (see 472), so one cycle lasts 60
// s plus the 1.5 s unplugged plus one loop pass.
constexpr auto kUnplugEvery = 60s;
constexpr auto kUnpluggedFor = 1500ms;
constexpr auto kMemorySample = 10s;
// Memory is sampled every 10 s, and the first sample taken at least 20 s into the run becomes the
// baseline for the growth check.
constexpr auto kWarmUp = 20s;
// Resident memory may wander this much above what it was after the warm-up.
constexpr double kMemorySlack = 1.10;

// The second field of /proc/self/statm is resident pages. With 4096-byte pages, 2 500 pages give 2
// 500 × 4 = 10 000 KiB. If the file cannot be read, the result is 0.
long ResidentKiB() {
  std::ifstream in("/proc/self/statm");
  long size = 0, resident = 0;
  in >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The search restarts one character past each hit, so overlapping hits count: "aa" occurs 3 times
// in "aaaa".
int Occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A failed write and a write of 0 bytes both count as 0, so the totals hold only bytes the
// terminal accepted.
std::size_t WriteSome(int fd, const std::string& bytes) {
  const ssize_t n = ::write(fd, bytes.data(), bytes.size());
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// Reads until read returns 0 or an error, throwing away whatever the tuner side sent back to the
// master end.
void Drain(int fd) {
  char buf[512];
  while (::read(fd, buf, sizeof buf) > 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A non-numeric argument gives 0 from atof, so the loop at 451 ends at once.
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3600;
  // The process id keeps the folders of runs made at the same time apart.
  const fs::path root = fs::temp_directory_path() / ("zm-soak-" + std::to_string(::getpid()));
  fs::create_directories(root / "zmetsysdata");
  SetStationRoot(root);
  isNotGui = true;
  initializeOptions();
  Options->setBoolean("psu.shutdown.dryrun", true);

  int unplugs = 0;
  std::uint64_t tunerBytes = 0, psuBytes = 0;
  long memoryAfterWarmUp = 0, memoryMax = 0, memoryEnd = 0;
  TTunerCounters tc;
  TPSUCounters pc;
  TDevicePortStats tunerPort, psuPort;
  {
    // The terminals and both controls live in this block, so they are destroyed before
    // finalizeOptions runs and before the log is read back.
    TPtyLink tunerLine(root / "ttyTUNER");
    TPtyLink psuLine(root / "ttyPSU");
    // The tuner's port is set in the options before the tuner is made. The power supply gets its
    // port through SetCom after construction.
    Options->setstr("TTunerControl.com", (root / "ttyTUNER").string());
    TTunerControl tuner;
    TPSUControl psu(std::make_unique<TDryRunShutdownActuator>());
    TComPortParams p = psu.Com();
    p.ComName = (root / "ttyPSU").string();
    psu.SetCom(p);

    // A fixed seed gives the same sequence of draws on every run, though how many draws are made
    // depends on timing.
    std::mt19937 rng(2024);
    const std::string alphabet = "SABCDE0123456789";
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(seconds));
    auto nextUnplug = start + kUnplugEvery;
    auto nextSample = start + kMemorySample;
    while (std::chrono::steady_clock::now() < end) {
      // Each message is 1 to 64 bytes long.
      std::string t(1 + rng() % 64, '\0'), s(1 + rng() % 64, '\0');
      for (char& c : t) c = static_cast<char>(rng());
      // About half of the power-supply bytes come from the alphabet at 445 and the rest are raw
      // bytes.
      for (char& c : s)
        c = rng() % 2 ? alphabet[rng() % alphabet.size()] : static_cast<char>(rng());
      tunerBytes += WriteSome(tunerLine.master(), t);
      psuBytes += WriteSome(psuLine.master(), s);
      Drain(tunerLine.master());
      const auto now = std::chrono::steady_clock::now();
      if (now >= nextUnplug) {
        // Each line goes away in the middle of a message.
        WriteSome(tunerLine.master(), std::string("\x08\x17", 2));
        WriteSome(psuLine.master(), "D1");
        tunerLine.Unplug();
        psuLine.Unplug();
        ++unplugs;
        std::this_thread::sleep_for(kUnpluggedFor);
        if (!tunerLine.Replug() || !psuLine.Replug()) {
          std::fprintf(stderr, "bench_devicesoak: cannot make the terminals again\n");
          return 1;
        }
        // Counted from after the replug, so the time spent unplugged does not shorten the
        // interval.
        nextUnplug = std::chrono::steady_clock::now() + kUnplugEvery;
      }
      if (now >= nextSample) {
        const long rss = ResidentKiB();
        // For a run shorter than the warm-up this stays 0, and the memory check at 527 is skipped.
        if (now - start >= kWarmUp && memoryAfterWarmUp == 0) memoryAfterWarmUp = rss;
        memoryMax = std::max(memoryMax, rss);
        nextSample = now + kMemorySample;
      }
      std::this_thread::sleep_for(2ms);
    }
    // The last replug is taken back within a couple of tries.
    const auto settle = std::chrono::steady_clock::now() + 5s;
    // Waits at most 5 s for both controls to report their ports open again.
    while ((!tuner.isComOpened() || !psu.isComOpened()) &&
           std::chrono::steady_clock::now() < settle)
      std::this_thread::sleep_for(20ms);
    // Taken while the controls still exist, and compared with the baseline at 527.
    memoryEnd = ResidentKiB();
    tc = tuner.Counters();
    pc = psu.Counters();
    tunerPort = tuner.PortStats();
    psuPort = psu.PortStats();
  }
  finalizeOptions();

  std::ifstream logFile(root / "zmetsysdata" / "zm_work.log", std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(logFile)), {});
  // The log is read as raw bytes and decoded from little-endian UTF-16 to UTF-8 before it is
  // searched.
  const std::string log = Utf16ToUtf8(LEBytesToUtf16(raw));
  const int tunerLossLines = Occurrences(log, "TTunerControl lost the port");
  const int psuLossLines = Occurrences(log, "TPSUControl lost the port");
  std::error_code ec;
  fs::remove_all(root, ec);

  std::printf("seconds:            %.0f, unplugged mid-message %d times\n", seconds, unplugs);
  std::printf(
      "tuner:              %llu random bytes fed, %llu rounds, %llu bytes read, %llu "
      "answers, %llu frequency checks rejected\n",
      static_cast<unsigned long long>(tunerBytes), static_cast<unsigned long long>(tc.rounds),
      static_cast<unsigned long long>(tc.bytesRead), static_cast<unsigned long long>(tc.answers),
      static_cast<unsigned long long>(tc.frequencyRejected));
  std::printf("tuner port:         %d losses, %d recoveries, %d loss lines in the log\n",
              tunerPort.losses, tunerPort.recoveries, tunerLossLines);
  std::printf(
      "power supply:       %llu random bytes fed, %llu line readings, %llu dropped, %llu "
      "source messages, %llu noise bytes, %llu alerts, %llu power-offs asked\n",
      static_cast<unsigned long long>(psuBytes), static_cast<unsigned long long>(pc.lineMessages),
      static_cast<unsigned long long>(pc.droppedLineMessages),
      static_cast<unsigned long long>(pc.sourceMessages),
      static_cast<unsigned long long>(pc.noiseBytes), static_cast<unsigned long long>(pc.alerts),
      static_cast<unsigned long long>(pc.shutdownRequests));
  std::printf("power supply port:  %d losses, %d recoveries, %d loss lines in the log\n",
              psuPort.losses, psuPort.recoveries, psuLossLines);
  std::printf("resident memory:    %ld KiB after warm-up, %ld KiB peak, %ld KiB at the end\n",
              memoryAfterWarmUp, memoryMax, memoryEnd);
  // Every count must equal the number of unplugs exactly, so an extra loss or log line fails the
  // run just as a missing one does.
  bool ok = tunerPort.losses == unplugs && psuPort.losses == unplugs &&
            tunerPort.recoveries == unplugs && psuPort.recoveries == unplugs &&
            tunerLossLines == unplugs && psuLossLines == unplugs;
  // Only the end value is checked, not the peak. With 20 000 KiB after warm-up, anything above 22
  // 000 KiB at the end fails.
  if (memoryAfterWarmUp > 0 && memoryEnd > memoryAfterWarmUp * kMemorySlack) ok = false;
  std::printf("result:             %s\n", ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
