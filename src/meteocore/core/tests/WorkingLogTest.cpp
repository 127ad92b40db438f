// SPDX-License-Identifier: GPL-3.0-or-later
// The working log and the assertion hook: exact line formats, UTF-16LE
// bytes, "Work::" routing, a failing error log, thread names.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "core/GlobalVars.h"
#include "core/TextCodec.h"
#include "core/WorkingLog.h"
#include "core/tests/TestSupport.h"

namespace {
// Both patterns match digits only, so any time of day and any date pass.
const std::string kTime = R"(\d\d:\d\d:\d\d\.\d{3})";
const std::string kDate = R"(\d\d\.\d\d\.\d{4})";

// Splits on CR LF only. A line ending in a bare LF stays joined to the next one, and an
// unterminated tail comes back as one more element, so line counts catch it.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));  // an unterminated tail is a fault
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Puts a backslash before every regex metacharacter, so messages with dots, brackets or
// parentheses match literally.
std::string RegexEscape(const std::string& s) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(s, special, R"(\$&)");
}

class WorkingLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The version is fixed so the report header reads "Met 2.1.5". The debug string is
    // thread-local and is cleared so none is left from an earlier test on this thread.
    SetAppVersion("2.1.5");
    SetCurrentDebugString({});
  }
  void TearDown() override { SetCurrentDebugString({}); }
  std::string WorkLog() const { return ReadUtf16File(root.sysdata("zm_work.log")); }
  std::string ErrorLog() const { return ReadUtf16File(root.sysdata("Error.log")); }

  // Each test gets its own station folder, so zm_work.log and Error.log start absent.
  TempStationRoot root;
};

TEST_F(WorkingLogTest, LineIsTimeStampedUtf16LeWithoutBomAndAppended) {
  LogMsg("Проверка связи");
  LogMsg("second");
  std::string bytes = ReadFileBytes(root.sysdata("zm_work.log"));
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_NE(bytes.substr(0, 2), std::string("\xFF\xFE", 2)) << "no byte-order mark";
  // UTF-16LE: an ASCII digit is followed by a zero byte; lines end 0D 00 0A 00.
  EXPECT_EQ(bytes[1], '\0');
  EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\r\0\n\0", 4));
  // Re-encoding the decoded text must reproduce the file byte for byte, so the file holds only
  // UTF-16LE text with no mark or padding.
  EXPECT_EQ(bytes, Utf16ToLEBytes(Utf8ToUtf16(WorkLog())));

  auto lines = Lines(WorkLog());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(kTime + " >> Проверка связи"))) << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(kTime + " >> second"))) << lines[1];
}

TEST_F(WorkingLogTest, NoneTypeWritesNothingAndMissingFolderIsSkipped) {
  LogMsg("never written", ptflNone);
  EXPECT_FALSE(std::filesystem::exists(root.sysdata("zm_work.log")));

  LogMsg("error type", ptflError);
  EXPECT_EQ(Lines(WorkLog()).size(), 1u);

  // With the folder gone, LogMsg and the assertion handler must both skip writing silently.
  std::filesystem::remove_all(root.sysdata());
  LogMsg("no folder");  // must neither throw nor create the folder
  AssertHandlerMSG("no folder either", "x.cpp", 1, nullptr);
  EXPECT_FALSE(std::filesystem::exists(root.sysdata()));
}

TEST_F(WorkingLogTest, AssertionReportTextIsExact) {
  SetCurrentDebugString("Collect dpuni method");
  auto addr = reinterpret_cast<const void*>(std::uintptr_t{0x1234abcd});
  // The report keeps only the file's base name, prints the address as at least 8 zero-padded
  // lowercase hex digits, and ends with "Debug string: " even when the string is empty.
  EXPECT_EQ(FormatAssertionReport("Data lost", "/src/meteocore/flight/Collector.cpp", 42, addr),
            "[Met 2.1.5, DEBUG] Error \"Data lost\" at address 0x1234abcd in file Collector.cpp, "
            "line 42. Debug string: Collect dpuni method");
  SetCurrentDebugString({});
  EXPECT_EQ(
      FormatAssertionReport("x", "a.cpp", 7, reinterpret_cast<const void*>(std::uintptr_t{5})),
      "[Met 2.1.5, DEBUG] Error \"x\" at address 0x00000005 in file a.cpp, line 7. "
      "Debug string: ");
}

// workLines 2 means the message is logged again as a plain line after the "Assertion:" line.
// errorLine says whether Error.log gets the dated report.
struct RoutingCase {
  const char* label;
  const char* message;
  const char* debugString;
  std::size_t workLines;
  bool errorLine;
};

class AssertionRoutingTest : public WorkingLogTest,
                             public ::testing::WithParamInterface<RoutingCase> {};

TEST_P(AssertionRoutingTest, RoutesToTheRightLogs) {
  const auto& c = GetParam();
  SetCurrentDebugString(c.debugString);
  auto addr = reinterpret_cast<const void*>(std::uintptr_t{0xdeadbeef});
  AssertHandlerMSG(c.message, "/a/b/Unit.cpp", 123, addr);
  std::string report =
      "[Met 2.1.5, DEBUG] Error \"" + std::string(c.message) +
      "\" at address 0xdeadbeef in file Unit.cpp, line 123. Debug string: " + c.debugString;

  auto work = Lines(WorkLog());
  ASSERT_EQ(work.size(), c.workLines);
  EXPECT_TRUE(
      std::regex_match(work[0], std::regex(kTime + " >> " + RegexEscape("Assertion: " + report))))
      << work[0];
  if (c.workLines == 2) {
    EXPECT_TRUE(std::regex_match(work[1], std::regex(kTime + " >> " + RegexEscape(c.message))))
        << work[1];
  }
  if (c.errorLine) {
    std::string error = ErrorLog();
    EXPECT_TRUE(std::regex_match(
        error, std::regex(kDate + " " + kTime + " >> " + RegexEscape(report) + "\r\n")))
        << error;
  } else {
    EXPECT_FALSE(std::filesystem::exists(root.sysdata("Error.log")));
  }
}

