// Status bar rules without a window: the big numbers' text, the face for the
// items and health, and the frag order of the scoreboards.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client.h"
#include "common.h"
#include "sbar.h"

namespace {

// Feeds tables of inputs to the status bar functions and compares their results with fixed
// answers. The number and face cases pass in everything as arguments. The frag order is read from
// the global client state, so that test lends cl a local score table and takes it back before the
// table goes away.
TEST(SbarRules, NumbersKeepTheirLastDigitsAndPadOnTheLeft) {
  struct TCase {
    int value, digits;
    const char* text;
    int skip;
  };
  const TCase cases[] = {
      {1234, 3, "234", 0}, {-5, 3, "-5", 1}, {7, 3, "7", 2},     {100, 3, "100", 0}, {0, 3, "0", 2},
      {-123, 3, "123", 0}, {666, 3, "666", 0}, {12, 2, "12", 0}, {5, 1, "5", 0},     {-2147483647 - 1, 3, "648", 0},
  };
  // The skip is the number of empty places on the left: -5 in three digits fills two, so skip is
  // 1. Text that is too long loses its front, sign included, so -123 becomes "123".
  for (const TCase& c : cases) {
    char text[16];
    int skip = -1;
    EXPECT_STREQ(c.text, Sbar_NumberText(c.value, c.digits, &skip, text, sizeof text)) << c.value;
    EXPECT_EQ(c.skip, skip) << c.value;
  }
}

TEST(SbarRules, FaceFollowsPowerUpsThenHealthAndPain) {
  constexpr int kInvisible = 1 << 19, kInvulnerable = 1 << 20, kQuad = 1 << 22;
  struct TCase {
    int items, health;
    double time, animtime;
    const char* face;
  };
  const TCase cases[] = {
      {0, 100, 10, 0, "face1"},       {0, 250, 10, 0, "face1"},    {0, 99, 10, 0, "face1"},
      {0, 80, 10, 0, "face1"},        {0, 79, 10, 0, "face2"},     {0, 40, 10, 0, "face3"},
      {0, 20, 10, 0, "face4"},        {0, 19, 10, 0, "face5"},     {0, 1, 10, 0, "face5"},
      {0, -10, 10, 0, "face5"},       {0, 100, 10, 10.2, "face_p1"}, {0, 19, 10, 10, "face_p5"},
      {kInvisible | kInvulnerable, 50, 10, 0, "face_inv2"},           {kQuad | kInvisible, 50, 10, 0, "face_quad"},
      {kInvisible, 50, 10, 11, "face_invis"},                         {kInvulnerable, 50, 10, 0, "face_invul2"},
  };
  // Pain still shows when time equals animtime (10 and 10), and a power-up hides it, as the
  // invisible case with animtime 11 shows.
  for (const TCase& c : cases)
    EXPECT_STREQ(c.face, Sbar_FaceName(c.items, c.health, c.time, c.animtime)) << c.items << " " << c.health;
}

TEST(SbarRules, FragOrderIsHighestFirstAndStableAmongEquals) {
  std::vector<TScoreboardEntry> scores(8);
  const struct {
    const char* name;
    int frags;
  } players[8] = {{"ash", 3}, {"", 50}, {"birch", 7}, {"cedar", 3}, {"dune", -2}, {"elm", 7}, {"", 0}, {"fir", 0}};
  for (int i = 0; i < 8; ++i) {
    Str_Copy(scores[i].name, players[i].name);
    scores[i].frags = players[i].frags;
  }
  cl.scores = scores.data();
  cl.maxclients = 8;
  int order[32];
  const int count = Sbar_OrderByFrags(order);
  // Birch (2) and elm (5) tie at 7 and keep their slot order, as do ash (0) and cedar (3) at 3.
  const std::vector<int> expected = {2, 5, 0, 3, 7, 4};  // unnamed slots are left out
  EXPECT_EQ(std::vector<int>(order, order + count), expected);
  cl.scores = nullptr;
  cl.maxclients = 0;
  EXPECT_EQ(0, Sbar_OrderByFrags(order));
}

}  // namespace
