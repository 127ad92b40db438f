// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ToolMain.h"

#include <csignal>
#include <cstdio>
#include <exception>

#include "cli/ToolErrors.h"

int RunTool(const char* program, const std::function<int()>& body) {
  // Set before body runs, so it covers every write the body makes.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    return body();
  } catch (const TUsageError& e) {
    std::fprintf(stderr, "%s: %s\n", program, e.what());
    return kToolExitUsage;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", program, e.what());
    return kToolExitFailed;
  }
}
