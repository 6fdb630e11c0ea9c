// SHA-256 and HMAC-SHA-256 against the published examples of their standards
// (FIPS 180-4 example messages, RFC 4231 test cases).
#include <gtest/gtest.h>

#include <string>

#include "sha256.h"

namespace {

// Each pair of hex digits becomes one byte, so "0b0c" gives the two bytes 0x0b and 0x0c. The i + 1
// bound ignores an odd last digit, and an empty string gives no bytes.
std::string Unhex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

TEST(Sha256, HashesTheStandardsExampleMessages) {
  struct {
    std::string message, digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // The digests are compared as text, so SHA256_Hex has to give lower-case digits. A failure
  // prints the message's size, which tells the cases apart without printing a million letters.
  for (const auto& c : cases) EXPECT_EQ(c.digest, SHA256_Hex(SHA256_Of(c.message))) << c.message.size();
}

TEST(Sha256, AddingInPiecesGivesTheSameDigest) {
  const std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  // The text is 56 bytes and the step 7, so the cuts run 0, 7, ... 56: the first has an empty
  // first piece and the last an empty second one.
  for (size_t cut = 0; cut <= text.size(); cut += 7) {
    TSha256 h;
    SHA256_Start(h);
    SHA256_Add(h, {reinterpret_cast<const uint8_t*>(text.data()), cut});
    SHA256_Add(h, {reinterpret_cast<const uint8_t*>(text.data()) + cut, text.size() - cut});
    EXPECT_EQ(SHA256_Of(text), SHA256_Finish(h)) << cut;
  }
}

TEST(HmacSha256, MatchesTheRfcTestCases) {
  // Keys and data may hold bytes that are not text, which is why the fourth key goes through
  // Unhex.
  struct {
    std::string key, data, mac;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {Unhex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      // Keys longer than a block are hashed first.
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {std::string(131, '\xaa'),
       "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
       "hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.mac, SHA256_Hex(HMAC_SHA256(c.key, c.data))) << c.data;
}

// The unequal pairs differ only in the last byte or by a missing one: "ab" is a prefix of "abc",
// so a comparison that stopped at the shorter length would wrongly accept it.
TEST(HmacSha256, TextComparisonNeedsEqualLengthAndBytes) {
  EXPECT_TRUE(SHA256_SameText("abc", "abc"));
  EXPECT_FALSE(SHA256_SameText("abc", "abd"));
  EXPECT_FALSE(SHA256_SameText("abc", "ab"));
}

}  // namespace
