// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Outcome counters of the decoder. Written on the decoder's thread (the
// dropped bytes on the input's thread), read from any thread as a snapshot.

#include <atomic>
#include <cstdint>
#include <string>

// name, meaning
#define ZM_DECODER_COUNTERS(X)                                                        \
  X(syncWindows)       /* search windows looked at */                                 \
  X(syncCandidates)    /* candidate offsets that met the sync rule */                 \
  X(syncFound)         /* sync patterns taken as a frame start */                     \
  X(samplesSkipped)    /* samples consumed without a sync pattern */                  \
  X(framesSliced)      /* frames cut into bits */                                     \
  X(checkFailures)     /* sliced frames with a wrong check value */                   \
  X(acquisitionResets) /* frames that broke the acquisition rule */                   \
  X(framesStacked)     /* frames put on the history stack */                          \
  X(groupsVoted)       /* groups of copies combined bit by bit */                     \
  X(groupsRejected)    /* combined frames too poor or with a wrong check */           \
  X(repeatsSkipped)    /* combined frames equal to the last decoded one */            \
  X(packetsDecoded)    /* packets built from a combined frame */                      \
  X(packetsCollected)  /* packets handed to the collector */                          \
  X(packetsFiltered)   /* packets refused by the plausibility checks */               \
  X(packetsShown)      /* display updates made by the decoder */                      \
  X(sensorFallbacks)   /* packets whose temperature/humidity could not be computed */ \
  X(timeCorrections)   /* packets whose sonde time was replaced */                    \
  X(clockSteps)        /* steps of the sonde's clock taken out */                     \
  X(inputGaps)         /* time steps explained by input that never arrived */         \
  X(dayChanges)        /* packets carried on past the sonde's midnight */             \
  X(bytesDropped)      /* input bytes dropped on a full input queue */

struct TDecoderCounters {
#define ZM_DECODER_COUNTER_FIELD(name) std::uint64_t name = 0;
  ZM_DECODER_COUNTERS(ZM_DECODER_COUNTER_FIELD)
#undef ZM_DECODER_COUNTER_FIELD
};

class TDecoderCounterSet {
 public:
// NOLINTNEXTLINE(bugprone-macro-parentheses): the argument is a member name
#define ZM_DECODER_COUNTER_FIELD(name) std::atomic<std::uint64_t> name{0};
  ZM_DECODER_COUNTERS(ZM_DECODER_COUNTER_FIELD)
#undef ZM_DECODER_COUNTER_FIELD

  TDecoderCounters Snapshot() const {
    TDecoderCounters s;
// NOLINTNEXTLINE(bugprone-macro-parentheses): the argument is a member name
#define ZM_DECODER_COUNTER_COPY(name) s.name = name.load(std::memory_order_relaxed);
    ZM_DECODER_COUNTERS(ZM_DECODER_COUNTER_COPY)
#undef ZM_DECODER_COUNTER_COPY
    return s;
  }

  static void Add(std::atomic<std::uint64_t>& c, std::uint64_t n = 1) {
    c.fetch_add(n, std::memory_order_relaxed);
  }
};

// One "name=value" pair per counter, separated by blanks, for logs and tools.
inline std::string FormatDecoderCounters(const TDecoderCounters& c) {
  std::string text;
#define ZM_DECODER_COUNTER_TEXT(name) \
  if (!text.empty()) text += ' ';     \
  text += #name "=" + std::to_string(c.name);
  ZM_DECODER_COUNTERS(ZM_DECODER_COUNTER_TEXT)
#undef ZM_DECODER_COUNTER_TEXT
  return text;
}
