// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Trimming of texts read from files, tools, the command line and the
// options: one rule everywhere.

#include <string_view>

// The text without the white space at either end. White space is what the
// C locale calls so, whatever the process locale: space, tab, line feed,
// vertical tab, form feed and carriage return. Other bytes (other control
// characters, a no-break space, any byte of a multi-byte character) stay.
// The result points into text: it lives no longer than text does.
std::string_view Trim(std::string_view text);
