// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The audible monitor of the received signal: signed 8-bit discriminator
// samples become unsigned 8-bit audio for the input player, lightly
// smoothed. Pure function.

#include <cstdint>

// out[0] and out[len-1] are s + 127; every other sample i becomes
// round((s[i-1] / 2 + s[i] + s[i+1] / 2) / 2 + 127), ties to even. Results
// are kept within 0..255 (a full-scale negative sample would otherwise wrap
// round to the top of the scale and click). in and out may be the same
// buffer.
void MonitorConvert(const std::int8_t* in, int len, std::uint8_t* out);
