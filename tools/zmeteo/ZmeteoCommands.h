// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The subcommands of zmeteo. Each has its table of options (what it
// accepts and what --help says of it) and a function that takes the words
// after its name, writes its results and progress, and returns the exit
// status; usage mistakes throw TUsageError, failures of the work TRunError.

#include <string>
#include <vector>

#include "cli/ToolOptions.h"

TToolCommand SimulateCommand();
TToolCommand DecodeCommand();
TToolCommand InfoCommand();
TToolCommand ExportCommand();
TToolCommand OptionsGetCommand();
TToolCommand OptionsSetCommand();

int ZmeteoSimulate(const std::vector<std::string>& words);
int ZmeteoDecode(const std::vector<std::string>& words);
int ZmeteoInfo(const std::vector<std::string>& words);
int ZmeteoExport(const std::vector<std::string>& words);
int ZmeteoOptionsGet(const std::vector<std::string>& words);
int ZmeteoOptionsSet(const std::vector<std::string>& words);

// The whole help text, made from the commands' tables.
std::string ZmeteoHelp();

// The whole program: dispatch, "--help", one-line errors.
int ZmeteoMain(int argc, char** argv);
