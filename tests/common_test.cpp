// Arguments, strings, paths, rounding, the random generator and lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "common.h"

namespace {

// --- random (first, while the seed is fresh) -------------------------------------

TEST(Random, FirstValueAfterStartIs38) {
  // This relies on nothing in the process having drawn a number or set a seed before. From seed 0
  // the first step gives 2531011, and 2531011 / 65535 is 38. Setting the seed to 0 must bring the
  // same start back.
  EXPECT_EQ(Sys_Random(), 38);
  Sys_SetRandomSeed(0);
  EXPECT_EQ(Sys_Random(), 38);
  for (int i = 0; i < 1000; i++) {
    const int r = Sys_Random();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, 0x7FFF);
  }
}

TEST(Random, FollowsTheLinearCongruence) {
  Sys_SetRandomSeed(0);
  std::int32_t seed = 0;
  for (int i = 0; i < 100; i++) {
    // The product is taken in unsigned arithmetic, where it wraps, since a signed overflow would
    // be undefined. The seed is signed again for the division by 65535, which rounds toward zero
    // and so differs from a shift by 16 bits. The mask brings negative quotients into 0 to 0x7FFF.
    seed = static_cast<std::int32_t>(static_cast<std::uint32_t>(seed) * 214013u + 2531011u);
    ASSERT_EQ(Sys_Random(), (seed / 65535) & 0x7FFF);
  }
}

// --- arguments -----------------------------------------------------------------------

void SetArgs(std::initializer_list<const char*> args) {
  // The list is static so that pointers into it stay valid after SetArgs returns. It has room for
  // 80 entries.
  static const char* list[80];
  int n = 0;
  for (const char* a : args) list[n++] = a;
  COM_SetArguments(n, list);
}

// Index 0 doubles as the answer for "not found", so the entry there can never be found. A " "
// entry follows the last argument. The joined line puts a space after each argument, which is why
// it starts with two: the first argument is itself a space.
TEST(Arguments, FindsExactArgumentsAfterTheFirst) {
  SetArgs({" ", "-game", "mine", "+map", "start"});
  EXPECT_EQ(com_argcount, 5);
  EXPECT_EQ(COM_FindArg("-game"), 1);
  EXPECT_EQ(COM_FindArg("+map"), 3);
  EXPECT_EQ(COM_FindArg("-GAME"), 0);
  EXPECT_EQ(COM_FindArg(" "), 0);  // entry 0 is never found
  EXPECT_STREQ(COM_ArgValue("-game"), "mine");
  EXPECT_EQ(COM_ArgValue("start"), nullptr);  // last
  EXPECT_STREQ(com_args[com_argcount], " ");
  EXPECT_STREQ(com_argline, "  -game mine +map start ");
  EXPECT_TRUE(com_standardgame);
}

// Two arguments plus seven added switches make 9. The additions start at index 2, which puts
// -nosound at 4, and the closing " " entry moves to index 9.
TEST(Arguments, SafeAppendsItsSwitches) {
  SetArgs({" ", "-safe"});
  EXPECT_EQ(com_argcount, 9);
  EXPECT_EQ(COM_FindArg("-nosound"), 4);
  const char* expected[] = {"-stdvid", "-nolan", "-nosound", "-nocdaudio", "-nojoy", "-nomouse", "-dibonly"};
  for (int i = 0; i < 7; i++) EXPECT_STREQ(com_args[2 + i], expected[i]);
  EXPECT_STREQ(com_args[9], " ");
  EXPECT_STREQ(com_argline, "  -safe ");  // the joined line keeps what was typed
}

TEST(Arguments, TakesAtMostFiftyAndCutsTheLine) {
  // The strings are static because com_args can go on pointing at their text after this test.
  static std::string texts[70];
  static const char* list[70];
  for (int i = 0; i < 70; i++) {
    texts[i] = "-arg" + std::to_string(i);
    list[i] = texts[i].c_str();
  }
  COM_SetArguments(70, list);
  EXPECT_EQ(com_argcount, 50);
  EXPECT_EQ(COM_FindArg("-arg49"), 49);
  EXPECT_EQ(COM_FindArg("-arg50"), 0);
  // Joined with spaces, the first 50 arguments would need 10 * 6 + 40 * 7 = 340 characters, so the
  // line is cut at 255.
  EXPECT_EQ(std::strlen(com_argline), 255u);
}

TEST(Arguments, MissionPackSwitchesClearTheStandardGame) {
  SetArgs({" ", "-sefra"});
  EXPECT_TRUE(com_sefra);
  EXPECT_FALSE(com_taldrine);
  EXPECT_FALSE(com_standardgame);
  SetArgs({" ", "-taldrine"});
  EXPECT_TRUE(com_taldrine);
  EXPECT_FALSE(com_standardgame);
  // The flag is worked out anew on each call, so a plain command line turns it back on after a
  // mission pack.
  SetArgs({" "});
  EXPECT_TRUE(com_standardgame);
}

