// SPDX-License-Identifier: GPL-3.0-or-later
#include "decoder/K7PacketStack.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

TK7PacketStack::TK7PacketStack() : slots_(kSlots) {
  for (auto& s : slots_) std::memset(&s, 0, sizeof s);
}

const zpUniPacket& TK7PacketStack::At(int i) const {
  // Entry i sits i slots after top_, wrapping at 101: with top_ = 100, entry 3 is slot 2.
  return slots_[(top_ + i) % kSlots];
}

void TK7PacketStack::StackPacket(const zpUniPacket& puni) {
  // The slot taken is entry 100's, beyond the 100 counted, so no counted entry is overwritten.
  top_ = (top_ + kSlots - 1) % kSlots;
  slots_[top_] = puni;
  stacked_ = std::min(stacked_ + 1, kMaxStacked);
}

int TK7PacketStack::GroupSize(double maxDistance) const {
  if (stacked_ == 0) return 0;
  const std::int64_t newest = At(0).SRC.Ticks;
  int highest = 0;
  const int depth = std::min(stacked_, kGroupSearchDepth);
  for (int i = 1; i < depth; ++i) {
    // Negative distances are skipped, and failing entries between matches still join the group:
    // ticks 10000, 9000, 500, 8000 with maxDistance 2000 give 4.
    const double distance = static_cast<double>(newest - At(i).SRC.Ticks);
    if (distance >= 0 && distance <= maxDistance) highest = i;
  }
  return highest + 1;
}

double TK7PacketStack::Vote(int groupSize, int frameLen, std::uint8_t* out, long* weightSum) const {
  std::memset(out, 0, static_cast<std::size_t>(frameLen));
  // out is cleared even here; weightSum is left as it was.
  if (groupSize < 2) return 0;
  long sum = 0;
  for (int byte = 0; byte < frameLen; ++byte) {
    for (int bit = 0; bit < 8; ++bit) {
      int w1 = 0;
      int w0 = 0;
      for (int g = 0; g < groupSize; ++g) {
        const zpUniPacket& p = At(g);
        const int weight = p.SRC.ValidCRC ? 2 : 1;
        if ((p.zNordak[byte] >> bit) & 1) {
          w1 += weight;
        } else {
          w0 += weight;
        }
      }
      if (w1 > w0) out[byte] = static_cast<std::uint8_t>(out[byte] | (1u << bit));
      sum += std::abs(w1 - w0);
    }
  }
  if (weightSum != nullptr) *weightSum = sum;
  // Three agreeing copies without valid checks give 3 per bit and (3 / 2 - 1) x 100 = 50; with
  // valid checks, 6 per bit and 200.
  return (static_cast<double>(sum) / (groupSize - 1) / 8.0 / frameLen - 1.0) * 100.0;
}

std::int64_t TK7PacketStack::FirstCopyTicks(int groupSize, const std::uint8_t* frame, int from,
                                            int to) const {
  const int n = std::min(groupSize, stacked_);
  // Going from the oldest down, the oldest match wins; entry 0 is only the fallback.
  for (int g = n - 1; g > 0; --g) {
    const zpUniPacket& p = At(g);
    if (std::memcmp(p.zNordak + from, frame + from, static_cast<std::size_t>(to - from)) == 0) {
      return p.SRC.Ticks;
    }
  }
  return n > 0 ? At(0).SRC.Ticks : 0;
}
