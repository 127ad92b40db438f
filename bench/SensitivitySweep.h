// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One point of the decoder's sensitivity sweep: a simulated flight at one
// Eb/N0 and seed, decoded by the plain reference of the decoding rules and by
// the station's decoder core with the real data collector behind it, both
// scored against the simulator's truth. A second counts when a packet with
// its time fields and ECEF position reaches collection (the reference: would
// be handed over; the station: handed to the collector).
//
// Needs a station folder (the collector writes its logs there).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/K7ReferenceDecoder.h"
#include "decoder/DecoderCounters.h"
#include "flight/UniPacket.h"

struct TSweepCase {
  TSondeType type = ddtTZKK7_Neo;
  double ebn0Db = 12;
  double seconds = 362;      // transmission time
  std::uint64_t seed = 1;    // of the channel noise
  std::size_t block = 4800;  // samples per input block (100 ms of the sound card)
  // The reference reads every field from the voted frame (a variant).
  bool referenceFieldsFromVoted = false;
};

struct TSweepOutcome {
  int transmitted = 0;     // seconds sent
  int reference = 0;       // seconds the reference hands over correctly
  int project = 0;         // seconds the station's decoder collects correctly
  int projectDecoded = 0;  // seconds the station's decoder decodes correctly, any fate
  // Handed-over reference packets and collected station packets that match
  // no transmitted second, described.
  std::vector<std::string> referenceWrong;
  std::vector<std::string> projectWrong;
  std::vector<int> referenceOnly;  // flight seconds the reference has and the station not
  std::vector<int> projectOnly;    // and the other way round
  TK7RefCounters referenceCounters;
  TDecoderCounters projectCounters;
  double simulateSeconds = 0;  // processor time of each stage
  double referenceSeconds = 0;
  double projectSeconds = 0;
};

TSweepOutcome RunSweepCase(const TSweepCase& sweepCase);