// --- strings ---------------------------------------------------------------------------

TEST(Strings, Comparisons) {
  // The result is 0 for equal and -1 for different, whichever text sorts first, so it cannot be
  // used for ordering. A null pointer counts as an empty string. '[' and '{' are 32 apart just
  // like the two cases of a letter, yet they stay different.
  EXPECT_EQ(Str_Compare("abc", "abc"), 0);
  EXPECT_EQ(Str_Compare("abc", "abd"), -1);
  EXPECT_EQ(Str_Compare("b", "a"), -1);  // no ordering
  EXPECT_EQ(Str_CompareN("abcX", "abcY", 3), 0);
  EXPECT_EQ(Str_CompareN("ab", "ab", 10), 0);
  EXPECT_EQ(Str_CompareN("ab", "abc", 3), -1);
  EXPECT_EQ(Str_CaseCompare("MaP", "map"), 0);
  EXPECT_EQ(Str_CaseCompare("[", "{"), -1);  // only letters fold
  EXPECT_EQ(Str_CaseCompareN("HELLOx", "helloy", 5), 0);
  EXPECT_EQ(Str_Compare(nullptr, ""), 0);
}

// Str_Copy and Str_Append return the length of the text now in the buffer, not the length that was
// asked for. Six bytes hold five characters and the terminator.
TEST(Strings, CopiesStayWithinTheirSize) {
  char small[6];
  EXPECT_EQ(Str_Copy(small, "abcdefgh"), 5u);
  EXPECT_STREQ(small, "abcde");
  Str_Copy(small, "ab");
  EXPECT_EQ(Str_Append(small, "cdefg"), 5u);
  EXPECT_STREQ(small, "abcde");
  char field[8];
  std::memset(field, 'x', sizeof field);
  Str_CopyN(field, "abcdefgh", 4);
  EXPECT_EQ(std::string(field, 8), "abcdxxxx");  // no terminator after n characters
  Str_CopyN(field, "ab", 4);
  EXPECT_EQ(std::string(field, 3), std::string("ab\0", 3));
  std::memset(field, 'x', sizeof field);
  // Padding fills up to the given count of 6 with zeros and leaves the last two bytes alone.
  Str_CopyPadded(field, "abc", 6);
  EXPECT_EQ(std::string(field, 8), std::string("abc\0\0\0xx", 8));
  EXPECT_EQ(Str_Length("four"), 4);
}

TEST(Strings, Searches) {
  const char* text = "maps/hall1.bsp";
  EXPECT_EQ(Str_FindLast(text, '/'), text + 4);
  EXPECT_EQ(Str_FindLast(text, 'z'), nullptr);
  // The match starts at index 6 and the result points to index 7. An empty search text is the
  // exception and gives the start itself.
  EXPECT_EQ(Str_Find(text, "al"), text + 7);  // one past the start of the match
  EXPECT_EQ(Str_Find(text, "zz"), nullptr);
  EXPECT_EQ(Str_Find(text, ""), text);
  EXPECT_TRUE(Str_HasChar(text, '.'));
  EXPECT_FALSE(Str_HasChar(text, '\\'));
}

TEST(Strings, ReplaceAll) {
  char text[32] = "a.b.c";
  // Text that was just put in is not searched again. When the result outgrows the buffer it is
  // cut: ten y would be needed, and five fit in front of the terminator.
  Str_ReplaceAll(text, sizeof text, ".", "::");
  EXPECT_STREQ(text, "a::b::c");
  Str_ReplaceAll(text, sizeof text, "::", "");
  EXPECT_STREQ(text, "abc");
  char tight[6] = "xxxxx";
  Str_ReplaceAll(tight, sizeof tight, "x", "yy");
  EXPECT_STREQ(tight, "yyyyy");
}

TEST(Strings, Memory) {
  std::uint8_t a[16], b[16];
  Mem_Fill(a, 7, sizeof a);
  Mem_Copy(b, a, sizeof b);
  EXPECT_EQ(Mem_Compare(a, b, sizeof a), 0);
  b[15] = 1;
  // As with the string comparisons, -1 means different and says nothing about which block is
  // greater.
  EXPECT_EQ(Mem_Compare(a, b, sizeof a), -1);
  EXPECT_EQ(a[3], 7);
}

// --- paths ------------------------------------------------------------------------

TEST(Paths, BaseName) {
  // The name runs from after the last slash of either kind to the last dot. A path with no dot, or
  // with nothing between slash and dot, gives ?model?, while a dot at the very end is accepted and
  // dropped.
  struct Case {
    const char* path;
    const char* want;
  } cases[] = {{"progs/player.mdl", "player"}, {"maps/hall1.bsp", "hall1"}, {"noext", "?model?"},
               {"dir/.hidden", "?model?"},     {"a\\b\\c.wav", "c"},      {"x.tar.gz", "x.tar"},
               {"plain.", "plain"}};
  for (const Case& c : cases) {
    char out[64];
    COM_BaseName(c.path, out, sizeof out);
    EXPECT_STREQ(out, c.want) << c.path;
  }
  char tiny[4];
  COM_BaseName("progs/player.mdl", tiny, sizeof tiny);
  EXPECT_STREQ(tiny, "pla");
}

