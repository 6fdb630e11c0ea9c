// SHA-256 and its keyed form HMAC-SHA-256, for authenticating remote
// administration without sending the password.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

constexpr int SHA256_DIGESTSIZE = 32;
constexpr int SHA256_BLOCKSIZE = 64;

using TSha256Digest = std::array<std::uint8_t, SHA256_DIGESTSIZE>;

// A hash being computed: Start, then Add any number of times, then Finish.
struct TSha256 {
  std::uint32_t state[8];
  std::uint8_t block[SHA256_BLOCKSIZE];
  std::uint64_t length;  // bytes added so far
  int used;              // bytes waiting in block
};

void SHA256_Start(TSha256& h);
void SHA256_Add(TSha256& h, std::span<const std::uint8_t> data);
TSha256Digest SHA256_Finish(TSha256& h);

TSha256Digest SHA256_Of(std::string_view data);
TSha256Digest HMAC_SHA256(std::string_view key, std::string_view message);

// Lower-case hexadecimal text of a digest (64 characters).
std::string SHA256_Hex(const TSha256Digest& digest);
// Compares two texts in time that depends only on their lengths.
bool SHA256_SameText(std::string_view a, std::string_view b);
