// The KHOST requests against the screen buffer, served on a buffer of our own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sys.h"

namespace {

// Drives ConProc_Serve on plain byte buffers and checks both the answer and the screen or key
// input behind it. Request stores a command and two arguments as three words, has them served, and
// reads the first word back as the result. Text and returned numbers start at offset 4, so an
// answer overwrites the arguments. The screen and the typed keys live outside the buffer and
// outlast a test, which is why SetUp resets them.
void PutLong(std::vector<uint8_t>& buffer, size_t at, int32_t value) {
  for (int i = 0; i < 4; ++i) buffer[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

// Gathers the bytes, low one first as PutLong stores them, in an unsigned word, so a top byte of
// 0x80 or more does not overflow a signed shift.
int32_t GetLong(const std::vector<uint8_t>& buffer, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(buffer[at + i]) << (8 * i);
  return static_cast<int32_t>(v);
}

// Serves one request; returns the result word.
int32_t Request(std::vector<uint8_t>& buffer, int32_t command, int32_t a = 0, int32_t b = 0) {
  PutLong(buffer, 0, command);
  PutLong(buffer, 4, a);
  PutLong(buffer, 8, b);
  ConProc_Serve(buffer.data(), buffer.size());
  return GetLong(buffer, 0);
}

// Reads up to the first zero byte, so the buffer must hold one after offset 4.
std::string Text(const std::vector<uint8_t>& buffer) { return reinterpret_cast<const char*>(buffer.data() + 4); }

class ConProcRequests : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ConProc_SetScreenLines(CONPROC_DEFAULTLINES));
    // A line feed for each screen line scrolls out what an earlier test printed.
    for (int i = 0; i < CONPROC_DEFAULTLINES; ++i) ConProc_ScreenWrite("\n");
    while (ConProc_TakeInput() >= 0) {
    }
  }
  std::vector<uint8_t> buffer = std::vector<uint8_t>(4096, 0);
};

TEST_F(ConProcRequests, ReadLinesShowsWhatTheConsolePrinted) {
  ConProc_ScreenWrite("hello\nworld");
  ASSERT_EQ(1, Request(buffer, CONPROC_READ_LINES, 23, 24));
  const std::string text = Text(buffer);
  ASSERT_EQ(2u * CONPROC_COLUMNS, text.size());
  EXPECT_EQ("hello" + std::string(75, ' '), text.substr(0, 80));
  EXPECT_EQ("world" + std::string(75, ' '), text.substr(80));
}

TEST_F(ConProcRequests, LongLinesWrapAtEightyColumns) {
  ConProc_ScreenWrite((std::string(85, 'x') + "\n").c_str());
  // The 85 characters fill one row of 80 and put 5 on the next. The closing line feed leaves the
  // bottom row empty, so they sit in rows 22 and 23, not 23 and 24.
  ASSERT_EQ(1, Request(buffer, CONPROC_READ_LINES, 22, 23));
  EXPECT_EQ(std::string(80, 'x') + "xxxxx" + std::string(75, ' '), Text(buffer));
}

TEST_F(ConProcRequests, BadRangesAnswerZero) {
  struct Case {
    int32_t first, last;
  } cases[] = {{-1, 3}, {5, 4}, {0, CONPROC_DEFAULTLINES}, {CONPROC_DEFAULTLINES, CONPROC_DEFAULTLINES}};
  for (const Case& c : cases) EXPECT_EQ(0, Request(buffer, CONPROC_READ_LINES, c.first, c.last)) << c.first;
  // The whole screen does not fit a small mapping.
  std::vector<uint8_t> small(4 + CONPROC_COLUMNS * 2, 0);
  // Two rows take 4 + 160 bytes and a closing zero, 165 in all, one more than this buffer's 164.
  EXPECT_EQ(0, Request(small, CONPROC_READ_LINES, 0, 1));
  EXPECT_EQ(1, Request(small, CONPROC_READ_LINES, 0, 0));
}

TEST_F(ConProcRequests, GetAndSetLines) {
  EXPECT_EQ(1, Request(buffer, CONPROC_GET_LINES));
  EXPECT_EQ(CONPROC_DEFAULTLINES, GetLong(buffer, 4));
  EXPECT_EQ(1, Request(buffer, CONPROC_SET_LINES, 50));
  EXPECT_EQ(50, ConProc_ScreenLines());
  EXPECT_EQ(1, Request(buffer, CONPROC_READ_LINES, 49, 49));
  EXPECT_EQ(0, Request(buffer, CONPROC_SET_LINES, 0));
  EXPECT_EQ(1, Request(buffer, CONPROC_SET_LINES, 100000));  // lowered to the largest
  EXPECT_EQ(CONPROC_MAXLINES, ConProc_ScreenLines());
}

TEST_F(ConProcRequests, ShrinkingKeepsTheBottomLines) {
  ConProc_ScreenWrite("last line\n");
  ASSERT_EQ(1, Request(buffer, CONPROC_SET_LINES, 3));
  ASSERT_EQ(1, Request(buffer, CONPROC_READ_LINES, 0, 2));
  EXPECT_NE(std::string::npos, Text(buffer).find("last line"));
}

TEST_F(ConProcRequests, WriteTextTypesKeysWithLineFeedsAsEnter) {
  const char typed[] = "say hi\n";
  std::memcpy(buffer.data() + 4, typed, sizeof typed);
  PutLong(buffer, 0, CONPROC_WRITE_TEXT);
  ConProc_Serve(buffer.data(), buffer.size());
  EXPECT_EQ(1, GetLong(buffer, 0));
  EXPECT_EQ("say hi\r", Text(buffer));  // changed in place
  std::string keys;
  for (int c; (c = ConProc_TakeInput()) >= 0;) keys += static_cast<char>(c);
  EXPECT_EQ("say hi\r", keys);
}

TEST_F(ConProcRequests, UnterminatedTextIsRefused) {
  // No zero byte follows the command word, so the text has no end within the given size.
  std::vector<uint8_t> full(16, 'a');
  PutLong(full, 0, CONPROC_WRITE_TEXT);
  ConProc_Serve(full.data(), full.size());
  EXPECT_EQ(0, GetLong(full, 0));
  EXPECT_EQ(-1, ConProc_TakeInput());
}

TEST_F(ConProcRequests, UnknownCommandsAndTinyMappingsAreLeftAlone) {
  // The 9 is the command itself, still in place, not a result.
  EXPECT_EQ(9, Request(buffer, 9, 1, 2));
  EXPECT_EQ(1, GetLong(buffer, 4));
  std::vector<uint8_t> tiny = {CONPROC_GET_LINES, 0, 0, 0};
  ConProc_Serve(tiny.data(), tiny.size());
  EXPECT_EQ(CONPROC_GET_LINES, tiny[0]);
}

}  // namespace
