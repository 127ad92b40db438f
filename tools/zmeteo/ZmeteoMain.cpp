// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <string>
#include <vector>

#include "cli/ToolErrors.h"
#include "cli/ToolHelp.h"
#include "cli/ToolMain.h"
#include "zmeteo/ZmeteoCommands.h"

// Builds the usage line, then each of the six commands' help in this order, then the shared notes
// wrapped by WrapText.
std::string ZmeteoHelp() {
  std::string help = "usage: zmeteo COMMAND [options]\n";
  for (const TToolCommand& c : {SimulateCommand(), DecodeCommand(), InfoCommand(), ExportCommand(),
                                OptionsGetCommand(), OptionsSetCommand()}) {
    help += "\n" + CommandHelp("zmeteo", c, 0);
  }
  help += "\n";
  help += WrapText(
      "Numbers are written with the point. Inputs must be regular files. Without --root a "
      "private temporary station folder is used and removed at the end, also when the run is "
      "stopped by a signal.\nExit status: 0 success, 1 the work failed, 2 wrong command or "
      "options.",
      0);
  return help;
}

int ZmeteoMain(int argc, char** argv) {
  // The words after the command name belong to that command. With argc of 1 or less, the range
  // starts at argc and is empty, so argv + 2 is only formed when it lies within the arguments.
  const std::vector<std::string> words(argv + (argc > 1 ? 2 : argc), argv + argc);
  const std::string command = argc > 1 ? argv[1] : "";
  return RunTool("zmeteo", [&] {
    // Help is checked before any command, so a help request among a command's words prints the
    // whole help instead of running that command.
    if (command == "--help" || command == "-h" || command == "help" || AsksForHelp(words)) {
      std::fputs(ZmeteoHelp().c_str(), stdout);
      return kToolExitOk;
    }
    if (command == "simulate") return ZmeteoSimulate(words);
    if (command == "decode") return ZmeteoDecode(words);
    if (command == "info") return ZmeteoInfo(words);
    if (command == "export") return ZmeteoExport(words);
    if (command == "options") {
      // options takes one more word, get or set. An empty word list gives an empty action, which
      // falls through to the usage error.
      const std::string action = words.empty() ? "" : words.front();
      const std::vector<std::string> rest(words.begin() + (words.empty() ? 0 : 1), words.end());
      if (action == "get") return ZmeteoOptionsGet(rest);
      if (action == "set") return ZmeteoOptionsSet(rest);
      throw TUsageError("options takes get or set (zmeteo --help)");
    }
    // The message tells a missing command apart from an unknown one.
    throw TUsageError(command.empty() ? "a command is needed (zmeteo --help)"
                                      : "unknown command " + command + " (zmeteo --help)");
  });
}
