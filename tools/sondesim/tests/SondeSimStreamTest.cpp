// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator against its whole-signal reference: one short case per
// channel and frame feature, the same samples and truth rows, and the same
// file bytes as the first version of the simulator wrote (pinned as
// digests).

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "core/tests/TestSupport.h"
#include "sondesim/SondeSimFiles.h"
#include "sondesim/tests/SondeSimReference.h"

namespace {

// FNV-1a, 64 bits: enough to tell files apart, and no library needed.
std::uint64_t Digest(std::string_view bytes) {
  // Each byte is XORed in before the multiply by the FNV prime, starting from the 64-bit offset
  // basis.
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (char c : bytes) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}

// Digests are compared as hex strings so a failing EXPECT_EQ prints readable values. The 24-byte
// buffer holds "0x", 16 digits and the terminator.
std::string Hex(std::uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// A named parameter set together with the three digests its files must reproduce.
struct TStreamCase {
  const char* name;
  TSondeSimParams params;
  // Digests of the raw, WAV and truth files of the first simulator.
  std::uint64_t raw;
  std::uint64_t wav;
  std::uint64_t truth;
};

// A 2.5-second flight with all other parameters left at their defaults, so each case changes only
// the fields it names.
TSondeSimParams Short(TSondeType type, double ebn0, std::uint64_t seed) {
  TSondeSimParams p;
  p.sondeType = type;
  p.seconds = 2.5;
  p.channel.ebn0Db = ebn0;
  p.channel.seed = seed;
  return p;
}

// Field by field: the rows have padding that a byte comparison would see.
bool SameRow(const TSondeTruthRow& a, const TSondeTruthRow& b) {
  for (int i = 0; i < 3; ++i) {
    if (a.ecefCm[i] != b.ecefCm[i] || a.velocityCms[i] != b.velocityCms[i]) return false;
  }
  // Doubles are compared with ==, because the simulator and the reference must compute every value
  // identically and not just closely.
  return a.second == b.second && a.sondeTime == b.sondeTime && a.reportedTime == b.reportedTime &&
         a.firstSample == b.firstSample && a.frames == b.frames && a.latitude == b.latitude &&
         a.longitude == b.longitude && a.height == b.height && a.temperature == b.temperature &&
         a.humidity == b.humidity && a.tempR == b.tempR && a.uout == b.uout;
}

// Each case varies one channel or frame feature on top of a short flight. Cases that change only
// samples share the truth digest of the plain case for the same sonde type.
std::vector<TStreamCase> Cases() {
  std::vector<TStreamCase> cases;
  auto add = [&cases](const char* name, TSondeSimParams p, std::uint64_t raw, std::uint64_t wav,
                      std::uint64_t truth) {
    cases.push_back({name, std::move(p), raw, wav, truth});
  };

  add("u-blox with noise", Short(ddtTZKK7_Neo, 15, 3), 0x77b98fe7958a148bull, 0x259aedc9a0c59c9aull,
      0x30d2fb2a878a81f3ull);
  add("Navis with noise", Short(ddtTZKK7_NV08C, 10, 4), 0x940a33d7c33caedeull,
      0x66cf766044093e02ull, 0xe537574dcb7f6ff5ull);

  TSondeSimParams fast = Short(ddtTZKK7_Neo, 14, 5);
  fast.channel.sampleRateDrift = 0.003;
  add("sample clock fast", fast, 0xa9d1371722b52aa8ull, 0x57b3832fac26e489ull,
      0xff89b3fc7091a7ecull);

  TSondeSimParams slow = Short(ddtTZKK7_NV08C, 14, 6);
  slow.channel.sampleRateDrift = -0.0021;
  slow.leadSeconds = 0.3;
  add("sample clock slow, shorter lead", slow, 0x115a2d31a1a37b14ull, 0x52e2d6f55c1ef842ull,
      0xdf24b1f91ecf22bfull);

  TSondeSimParams drop = Short(ddtTZKK7_Neo, 18, 7);
  // The first dropout ends at 0.2 s after clamping at 0. The second and third overlap. The last
  // runs past the end of the signal.
  drop.channel.dropouts = {{-1, 1.2}, {1.0, 0.05}, {1.02, 0.1}, {2.9, 5}};
  add("dropouts, overlapping and beyond both ends", drop, 0x1941e51abbde4579ull,
      0xbe6371d6cf9b59caull, 0x30d2fb2a878a81f3ull);

  TSondeSimParams flips = Short(ddtTZKK7_NV08C, 20, 8);
  // The flips at bit -1 and bit 10000 are out of range, frame 99 is never sent, and the pair at
  // frame 2, bit 17 cancels. Flips change only samples, so the truth digest matches the plain
  // Navis case.
  flips.bitFlips = {{0, 0}, {0, 463}, {3, 100}, {5, -1}, {6, 10000}, {2, 17}, {2, 17}, {99, 3}};
  add("bit flips, repeated and out of range", flips, 0x7220d253b53b904eull, 0xfd85a5cb887b9902ull,
      0xe537574dcb7f6ff5ull);

  TSondeSimParams clock = Short(ddtTZKK7_Neo, 16, 9);
  // Starting at 86399 puts second 1 at 86400, across midnight, while the offsets switch at seconds
  // 1 and 2.
  clock.startTimeOfDay = 86399;
  clock.clockOffsets = {{1, 10}, {2, -43200.5}};
  add("clock offsets across midnight", clock, 0xd4ce0fd6d984f4f4ull, 0x3de211edffe18292ull,
      0x7597f7df1010e695ull);

  TSondeSimParams shaped = Short(ddtTZKK7_NV08C, 25, 10);
  // BT 0 gives square pulses, and an amplitude of 60 with a clip level of 40 makes every noiseless
  // level clip.
  shaped.channel.gaussianBT = 0;
  shaped.channel.amplitude = 60;
  shaped.channel.clipLevel = 40;
  shaped.channel.dcOffset = 7.5;
  shaped.channel.invert = true;
  add("square pulses, clipping, DC offset, inversion", shaped, 0x477303c53f9cab55ull,
      0x086798def82de0caull, 0xe537574dcb7f6ff5ull);

  // An infinite Eb/N0 makes the noise sigma 0. With 1.3 seconds, the frame that would cross the
  // end is not sent.
  TSondeSimParams bare = Short(ddtTZKK7_Neo, INFINITY, 11);
  bare.seconds = 1.3;
  bare.leadSeconds = 0;
  bare.tailSeconds = 0;
  add("no noise, no lead or tail, part of a frame left", bare, 0xeb45cfa5ca0ffab9ull,
      0xe932173269b90faaull, 0x84594115952a4e7aull);

  TSondeSimParams wide = Short(ddtTZKK7_Neo, 12, 12);
  wide.channel.gaussianBT = 0.05;  // a filter of some 320 taps
  // With no noise outside the carrier, the lead and tail carry only the DC offset and the wide
  // filter's spill from the first and last bits.
  wide.channel.noCarrierSigma = 0;
  add("wide pulse filter, silent lead", wide, 0x8b86e8f635576065ull, 0x48c15c886f4eb03aull,
      0x30d2fb2a878a81f3ull);
  return cases;
}

// Pins the reference itself: its samples and rows, written by the whole-vector writers, must give
// the pinned digests. An empty string from a writer means success.
TEST(SondeSimStream, ReferenceGivesTheFirstSimulatorsFiles) {
  TempStationRoot root;
  for (const TStreamCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const TSondeSimResult r = ReferenceSimulateSonde(c.params);
    ASSERT_EQ(WriteRawSamples(root.path() / "ref.s8", r.samples), "");
    ASSERT_EQ(WriteWavSamples(root.path() / "ref.wav", r.samples), "");
    ASSERT_EQ(WriteTruthCsv(root.path() / "ref.csv", c.params.sondeType, r.truth), "");
    EXPECT_EQ(Hex(Digest(ReadFileBytes(root.path() / "ref.s8"))), Hex(c.raw));
    EXPECT_EQ(Hex(Digest(ReadFileBytes(root.path() / "ref.wav"))), Hex(c.wav));
    EXPECT_EQ(Hex(Digest(ReadFileBytes(root.path() / "ref.csv"))), Hex(c.truth));
  }
}

// The block simulator's one-call form must match the reference sample for sample and row for row.
TEST(SondeSimStream, SimulatorEqualsTheReference) {
  for (const TStreamCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const TSondeSimResult want = ReferenceSimulateSonde(c.params);
    const TSondeSimResult got = SimulateSonde(c.params);
    EXPECT_EQ(got.frames, want.frames);
    ASSERT_EQ(got.samples.size(), want.samples.size());
    // EXPECT_TRUE on == avoids printing whole sample vectors when the results differ.
    EXPECT_TRUE(got.samples == want.samples);
    ASSERT_EQ(got.truth.size(), want.truth.size());
    for (std::size_t i = 0; i < want.truth.size(); ++i) {
      EXPECT_TRUE(SameRow(got.truth[i], want.truth[i])) << "row " << i;
    }
  }
}

// Streaming in any block size must give the same samples and rows, the same totals before the
// first block, and rows soon after their second ends.
TEST(SondeSimStream, AnyBlockSizeGivesTheReferenceSamplesAndRows) {
  for (const TStreamCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const TSondeSimResult want = ReferenceSimulateSonde(c.params);
    // One sample at a time, odd sizes, the recording's 100 ms, more than all.
    for (const std::size_t block :
         {std::size_t{1}, std::size_t{333}, std::size_t{4800}, std::size_t{1} << 20}) {
      SCOPED_TRACE(block);
      TSondeSimStream stream(c.params);
      EXPECT_EQ(stream.TotalSamples(), static_cast<std::int64_t>(want.samples.size()));
      EXPECT_EQ(stream.Frames(), want.frames);
      std::vector<std::int8_t> samples;
      std::vector<std::int8_t> buffer(block);
      std::vector<TSondeTruthRow> rows;
      std::vector<std::int64_t> givenAt;  // stream position when each row came
      // Next fills up to the buffer's size, appends any finished rows and returns the count
      // written. A return of 0 ends the loop.
      while (const std::size_t n = stream.Next(buffer, rows)) {
        samples.insert(samples.end(), buffer.begin(),
                       buffer.begin() + static_cast<std::ptrdiff_t>(n));
        // The resize only adds entries for newly appended rows, each stamped with the position
        // after the call that delivered it.
        givenAt.resize(rows.size(), stream.Position());
      }
      EXPECT_TRUE(stream.AtEnd());
      EXPECT_TRUE(samples == want.samples);
      ASSERT_EQ(rows.size(), want.truth.size());
      for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_TRUE(SameRow(rows[i], want.truth[i])) << "row " << i;
      }
      // A second's row comes as soon as the next second's first frame is
      // on its way, not at the end of the stream.
      for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        // A row may come no later than the next row's first sample plus one block plus 2000
        // samples of slack.
        EXPECT_LE(givenAt[i], std::max<std::int64_t>(rows[i + 1].firstSample, 0) +
                                  static_cast<std::int64_t>(block) + 2000)
            << "row " << i;
      }
    }
  }
}

