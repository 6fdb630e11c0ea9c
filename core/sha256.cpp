// SHA-256 (FIPS 180-4) and HMAC (RFC 2104) over it.
#include "sha256.h"

namespace {

// Computes SHA-256 digests from data fed in pieces, and keyed digests built from two such hashes.
// A TSha256 carries the chaining state, a partly filled block and the total byte count:
// SHA256_Start must set it up, SHA256_Add compresses each block as it fills, and SHA256_Finish
// pads through the same path and reads out the state. The one-shot and HMAC functions run that
// same sequence.
constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// n must stay within 1 to 31, since shifting a 32-bit value by 32 is undefined.
constexpr std::uint32_t Rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Built from shifts, so neither the host's byte order nor the alignment of p matters.
std::uint32_t BigLong(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

void Compress(TSha256& h, const std::uint8_t* block) {
  std::uint32_t w[64];
  for (int i = 0; i < 16; i++) w[i] = BigLong(block + 4 * i);
  for (int i = 16; i < 64; i++) {
    const std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  std::uint32_t a = h.state[0], b = h.state[1], c = h.state[2], d = h.state[3];
  // The eighth working variable is k because h already names the hash.
  std::uint32_t e = h.state[4], f = h.state[5], g = h.state[6], k = h.state[7];
  for (int i = 0; i < 64; i++) {
    const std::uint32_t t1 = k + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
    const std::uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    k = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  const std::uint32_t out[8] = {a, b, c, d, e, f, g, k};
  // Adding to the old state instead of replacing it chains this block to those before it.
  for (int i = 0; i < 8; i++) h.state[i] += out[i];
}

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

void SHA256_Start(TSha256& h) {
  static constexpr std::uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  for (int i = 0; i < 8; i++) h.state[i] = kInitial[i];
  h.length = 0;
  h.used = 0;
}

void SHA256_Add(TSha256& h, std::span<const std::uint8_t> data) {
  h.length += data.size();
  for (std::uint8_t byte : data) {
    h.block[h.used++] = byte;
    if (h.used == SHA256_BLOCKSIZE) {
      Compress(h, h.block);
      h.used = 0;
    }
  }
}

// Uses h up: the padding is mixed into its state, so SHA256_Start must come before its next use.
TSha256Digest SHA256_Finish(TSha256& h) {
  // Taken before padding, because SHA256_Add counts the padding in h.length too.
  const std::uint64_t bits = h.length * 8;
  static constexpr std::uint8_t kPad[SHA256_BLOCKSIZE] = {0x80};
  // Pads to byte 56 of a block, leaving eight for the length. With 3 bytes used, room is 53; with
  // 60 used the length no longer fits, so 60 bytes run on to byte 56 of the next block. Room is 1
  // to 64, never more than kPad holds.
  const int room = h.used < 56 ? 56 - h.used : 120 - h.used;
  SHA256_Add(h, std::span(kPad, static_cast<size_t>(room)));
  std::uint8_t size[8];
  for (int i = 0; i < 8; i++) size[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  SHA256_Add(h, size);
  TSha256Digest digest;
  for (int i = 0; i < 8; i++)
    for (int j = 0; j < 4; j++) digest[4 * i + j] = static_cast<std::uint8_t>(h.state[i] >> (24 - 8 * j));
  return digest;
}

TSha256Digest SHA256_Of(std::string_view data) {
  TSha256 h;
  SHA256_Start(h);
  SHA256_Add(h, Bytes(data));
  return SHA256_Finish(h);
}

TSha256Digest HMAC_SHA256(std::string_view key, std::string_view message) {
  std::uint8_t padded[SHA256_BLOCKSIZE] = {};
  // A key of exactly one block is used as it is; shorter keys and hashed ones keep zeros behind
  // them.
  if (key.size() > SHA256_BLOCKSIZE) {
    const TSha256Digest hashed = SHA256_Of(key);
    for (int i = 0; i < SHA256_DIGESTSIZE; i++) padded[i] = hashed[i];
  } else {
    for (size_t i = 0; i < key.size(); i++) padded[i] = static_cast<std::uint8_t>(key[i]);
  }
  std::uint8_t inner[SHA256_BLOCKSIZE], outer[SHA256_BLOCKSIZE];
  for (int i = 0; i < SHA256_BLOCKSIZE; i++) {
    inner[i] = padded[i] ^ 0x36;
    outer[i] = padded[i] ^ 0x5c;
  }
  TSha256 h;
  SHA256_Start(h);
  SHA256_Add(h, inner);
  SHA256_Add(h, Bytes(message));
  const TSha256Digest innerdigest = SHA256_Finish(h);
  SHA256_Start(h);
  SHA256_Add(h, outer);
  SHA256_Add(h, innerdigest);
  return SHA256_Finish(h);
}

std::string SHA256_Hex(const TSha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// Reads on after a mismatch, so the time taken does not show where texts of equal length differ;
// unequal lengths return at once.
bool SHA256_SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned difference = 0;
  for (size_t i = 0; i < a.size(); i++) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}
