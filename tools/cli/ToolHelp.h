// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// --help texts made from the option tables: each option with its value,
// what it is for, the values it takes and its default, wrapped to 79
// columns, so that the help says what the parser does.

#include <cstddef>
#include <string>

#include "cli/ToolOptions.h"

inline constexpr std::size_t kHelpWidth = 79;

// Words of text on lines of at most width columns, each line starting with
// indent spaces; "\n" in text starts a new paragraph line.
std::string WrapText(const std::string& text, std::size_t indent, std::size_t width = kHelpWidth);

// One option's lines: "--name VALUE" at indent, then what it is for, its
// range and its default in a column further right.
std::string OptionHelp(const TToolOption& option, std::size_t indent);

// "program command OPERANDS --required VALUE [options]", then the
// description and every option, indented under it.
std::string CommandHelp(const std::string& program, const TToolCommand& command,
                        std::size_t indent);
