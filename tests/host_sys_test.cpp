// The clock rules over an injected counter, the heap sizing rule, the
// dedicated console's line editor and the open-file table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.h"
#include "sys.h"

namespace {

constexpr uint64_t kNanoseconds = 1000000000u;

TSysClock StartedClock(uint64_t frequency, uint64_t counter, double start = 0.0) {
  TSysClock clock;
  EXPECT_TRUE(SysClock_SetFrequency(clock, frequency));
  SysClock_Start(clock, counter, start);
  return clock;
}

TEST(SysClock, ScalesTheFrequencyToAtMostTwoMillionTicks) {
  struct Case {
    uint64_t frequency;
    int shift;
  } cases[] = {{2000000, 0}, {2000001, 1}, {kNanoseconds, 9}, {uint64_t{1} << 40, 20}, {3579545, 1}};
  for (const Case& c : cases) {
    TSysClock clock;
    ASSERT_TRUE(SysClock_SetFrequency(clock, c.frequency)) << c.frequency;
    EXPECT_EQ(c.shift, clock.shift) << c.frequency;
    EXPECT_DOUBLE_EQ(1.0 / static_cast<double>(c.frequency >> c.shift), clock.secondsPerTick);
  }
}

TEST(SysClock, NoTimerIsRefused) {
  TSysClock clock;
  EXPECT_FALSE(SysClock_SetFrequency(clock, 0));
}

TEST(SysClock, StartTimeIsTheFirstReading) {
  TSysClock clock = StartedClock(kNanoseconds, 5 * kNanoseconds, 100.0);
  EXPECT_DOUBLE_EQ(100.0, SysClock_Seconds(clock, 5 * kNanoseconds));
  EXPECT_NEAR(101.5, SysClock_Seconds(clock, 6 * kNanoseconds + kNanoseconds / 2), 1e-6);
}

TEST(SysClock, ShiftedReadingTakesBitsFromTheHighWord) {
  // 1 GHz shifts by 9: a counter beyond 32 bits still advances smoothly.
  const uint64_t base = (uint64_t{1} << 33) - kNanoseconds / 4;
  TSysClock clock = StartedClock(kNanoseconds, base);
  EXPECT_NEAR(0.5, SysClock_Seconds(clock, base + kNanoseconds / 2), 1e-5);
}

TEST(SysClock, StandingStillOrSteppingBackSlightlyKeepsTheTime) {
  TSysClock clock = StartedClock(2000000, 1000000);
  EXPECT_DOUBLE_EQ(0.5, SysClock_Seconds(clock, 2000000));
  EXPECT_DOUBLE_EQ(0.5, SysClock_Seconds(clock, 2000000));
  EXPECT_DOUBLE_EQ(0.5, SysClock_Seconds(clock, 1500000));  // back a quarter second
  // Counting resumes from the stepped-back reading.
  EXPECT_DOUBLE_EQ(1.0, SysClock_Seconds(clock, 2500000));
}

TEST(SysClock, WrapOfTheThirtyTwoBitReadingCountsForward) {
  TSysClock clock = StartedClock(2000000, 0xFFFFFFFFu - 999999);
  // 1000000 ticks up to the wrap and 1000000 after it.
  EXPECT_DOUBLE_EQ(1.0, SysClock_Seconds(clock, (uint64_t{1} << 32) + 1000000));
  // A large step back is taken as a wrap too, so the clock never goes back.
  TSysClock other = StartedClock(2000000, 0x20000000u);
  const double t = SysClock_Seconds(other, 0x00000010u);
  EXPECT_GT(t, 0.0);
}

TEST(SysClock, RepeatedSameTimeForcesOneSecondStep) {
  // At a huge time one tick no longer changes the double, so the time seems
  // to stand still; after 100,000 such readings the clock steps a second.
  const double start = 1e12;
  TSysClock clock = StartedClock(2000000, 0, start);
  uint64_t counter = 0;
  for (int i = 0; i < 100000; ++i) ASSERT_DOUBLE_EQ(start, SysClock_Seconds(clock, ++counter)) << i;
  EXPECT_DOUBLE_EQ(start + 1.0, SysClock_Seconds(clock, ++counter));
  EXPECT_EQ(0, clock.sameTimeCount);
}

TEST(SysHeap, SizeFollowsPhysicalMemory) {
  constexpr uint64_t MiB = 1024 * 1024;
  // Raised to the floor, then to half the total, capped at 32 MiB.
  EXPECT_EQ(0x880000, Sys_HeapSize(16 * MiB, 4 * MiB, -1));
  EXPECT_EQ(static_cast<int64_t>(12 * MiB), Sys_HeapSize(24 * MiB, 4 * MiB, -1));
  EXPECT_EQ(static_cast<int64_t>(32 * MiB), Sys_HeapSize(64 * MiB, 48 * MiB, -1));
  EXPECT_EQ(static_cast<int64_t>(20 * MiB), Sys_HeapSize(30 * MiB, 20 * MiB, -1));
  EXPECT_EQ(16384000, Sys_HeapSize(64 * MiB, 48 * MiB, 16000));  // -heapsize 16000
  EXPECT_EQ(16384000, Sys_HeapSize(1 * MiB, 1 * MiB, 16000));
}

// Types text into an editor; returns every finished line, separated by '|'.
std::string Type(TSysLineEditor& editor, const std::string& keys, bool returnOnEnter = false,
                 std::string* shown = nullptr) {
  std::string lines;
  for (unsigned char c : keys) {
    char echo[4];
    if (const char* line = SysLine_Feed(editor, c, returnOnEnter, echo)) lines += std::string(line) + "|";
    if (shown != nullptr) *shown += echo;
  }
  return lines;
}

TEST(SysLineEditor, BackspaceAndEnter) {
  TSysLineEditor editor;
  std::string shown;
  EXPECT_EQ("ab|", Type(editor, "abc\b\r", false, &shown));
  EXPECT_EQ("abc\b \b\r\n", shown);
  EXPECT_EQ("x|", Type(editor, "xy\x7f\n"));  // DEL from a terminal, line feed from a pipe
  EXPECT_EQ("", Type(editor, "\b\b"));       // backspace on an empty line stays empty
}

TEST(SysLineEditor, EmptyEnterGivesNothingUnlessAFatalErrorWaits) {
  TSysLineEditor editor;
  EXPECT_EQ("", Type(editor, "\r\n\r"));
  EXPECT_EQ("\r|", Type(editor, "\r", true));
  EXPECT_EQ("go|", Type(editor, "go\r", true));
}

TEST(SysLineEditor, ControlCharactersAreIgnored) {
  TSysLineEditor editor;
  EXPECT_EQ("ab|", Type(editor, "a\x01\tb\x1b\r"));
}

TEST(SysLineEditor, TheTwoHundredFiftySixthCharacterOverwritesTheStart) {
  TSysLineEditor editor;
  std::string keys(255, 'a');
  keys += "XY\r";
  EXPECT_EQ("XY|", Type(editor, keys));
}

class SysFiles : public testing::Test {
 protected:
  void SetUp() override { dir = Fixtures::MakeTempDir("kovra-sysfiles"); }
  void TearDown() override { Fixtures::RemoveTree(dir); }
  std::string dir;
};

TEST_F(SysFiles, ReadWriteSeekAndExists) {
  const std::string path = dir + "/data.bin";
  EXPECT_EQ(-1, Sys_FileExists(path.c_str()));
  const int out = Sys_OpenForWrite(path.c_str());
  ASSERT_GE(out, 1);
  ASSERT_LE(out, SYS_MAX_FILES);
  EXPECT_EQ(10, Sys_WriteFile(out, "0123456789", 10));
  Sys_CloseFile(out);
  EXPECT_EQ(1, Sys_FileExists(path.c_str()));

  int in = 0;
  EXPECT_EQ(10, Sys_OpenForRead(path.c_str(), &in));
  char bytes[8] = {};
  Sys_SeekFile(in, 6);
  EXPECT_EQ(4, Sys_ReadFile(in, bytes, 8));  // only what is left
  EXPECT_EQ(std::string("6789"), std::string(bytes, 4));
  Sys_CloseFile(in);
}

TEST_F(SysFiles, MissingFileAndDirectory) {
  int handle = 0;
  EXPECT_EQ(-1, Sys_OpenForRead((dir + "/none").c_str(), &handle));
  EXPECT_EQ(-1, handle);
  EXPECT_EQ(-1, Sys_OpenForRead(dir.c_str(), &handle));  // a directory is no file
  EXPECT_EQ(-1, handle);
  EXPECT_EQ(-1, Sys_FileExists(dir.c_str()));
  // Bad handles are ignored.
  char byte;
  EXPECT_EQ(0, Sys_ReadFile(0, &byte, 1));
  EXPECT_EQ(0, Sys_WriteFile(SYS_MAX_FILES + 1, &byte, 1));
  Sys_CloseFile(-1);
}

TEST_F(SysFiles, MakeDirCreatesOnceAndAcceptsATrailingSlash) {
  const std::string sub = dir + "/sub";
  Sys_MakeDir(sub.c_str());
  Sys_MakeDir((sub + "/").c_str());  // already there
  Sys_MakeDir((sub + "/deeper/").c_str());
  EXPECT_TRUE(Fixtures::FileExists(sub + "/deeper"));
}

TEST_F(SysFiles, AppendCreatesThenAppends) {
  const std::string path = dir + "/log.txt";
  EXPECT_TRUE(Sys_AppendToFile(path.c_str(), "one\n", 4));
  EXPECT_TRUE(Sys_AppendToFile(path.c_str(), "two\n", 4));
  EXPECT_EQ("one\ntwo\n", Fixtures::ReadFile(path));
  EXPECT_FALSE(Sys_AppendToFile((dir + "/no/such/dir/log").c_str(), "x", 1));
}

TEST_F(SysFiles, TenthOpenIsOutOfHandles) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string path = dir + "/shared.txt";
  Fixtures::WriteFile(path, "x");
  EXPECT_EXIT(
      {
        std::vector<int> handles;
        for (int i = 0; i < SYS_MAX_FILES; ++i) {
          int handle = -1;
          if (Sys_OpenForRead(path.c_str(), &handle) != 1 || handle < 1) std::_Exit(3);
          handles.push_back(handle);
        }
        int tenth = -1;
        Sys_OpenForRead(path.c_str(), &tenth);
        std::_Exit(4);
      },
      testing::ExitedWithCode(1), "out of handles");
}

TEST_F(SysFiles, FailedCreateIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string path = dir + "/missing/dir/file";
  EXPECT_EXIT(Sys_OpenForWrite(path.c_str()), testing::ExitedWithCode(1), "Error opening .*missing/dir/file");
}

TEST_F(SysFiles, ClosedSlotsAreReused) {
  const std::string path = dir + "/again.txt";
  Fixtures::WriteFile(path, "abc");
  for (int round = 0; round < 3 * SYS_MAX_FILES; ++round) {
    int handle = -1;
    ASSERT_EQ(3, Sys_OpenForRead(path.c_str(), &handle));
    Sys_CloseFile(handle);
  }
}

}  // namespace
