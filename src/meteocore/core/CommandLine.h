// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's command line as the rest of the engine sees it: parameter 0
// is the program path, 1..ParamCount() the switches and values.

#include <string>
#include <string_view>
#include <vector>

// Stores the command line. Called once by main(); tests may call it again.
void SetCommandLine(int argc, const char* const* argv);
void SetCommandLine(std::vector<std::string> params);

// Number of parameters after the program path.
int ParamCount();

// Parameter i (0 = program path); empty text when i is out of range.
std::string ParamStr(int i);

// 1-based index of the last exact, case-sensitive occurrence of name among
// parameters 1..ParamCount(), or -1 when absent.
int GetParamStrIndex(std::string_view name);

// Value following a switch (parameter index + 1); empty when the switch is
// absent or is the last parameter.
std::string GetParamValue(std::string_view name);