TEST(Paths, Extensions) {
  char out[16];
  COM_DropExtension("maps/hall1.bsp", out, sizeof out);
  EXPECT_STREQ(out, "maps/hall1");
  EXPECT_STREQ(COM_Extension("sound/a.wav"), "wav");
  // An extension is cut to seven characters.
  EXPECT_STREQ(COM_Extension("x.abcdefghij"), "abcdefg");
  EXPECT_STREQ(COM_Extension("none"), "");
  char path[16] = "demos/one";
  COM_AddExtension(path, sizeof path, ".dem");
  EXPECT_STREQ(path, "demos/one.dem");
  // A second call changes nothing, because the name has an extension by then.
  COM_AddExtension(path, sizeof path, ".dem");
  EXPECT_STREQ(path, "demos/one.dem");
  char dotted[16] = "v1.0/save";
  COM_AddExtension(dotted, sizeof dotted, ".sav");
  EXPECT_STREQ(dotted, "v1.0/save.sav");  // a '.' before the last '/' does not count
  // Ten bytes leave room for one more character after the eight letters, so only the dot of .dem
  // is added before the terminator.
  char full[10] = "abcdefgh";
  COM_AddExtension(full, sizeof full, ".dem");
  EXPECT_STREQ(full, "abcdefgh.");
}

// --- rounding and math ------------------------------------------------------------------

TEST(Math, RoundsToNearestWithHalvesToEven) {
  // The four results differ most on negative halves: -2.5 rounds to the even -2, truncates toward
  // zero to -2, has floor -3 and ceiling -2. 1.5 and 2.5 both round to 2.
  struct Case {
    double x;
    int round, trunc, floor, ceil;
  } cases[] = {
      {0.5, 0, 0, 0, 1},   {1.5, 2, 1, 1, 2},    {2.5, 2, 2, 2, 3},     {-0.5, 0, 0, -1, 0},
      {-1.5, -2, -1, -2, -1}, {-2.5, -2, -2, -3, -2}, {2.4999, 2, 2, 2, 3}, {-2.6, -3, -2, -3, -2},
      {7.0, 7, 7, 7, 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Math_Round(c.x), c.round) << c.x;
    EXPECT_EQ(Math_Trunc(c.x), c.trunc) << c.x;
    EXPECT_EQ(Math_Floor(c.x), c.floor) << c.x;
    EXPECT_EQ(Math_Ceil(c.x), c.ceil) << c.x;
  }
}

TEST(Math, OutOfRangeValuesAreHeldToTheIntRange) {
  EXPECT_EQ(Math_Round(1e20), 2147483647);
  // The lowest int is written as a subtraction because 2147483648 is too large for an int literal.
  EXPECT_EQ(Math_Round(-1e20), -2147483647 - 1);
  EXPECT_EQ(Math_Trunc(std::nan("")), 0);
  EXPECT_EQ(Math_Round(INFINITY), 2147483647);
}

TEST(Math, SinglePrecisionHelpers) {
  EXPECT_FLOAT_EQ(Math_Atan(1.0f), 0.78539819f);
  EXPECT_FLOAT_EQ(Math_Atan2(1.0f, -1.0f), 2.3561945f);
  EXPECT_FLOAT_EQ(Math_Tan(0.5f), 0.54630249f);
  EXPECT_FLOAT_EQ(Math_Power(2.0f, 10.0f), 1024.0f);
  // The arguments are the raw bits of a float. A value counts when all its exponent bits are set,
  // which holds for infinities as well as NaNs, while 0x3F800000 is 1.0.
  EXPECT_TRUE(Float_IsNaN(0x7FC00000u));
  EXPECT_TRUE(Float_IsNaN(0xFF800000u));  // infinity counts too
  EXPECT_FALSE(Float_IsNaN(0x3F800000u));
}

// --- lists ---------------------------------------------------------------------------------

TEST(Links, InsertAndRemove) {
  // The list is a ring closed by its head, and an empty head points to itself both ways. Inserting
  // before the head therefore appends at the end, and removing a link just joins its two
  // neighbours, with no special case for the first or last one.
  TLink head, a, b;
  Link_Clear(&head);
  EXPECT_EQ(head.next, &head);
  Link_InsertBefore(&a, &head);  // at the end
  Link_InsertBefore(&b, &head);
  EXPECT_EQ(head.next, &a);
  EXPECT_EQ(a.next, &b);
  EXPECT_EQ(b.next, &head);
  EXPECT_EQ(head.prev, &b);
  Link_Remove(&a);
  EXPECT_EQ(head.next, &b);
  EXPECT_EQ(b.prev, &head);
  Link_Remove(&b);
  EXPECT_EQ(head.next, &head);
  EXPECT_EQ(head.prev, &head);
}

}  // namespace
