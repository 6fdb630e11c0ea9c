// The token parser and the number parsers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common.h"

namespace {

// Runs the token parser and the number parsers over short texts and compares the results. Tokens
// feeds each returned pointer back into COM_NextToken until it gives null, and copies
// com_tokentext after each call because the next call overwrites that shared buffer. The number
// tests cover two families: Str_ToInt and Str_ToFloat keep a leading number and drop what follows
// it, while the Strict ones give 0 for a text with a stray character.
std::vector<std::string> Tokens(const char* text) {
  std::vector<std::string> tokens;
  while ((text = COM_NextToken(text)) != nullptr) tokens.push_back(com_tokentext);
  EXPECT_STREQ(com_tokentext, "");  // no token, empty text
  return tokens;
}

using V = std::vector<std::string>;

// An empty pair of quotes is a token with empty text, so only the null pointer marks the end. A
// carriage return ends a comment just as a newline does.
TEST(Token, Table) {
  struct Case {
    const char* text;
    V want;
  } cases[] = {
      {"// comment line\n{\n\"a b\"\n}", {"{", "a b", "}"}},
      {"", {}},
      {"   \t\r\n ", {}},
      {"// only a comment", {}},
      {"bind x \"+forward\"", {"bind", "x", "+forward"}},
      {"a(b)c:d{e}f'g", {"a", "(", "b", ")", "c", ":", "d", "{", "e", "}", "f", "'", "g"}},
      {"\"unterminated quote", {"unterminated quote"}},
      {"\"\" next", {"", "next"}},
      {"\"quoted // not a comment\"", {"quoted // not a comment"}},
      {"x//y", {"x//y"}},  // a comment only where a token starts
      {"one// two\rthree", {"one//", "two", "three"}},
      {"//a\r//b\nc", {"c"}},
      {"\x01\x02word\x1f", {"word"}},
      {"caf\xe9 \xff", {"caf\xe9", "\xff"}},  // bytes above 127 are token characters
      {"\"a\"\"b\"", {"a", "b"}},
      {"{\"classname\" \"worldspawn\"}", {"{", "classname", "worldspawn", "}"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Tokens(c.text), c.want) << c.text;
}

TEST(Token, NoTextGivesNone) {
  EXPECT_EQ(COM_NextToken(nullptr), nullptr);
  EXPECT_STREQ(com_tokentext, "");
}

TEST(Token, PositionFollowsTheToken) {
  const char* text = "abc \"de\" f";
  const char* p = COM_NextToken(text);
  // Offset 3 is the blank after abc: the character that ends a bare token is left for the next
  // call.
  EXPECT_EQ(p, text + 3);
  p = COM_NextToken(p);
  EXPECT_EQ(p, text + 8);  // after the closing quote
  EXPECT_STREQ(com_tokentext, "de");
}

TEST(Token, LongTokensAreCutAndSkippedWhole) {
  for (const char* quote : {"", "\""}) {
    const std::string word(5000, 'w');
    const std::string text = quote + word + quote + " next";
    const char* p = COM_NextToken(text.c_str());
    EXPECT_EQ(std::string(com_tokentext), std::string(COM_TOKENSIZE - 1, 'w'));
    // If the cut part were not skipped, the tail of the long word would come back here in place of
    // next.
    p = COM_NextToken(p);
    EXPECT_STREQ(com_tokentext, "next");
    EXPECT_EQ(COM_NextToken(p), nullptr);
  }
}

// Values wrap to 32 bits: 4294967297 is 2^32 + 1 and gives 1. An apostrophe gives the code of the
// character after it.
TEST(Numbers, ToInt) {
  struct Case {
    const char* text;
    int want;
  } cases[] = {
      {"0x1F", 31}, {"-12abc", -12}, {"'A", 65}, {"-'A", -65}, {"", 0}, {"abc", 0},
      {"42", 42}, {"0XfF", 255}, {"0x", 0}, {"-", 0}, {" 5", 0}, {"12.9", 12},
      {"16000", 16000}, {"0xFFFFFFFF", -1}, {"4294967297", 1}, {"'", 0}, {nullptr, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Str_ToInt(c.text), c.want) << (c.text ? c.text : "null");
}

// The last point sets the decimal places: 1.2.5 reads as the digits 125 with one place, 12.5.
TEST(Numbers, ToFloat) {
  struct Case {
    const char* text;
    float want;
  } cases[] = {
      {"1.25", 1.25f}, {".5", 0.5f}, {"-0x10", -16.0f}, {"'a", 97.0f}, {"", 0.0f},
      {"-3.75xyz", -3.75f}, {"1.2.5", 12.5f}, {"5.", 5.0f}, {"0.05", 0.05f},
      {"1e5", 1.0f}, {"x", 0.0f}, {"100", 100.0f}, {"-.", 0.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(Str_ToFloat(c.text), c.want) << c.text;
}

TEST(Numbers, Strict) {
  EXPECT_EQ(Str_ToIntStrict("12abc"), 0);
  EXPECT_EQ(Str_ToIntStrict("12"), 12);
  EXPECT_EQ(Str_ToIntStrict("-7"), -7);
  EXPECT_EQ(Str_ToIntStrict("$1F"), 31);
  EXPECT_EQ(Str_ToIntStrict("$"), 0);
  EXPECT_EQ(Str_ToIntStrict(""), 0);
  EXPECT_EQ(Str_ToIntStrict(" 1"), 0);
  EXPECT_EQ(Str_ToIntStrict("99999999999"), 0);
  // Written as a subtraction because 2147483648 alone does not fit an int.
  EXPECT_EQ(Str_ToIntStrict("-2147483648"), -2147483647 - 1);
  EXPECT_FLOAT_EQ(Str_ToFloatStrict("1.5"), 1.5f);
  EXPECT_FLOAT_EQ(Str_ToFloatStrict("-0.25"), -0.25f);
  EXPECT_FLOAT_EQ(Str_ToFloatStrict("2e3"), 2000.0f);
  EXPECT_FLOAT_EQ(Str_ToFloatStrict("1.5x"), 0.0f);
  EXPECT_FLOAT_EQ(Str_ToFloatStrict("inf"), 0.0f);
  EXPECT_FLOAT_EQ(Str_ToFloatStrict("0x10"), 0.0f);
  EXPECT_FLOAT_EQ(Str_ToFloatStrict(""), 0.0f);
}

}  // namespace
