// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The subcommands of zmeteo. Each takes the words after its name, writes
// its results and progress, and returns the exit status; usage mistakes
// throw TUsageError, failures of the work TRunError.

#include <string>
#include <vector>

int ZmeteoSimulate(const std::vector<std::string>& words);
int ZmeteoDecode(const std::vector<std::string>& words);
int ZmeteoInfo(const std::vector<std::string>& words);
int ZmeteoExport(const std::vector<std::string>& words);

// The whole program: dispatch, "--help", one-line errors.
int ZmeteoMain(int argc, char** argv);
