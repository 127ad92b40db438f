// SPDX-License-Identifier: GPL-3.0-or-later
#include "decoder/K7SondeClock.h"

#include <cmath>

#include "decoder/K7Frames.h"

namespace {

bool IsZero(const double v[3]) {
  return v[0] == 0 && v[1] == 0 && v[2] == 0;
}

double Distance(const double a[3], const double b[3]) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

// True when the sonde's position fits the time the sonde gives
// (elapsed sondeDt since the last record) clearly better than the time the
// stream gives (streamDt): the stream lost input, the clock is right.
bool MotionConfirmsSondeTime(const zpUniPacket& p, const TDecoderTimeReference& ref, double sondeDt,
                             double streamDt) {
  const double pos[3] = {p.SRC.srcECEF_X_m, p.SRC.srcECEF_Y_m, p.SRC.srcECEF_Z_m};
  if (ref.records < 2 || IsZero(pos) || IsZero(ref.lastEcef) || IsZero(ref.earlierEcef)) {
    return false;
  }
  const double span = ref.lastSpecTime - ref.earlierSpecTime;
  if (!(span > 0)) return false;
  double v[3];
  for (int i = 0; i < 3; ++i) v[i] = (ref.lastEcef[i] - ref.earlierEcef[i]) / span;
  const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (!(speed * std::fabs(sondeDt - streamDt) >= TK7SondeClock::kMotionSeparation)) return false;
  double bySonde[3];
  double byStream[3];
  for (int i = 0; i < 3; ++i) {
    bySonde[i] = ref.lastEcef[i] + v[i] * sondeDt;
    byStream[i] = ref.lastEcef[i] + v[i] * streamDt;
  }
  return 2 * Distance(pos, bySonde) < Distance(pos, byStream);
}

}  // namespace

void K7SetTimeOfDay(zpUniPacket& p, double specTime) {
  long long s = static_cast<long long>(std::floor(specTime)) % 86400;
  if (s < 0) s += 86400;
  p.SRC.Time[0] = static_cast<std::uint16_t>(s / 3600);
  p.SRC.Time[1] = static_cast<std::uint16_t>(s / 60 % 60);
  p.SRC.Time[2] = static_cast<std::uint16_t>(s % 60);
}

TK7TimeCheck TK7SondeClock::Apply(zpUniPacket& p, const TDecoderTimeReference& ref) {
  TK7TimeCheck r;
  if (ref.records <= 0) offset_ = 0;
  const double stream = static_cast<double>(p.SRC.Ticks) / kK7SampleRate;
  const double own = p.SRC.SpecTime;
  double t = own + offset_;
  // A flight launched before midnight goes on after it: a time more than
  // half a day before the last record belongs to the next day.
  double dayShift = 0;
  if (ref.records > 0 && ref.lastSpecTime - t > kSecondsPerDay / 2) {
    dayShift = kSecondsPerDay * std::round((ref.lastSpecTime - t) / kSecondsPerDay);
    t += dayShift;
    r.dayChange = true;
  }
  p.DeltaTimeOrig = own + dayShift - stream;

  if (ref.records >= 3) {
    const double third = ref.deltaTimes[0];
    const double second = ref.deltaTimes[1];
    const double last = ref.deltaTimes[2];
    if (std::fabs(last - second) <= kReferenceSpread &&
        std::fabs(third - second) <= kReferenceSpread) {
      const double m = (third + second + last) / 3.0;
      const double d = m - (t - stream);
      if (std::fabs(d) > kStepLimit) {
        // The sonde's fraction of a second stays; the step is whole seconds.
        const double step = std::round(d);
        const double sondeDt = t - ref.lastSpecTime;
        if (d < 0 && MotionConfirmsSondeTime(p, ref, sondeDt, sondeDt + step)) {
          r.inputGap = true;
        } else {
          offset_ += step;
          t += step;
          r.clockStep = true;
        }
      }
    }
  }
  r.replaced = offset_ != 0;
  p.SRC.SpecTime = t;
  p.DeltaTimeAtTicks = t - stream;
  if (r.replaced) K7SetTimeOfDay(p, t);
  return r;
}
