// 16-bit CRC, polynomial 0x1021, most significant bit first.
#include "crc.h"

#include <array>

namespace {

// A 256-entry table built at compile time lets the checksum advance a whole byte per lookup.
// CRC_Block covers one block in a single call; CRC_Start followed by CRC_AddByte for each byte
// gives the same result piecemeal.
constexpr std::uint16_t CRC_POLYNOMIAL = 0x1021;

constexpr std::array<std::uint16_t, 256> MakeTable() {
  std::array<std::uint16_t, 256> table{};
  for (int i = 0; i < 256; i++) {
    // For i = 1 the bit reaches 0x8000 after seven shifts, and the eighth folds in the polynomial:
    // 0x1021.
    std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
    for (int bit = 0; bit < 8; bit++) {
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ CRC_POLYNOMIAL : crc << 1);
    }
    table[i] = crc;
  }
  return table;
}

constexpr std::array<std::uint16_t, 256> crc_table = MakeTable();
static_assert(crc_table[1] == 0x1021 && crc_table[255] == 0x1EF0);

}  // namespace

void CRC_Start(std::uint16_t& crc) { crc = CRC_INIT; }

void CRC_AddByte(std::uint16_t& crc, std::uint8_t byte) {
  crc = static_cast<std::uint16_t>((crc << 8) ^ crc_table[(crc >> 8) ^ byte]);
}

std::uint16_t CRC_Block(const void* data, std::size_t length) {
  std::uint16_t crc;
  CRC_Start(crc);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < length; i++) CRC_AddByte(crc, bytes[i]);
  return crc;
}
