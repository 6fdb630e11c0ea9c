// The formatter: conversions, widths and precisions, text kept as it is, the
// hard limit of the destination's size, and the shortest exact number texts.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include "common.h"

namespace {

// Unchecked on purpose: the cases include formats the compiler would refuse.
std::string Format(const char* fmt, ...) {
  // Results are cut to 255 characters, which RealsOfAnySizeStayInBounds counts on.
  char out[256];
  va_list args;
  va_start(args, fmt);
  Str_FormatV(out, sizeof out, fmt, args);
  va_end(args);
  return out;
}

TEST(Format, Conversions) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {Format("%d, %d", 1, 2), "1, 2"},
      {Format("%f", 1.0), "1.00"},
      {Format("%02d:%02d", 3, 7), " 3: 7"},
      {Format("%x", 255), "FF"},
      {Format("%4.1f", 3.14159), " 3.1"},
      {Format("%5.1f", -2.25), " -2.2"},  // nearest, the half to even
      {Format("%4.2f", 1.09), "1.09"},
      {Format("%.0f", 2.5), "2"},
      {Format("%f", -0.004), "-0.00"},
      {Format("%f", 1234567.891), "1234567.89"},
      {Format("%d", -2147483647 - 1), "-2147483648"},
      {Format("%u", -1), "4294967295"},
      {Format("%5d|%-5d|", 42, 42), "   42|42   |"},
      {Format("%3d", 12345), "12345"},
      {Format("%.3d", 7), "007"},
      {Format("%s and %s", "this", "that"), "this and that"},
      {Format("%-16.16s|", "a name longer than sixteen"), "a name longer th|"},
      {Format("%12s|", "right"), "       right|"},
      {Format("%.2s", "abc"), "ab"},
      {Format("%s", static_cast<const char*>(nullptr)), ""},
      {Format("%-2u|", 7u), "7 |"},
      {Format("%02x%02x", 10, 171), " AAB"},
      {Format("%X", 0xbeefu), "BEEF"},
      {Format("%o", 8), "10"},
      {Format("%c%c", 'o', 'k'), "ok"},
      {Format("100%%"), "100%"},
      {Format("%ld %zu %lld", 5L, static_cast<std::size_t>(6), 7LL), "5 6 7"},
      {Format("%*d|%-*d|", 4, 1, 3, 2), "   1|2  |"},
      {Format("%.*s", 3, "abcdef"), "abc"},
      {Format("a,b,,c"), "a,b,,c"},
      {Format("%s", "Hello, world"), "Hello, world"},
      {Format("50% done"), "50% done"},  // not a conversion: copied as it stands
      {Format("end%"), "end%"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, PointerHasAtLeastEightUpperCaseDigits) {
  EXPECT_EQ(Format("%p", reinterpret_cast<void*>(0xabc)), "00000ABC");
  EXPECT_EQ(Format("%8p", reinterpret_cast<void*>(0x1234abcd)), "1234ABCD");
  // Eight digits are a minimum: a longer address keeps all ten of its digits.
  EXPECT_EQ(Format("%p", reinterpret_cast<void*>(0x123456789aULL)), "123456789A");
}

TEST(Format, RealsOfAnySizeStayInBounds) {
  // 1e300 has 301 digits before its decimal point, more than the destination holds.
  EXPECT_EQ(Format("%f", 1e300).size(), 255u);  // cut to the 256-byte destination
  EXPECT_EQ(Format("%.150f", 0.5).substr(0, 4), "0.50");
  EXPECT_EQ(Format("%f", 1.0 / 0.0), "inf");
}

TEST(Format, OutputIsCutToTheDestinationSize) {
  char out[8];
  // The fill makes a write past the given size visible.
  std::memset(out, 'X', sizeof out);
  // The return value counts the characters kept, without the terminator, and not the length the
  // full text would have had.
  EXPECT_EQ(Str_Format(out, 6, "%s", "abcdefghij"), 5);
  EXPECT_STREQ(out, "abcde");
  EXPECT_EQ(out[6], 'X');  // nothing beyond the given size
  // The full text is four spaces and a 1; three characters fit, so the digit is lost.
  EXPECT_EQ(Str_Format(out, 4, "%5d", 1), 3);
  EXPECT_STREQ(out, "   ");
  EXPECT_EQ(Str_Format(out, 1, "%d", 12), 0);
  EXPECT_STREQ(out, "");
  out[0] = 'X';
  // With size 0 there is no room even for the terminator, so the buffer must stay untouched.
  EXPECT_EQ(Str_Format(out, 0, "%d", 12), 0);
  EXPECT_EQ(out[0], 'X');
}

TEST(Format, PrecisionBoundsAnUnterminatedField) {
  // Eight characters and no terminator: the precision has to end the reading as well as the
  // output.
  const char name[8] = {'e', 'i', 'g', 'h', 't', 'c', 'h', 'r'};
  EXPECT_EQ(Format("%.8s|", name), "eightchr|");
}

TEST(Format, TextKeepsItsCommasAndNumbersTheirPeriods) {
  char out[64];
  EXPECT_EQ(Str_Format(out, sizeof out, "%s/pak%d, %f", "a,b", 1, 2.5), 14);
  EXPECT_STREQ(out, "a,b/pak1, 2.50");
  EXPECT_EQ(Str_Format(out, 4, "%s", "1,2,3"), 3);
  EXPECT_STREQ(out, "1,2");
}

// Every float and double comes back from its text as the same value, in the
// shortest fixed-notation text that does so.
TEST(Format, NumberTextsAreShortestAndExact) {
  struct Case {
    float value;
    const char* text;
  } cases[] = {{0.1f, "0.1"}, {100.0f, "100"}, {-2.0f, "-2"}, {0.004f, "0.004"}, {1e-5f, "0.00001"},
               {-0.0f, "-0"}, {123.456f, "123.456"}, {16777216.0f, "16777216"}, {3.4028235e38f, "340282346638528859811704183484516925440"}};
  char out[COM_NUMBERSIZE];
  for (const Case& c : cases) {
    Str_FloatText(out, sizeof out, c.value);
    EXPECT_STREQ(out, c.text);
  }
  // A sweep of awkward values: each reads back bit for bit.
  uint32_t bits = 0x3f800001u;
  for (int i = 0; i < 20000; i++, bits = bits * 1664525u + 1013904223u) {
    float v;
    std::memcpy(&v, &bits, sizeof v);
    if (v != v || v - v != 0) continue;  // NaN and the infinities
    Str_FloatText(out, sizeof out, v);
    float back = 0;
    ASSERT_TRUE(Str_ParseReal(out, back)) << out;
    EXPECT_EQ(0, std::memcmp(&v, &back, sizeof v)) << out;
    EXPECT_EQ(0, std::memcmp(&v, &(back = Str_ToFloat(out)), sizeof v)) << out;
  }
  Str_DoubleText(out, sizeof out, 1234.5678901234);
  EXPECT_STREQ(out, "1234.5678901234");
  Str_DoubleText(out, 5, 1234.5678901234);
  EXPECT_STREQ(out, "1234");  // cut to the destination
}

TEST(Format, ComFormatHoldsAtMost1023Characters) {
  const std::string longText(3000, 'a');
  const char* text = COM_Format("%s%s", longText.c_str(), "tail");
  EXPECT_EQ(std::strlen(text), static_cast<std::size_t>(COM_FORMATSIZE - 1));
  EXPECT_STREQ(COM_Format("%d, %s", 3, "x"), "3, x");
}

}  // namespace
