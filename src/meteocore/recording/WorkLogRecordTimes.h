// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The times a replay gives the records of a protocol file.
//
// A record's time is the recorder's tick count at queueing, so in a sound
// file each record's time lies at or a little after the one before. A time
// that jumps ahead or back and is not followed by the records after it is a
// damaged field (one flipped bit can put a record 24.8 days ahead, which
// would hold a timed replay for that long): the record is replayed at the
// previous record's time, and that time, not the damaged one, dates its
// samples. A jump that the following records go on from is a real pause in
// the recording (a receiver that delivered nothing for a while) and is kept.

#include <cstdint>
#include <vector>

#include "recording/WorkLogIndex.h"

// Largest step ahead of the previous record that needs no confirmation.
inline constexpr int64_t kRecordTimeMaxStep = 60'000;  // ms
// Records queued by two threads at once may lag the one before by this much.
inline constexpr int64_t kRecordTimeJitter = 1'000;  // ms

// Sets each entry's `time` (and `timeDamaged`) from the header times of the
// entries in file order. Returns the number of damaged times.
int RepairRecordTimes(std::vector<TSimulRecord>& records);
