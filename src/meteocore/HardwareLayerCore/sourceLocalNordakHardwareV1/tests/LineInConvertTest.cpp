// SPDX-License-Identifier: GPL-3.0-or-later
// The line input's arithmetic: conversion of 16-bit samples and the five
// conditioning steps, each alone.
#include <gtest/gtest.h>

#include <vector>

#include "sourceLocalNordakHardwareV1/LineInConvert.h"

namespace {

// Runs mono 8-bit-valued input (scaled to 16 bits) through the steps.
std::vector<int> Steps(const std::vector<int>& in8, const TLineInSettings& s, TLineInState& st) {
  std::vector<std::int16_t> frames;
  for (int v : in8) {
    frames.push_back(static_cast<std::int16_t>(v * 256));
    if (s.channels == 2) frames.push_back(0);
  }
  std::vector<std::int8_t> out(in8.size());
  ProcessLineInBlock(frames.data(), in8.size(), s, st, out.data());
  return {out.begin(), out.end()};
}

TLineInSettings Only() {
  TLineInSettings s;
  s.deadBand = false;
  return s;
}

struct ConversionCase {
  std::int16_t in;
  bool invert;
  int out;
};

TEST(LineInConvert, SixteenBitSamplesBecomeSignedBytes) {
  const ConversionCase cases[] = {
      {-1, false, 0},      {-255, false, 0},    {-256, false, -1},   {-257, false, -1},
      {255, false, 0},     {256, false, 1},     {32767, false, 127}, {-32768, false, -128},
      {-32768, true, 127}, {32767, true, -127}, {0, true, 0},        {-256, true, 1},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in << (c.invert ? " inverted" : ""));
    TLineInSettings s = Only();
    s.channels = 1;
    s.invert = c.invert;
    TLineInState st;
    std::int8_t out = 0;
    ProcessLineInBlock(&c.in, 1, s, st, &out);
    EXPECT_EQ(out, c.out);
  }
}

TEST(LineInConvert, TheChosenChannelIsTaken) {
  const std::int16_t frames[] = {256, -512, 768, -1024, 1280, -1536};
  for (int channel : {0, 1}) {
    TLineInSettings s = Only();
    s.channel = channel;
    TLineInState st;
    std::int8_t out[3];
    ProcessLineInBlock(frames, 3, s, st, out);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], frames[2 * i + channel] / 256);
  }
}

TEST(LineInConvert, DeadBandHoldsSmallChanges) {
  TLineInSettings s = Only();
  s.deadBand = true;
  TLineInState st;
  EXPECT_EQ(Steps({0, 5, 20, 22, 9}, s, st), (std::vector<int>{0, 0, 20, 20, 9}));
  // The previous input is the last one taken, held or not.
  EXPECT_EQ(Steps({15, 24, 33}, s, st), (std::vector<int>{9, 9, 9})) << "steps of 9 and less";
}

TEST(LineInConvert, SlicerHoldsHighUntilItsStateReachesZero) {
  TLineInSettings s = Only();
  s.filter = true;
  TLineInState st;
  const std::vector<int> high = Steps(std::vector<int>(40, 100), s, st);
  for (int v : high) EXPECT_EQ(v, 125);
  // Integer division settles the state at 93 under a steady 100; then it
  // falls by an eighth of the gap per sample: 68, 47, 28, 12, then -2.
  EXPECT_EQ(st.filterVal, 93);
  const std::vector<int> low = Steps(std::vector<int>(8, -100), s, st);
  EXPECT_EQ(low, (std::vector<int>{125, 125, 125, 125, -125, -125, -125, -125}));
  EXPECT_LE(st.filterVal, 0);
}

TEST(LineInConvert, AutomaticGainClampsAt125AndCreepsUp) {
  TLineInSettings s = Only();
  s.agc = true;
  TLineInState st;
  EXPECT_EQ(Steps({100, 127, -128, 0}, s, st), (std::vector<int>{100, 125, -125, 0}));
  EXPECT_DOUBLE_EQ(st.agcLevel, 125.0 / 128 + 0.0001);
  TLineInState quiet;
  Steps(std::vector<int>(10, 1), s, quiet);
  EXPECT_NEAR(quiet.agcLevel, 1.001, 1e-12);
  quiet.agcLevel = 3.99995;
  Steps({0, 0, 0}, s, quiet);
  EXPECT_NEAR(quiet.agcLevel, 4.00005, 1e-12) << "raised only while below 4";
}

TEST(LineInConvert, DCIsRemovedAfterOneSecond) {
  TLineInSettings s = Only();
  s.dcOffset = true;
  const std::uint32_t rate = 48000;
  TLineInState st(rate);
  const std::vector<int> block(4800, 50);
  std::vector<int> out;
  for (int b = 0; b < 10; ++b) out = Steps(block, s, st);
  EXPECT_EQ(out.front(), 50 - 45) << "nine tenths of the second known before the tenth block";
  EXPECT_EQ(st.dcOffsetVal, 50);
  out = Steps(block, s, st);
  for (int v : out) EXPECT_EQ(v, 0);
  // A swing on top of the offset passes, limited to ±127.
  EXPECT_EQ(Steps({-128, 127}, s, st), (std::vector<int>{-127, 77}));
}

TEST(LineInConvert, AllStepsRunInTheirOrder) {
  // Inverted, then the dead band holds, then the slicer decides.
  TLineInSettings s = Only();
  s.invert = true;
  s.deadBand = true;
  s.filter = true;
  s.ffl = 0;
  TLineInState st;
  EXPECT_EQ(Steps({-50, -45, 50}, s, st), (std::vector<int>{125, 125, -125}));
}

}  // namespace