// The incremental writers, fed block by block, must produce the same file bytes as the
// whole-vector writers.
TEST(SondeSimStream, BlockWritersWriteTheFirstSimulatorsFiles) {
  TempStationRoot root;
  for (const TStreamCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    for (const std::size_t block : {std::size_t{333}, std::size_t{4800}}) {
      SCOPED_TRACE(block);
      TSondeSimStream stream(c.params);
      TRawSampleWriter raw;
      TWavSampleWriter wav;
      TTruthCsvWriter truth;
      ASSERT_EQ(raw.Open(root.path() / "s.s8"), "");
      ASSERT_EQ(wav.Open(root.path() / "s.wav"), "");
      ASSERT_EQ(truth.Open(root.path() / "s.csv", c.params.sondeType), "");
      std::vector<std::int8_t> buffer(block);
      std::vector<TSondeTruthRow> rows;
      while (const std::size_t n = stream.Next(buffer, rows)) {
        // Only the first n samples are new; the rest of the buffer still holds data from an
        // earlier call.
        const std::span<const std::int8_t> samples(buffer.data(), n);
        ASSERT_EQ(raw.Write(samples), "");
        ASSERT_EQ(wav.Write(samples), "");
        ASSERT_EQ(truth.Write(rows), "");
        // Clearing the rows after each call means every row is written exactly once.
        rows.clear();
      }
      ASSERT_EQ(raw.Commit(), "");
      ASSERT_EQ(wav.Commit(), "");
      ASSERT_EQ(truth.Commit(), "");
      EXPECT_EQ(Hex(Digest(ReadFileBytes(root.path() / "s.s8"))), Hex(c.raw));
      EXPECT_EQ(Hex(Digest(ReadFileBytes(root.path() / "s.wav"))), Hex(c.wav));
      EXPECT_EQ(Hex(Digest(ReadFileBytes(root.path() / "s.csv"))), Hex(c.truth));
    }
  }
}

}  // namespace
