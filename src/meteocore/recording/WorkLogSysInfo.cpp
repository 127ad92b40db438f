// SPDX-License-Identifier: GPL-3.0-or-later
// The system-information record of a protocol file, gathered from the
// places Linux keeps these facts.
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "core/DateTimeValue.h"
#include "core/TextTrim.h"
#include "recording/WorkLogRecords.h"

namespace {

struct CpuInfoFields {
  std::string modelName, vendor, family, model, stepping, mhz;
};

// The first processor's block of /proc/cpuinfo.
CpuInfoFields ReadCpuInfo() {
  // Reading stops at the first blank line, which ends the first processor's block. Key and value
  // are trimmed on both sides of the colon, so a key padded with tabs still matches. Keys the file
  // lacks leave their fields empty.
  CpuInfoFields f;
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) break;  // end of the first processor
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key(Trim(std::string_view(line).substr(0, colon)));
    const std::string value(Trim(std::string_view(line).substr(colon + 1)));
    if (key == "model name")
      f.modelName = value;
    else if (key == "vendor_id")
      f.vendor = value;
    else if (key == "cpu family")
      f.family = value;
    else if (key == "model")
      f.model = value;
    else if (key == "stepping")
      f.stepping = value;
    else if (key == "cpu MHz")
      f.mhz = value;
  }
  return f;
}

// The four registers of identification leaf 1 as upper-case hex groups.
std::string CpuIdText() {
#if defined(__x86_64__) || defined(__i386__)
  // When __get_cpuid fails, or on a build for another architecture, a fixed text of the same shape
  // is returned instead.
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d)) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08X-%08X-%08X-%08X", a, b, c, d);
    return buf;
  }
#endif
  return "00000000-00000000-00000000-00000000";
}

}  // namespace

TWLRecordSysInfo GatherSystemInfo() {
  TWLRecordSysInfo r;
  r.DateTime = LocalDateValueNow();
  r.CPUID = CpuIdText();
  const CpuInfoFields f = ReadCpuInfo();
  r.CPUName = f.modelName;
  utsname u{};
  const bool haveUname = uname(&u) == 0;
  // CPUIdent is built only when /proc/cpuinfo gave a family. It joins the uname machine name with
  // the family, model and stepping.
  if (!f.family.empty())
    r.CPUIdent = std::string(haveUname ? u.machine : "") + " Family " + f.family + " Model " +
                 f.model + " Stepping " + f.stepping;
  try {
    // std::stod throws on text that is not a number, and the speed then reads as 0.
    r.CPUSpeedMHZ = f.mhz.empty() ? 0 : std::stod(f.mhz);
  } catch (const std::exception&) {
    r.CPUSpeedMHZ = 0;
  }
  const unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency returns 0 when the count is unknown. The result is clamped to 1..255 to
  // fit the one-byte field.
  r.CPUCores = static_cast<uint8_t>(cores == 0 ? 1 : (cores > 255 ? 255 : cores));
  r.CPUVendor = f.vendor;
  if (haveUname) r.OSDescript = std::string(u.sysname) + " " + u.release + " " + u.machine;
  char host[256] = {};
  // Passing one byte less than the zeroed buffer keeps a terminating NUL even when the name is
  // cut.
  if (gethostname(host, sizeof host - 1) == 0) r.ComputerName = host;
  passwd pw{};
  passwd* found = nullptr;
  char buf[4096];
  // The reentrant lookup of the effective user. On an error or a missing entry, UserName stays
  // empty.
  if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &found) == 0 && found)
    r.UserName = found->pw_name;
  return r;
}