// "Work::" anywhere in the message makes it a notice, logged twice in the working log and kept out
// of Error.log. Other messages are logged once and also go to Error.log. Test names come from the
// label field.
INSTANTIATE_TEST_SUITE_P(
    Cases, AssertionRoutingTest,
    ::testing::Values(
        RoutingCase{"notice", "Work::Socket error 10054", "", 2, false},
        RoutingCase{"noticeInside", "Server: Work::port busy", "Listen", 2, false},
        RoutingCase{"failure", "Options save error: disk full", "Options.Save", 1, true},
        RoutingCase{"failureNoStep", "CS Unlock without locking: LockID=5", "", 1, true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(WorkingLogTest, UnwritableErrorLogGoesToTheFallback) {
  // A folder at the Error.log path makes opening the file fail, so the fallback receives the dated
  // line instead.
  std::filesystem::create_directory(root.sysdata("Error.log"));  // cannot be opened as a file
  std::vector<std::string> shown;
  SetErrorLogFallback([&shown](const std::string& line) { shown.push_back(line); });
  AssertHandlerMSG("Broken", "u.cpp", 9, nullptr);
  // The fallback is reset before the ASSERT below, so a failed assertion cannot leave a callback
  // holding a reference to the destroyed vector shown.
  SetErrorLogFallback({});

  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      shown[0], std::regex(kDate + " " + kTime + " >> " +
                           RegexEscape("[Met 2.1.5, DEBUG] Error \"Broken\" at address 0x00000000 "
                                       "in file u.cpp, line 9. Debug string: "))))
      << shown[0];
  EXPECT_EQ(Lines(WorkLog()).size(), 1u) << "the working log still has the assertion";
}

TEST_F(WorkingLogTest, ConcurrentWritersNeverInterleaveLines) {
  constexpr int kThreads = 4;
  constexpr int kLinesEach = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLinesEach; ++i) {
        LogMsg("writer " + std::to_string(t) + " line " + std::to_string(i) + " Ωμέγα");
        if (i % 10 == 0) AssertHandlerMSG("fault " + std::to_string(t), "c.cpp", i, nullptr);
      }
    });
  }
  for (auto& th : threads) th.join();

  auto work = Lines(WorkLog());
  // Each thread logs 50 lines plus assertions at i = 0, 10, 20, 30 and 40. Each assertion adds one
  // working-log line, giving 4 × 55 lines in the working log and 4 × 5 in Error.log.
  EXPECT_EQ(work.size(), static_cast<std::size_t>(kThreads * (kLinesEach + 5)));
  std::regex line(kTime + " >> (writer \\d line \\d+ Ωμέγα|Assertion: .*Debug string: )");
  // Every line must match the pattern in full, so a line torn by another writer fails here.
  for (const auto& l : work) EXPECT_TRUE(std::regex_match(l, line)) << l;
  auto errors = Lines(ErrorLog());
  EXPECT_EQ(errors.size(), static_cast<std::size_t>(kThreads * 5));
  for (const auto& l : errors) {
    EXPECT_TRUE(std::regex_match(l, std::regex(kDate + " " + kTime + " >> \\[Met .*"))) << l;
  }
}

TEST(ThreadTextsTest, ThreadLocalAndNameKeptTo1024Units) {
  SetCurrentThreadName("Main thread");
  SetCurrentDebugString("step A");
  std::string otherName = "unset", otherStep = "unset";
  std::thread([&] {
    otherName = GetCurrentThreadName();
    otherStep = GetCurrentDebugString();
  }).join();
  // The name and the debug string are per thread: a new thread sees both empty.
  EXPECT_EQ(otherName, "");
  EXPECT_EQ(otherStep, "");
  EXPECT_EQ(GetCurrentThreadName(), "Main thread");
  {
    TDebugStep step("Data.AddElem");
    EXPECT_EQ(GetCurrentDebugString(), "Data.AddElem");
  }
  // TDebugStep leaves the string empty when its scope ends, not back at "step A".
  EXPECT_EQ(GetCurrentDebugString(), "");

  SetCurrentThreadName(std::string(1030, 'a'));
  // The limit is 1024 UTF-16 units, so 1030 ASCII characters lose their last 6.
  EXPECT_EQ(GetCurrentThreadName(), std::string(1024, 'a'));
  // A pair of surrogates straddling the limit is dropped whole.
  SetCurrentThreadName(std::string(1023, 'b') + "\xF0\x9F\x93\xA1" + "c");
  // The 4-byte character would take units 1024 and 1025. It is dropped whole, and the "c" after it
  // goes too.
  EXPECT_EQ(GetCurrentThreadName(), std::string(1023, 'b'));
  std::string cyrillic;
  for (int i = 0; i < 1100; ++i) cyrillic += "д";
  SetCurrentThreadName(cyrillic);
  // Each "д" is two UTF-8 bytes but one UTF-16 unit, so 1100 of them keep 1024. The limit counts
  // units, not bytes.
  EXPECT_EQ(Utf8ToUtf16(GetCurrentThreadName()).size(), 1024u);
  // The thread name is per thread and would otherwise stay set for later tests on this thread.
  SetCurrentThreadName({});
}

}  // namespace
