// The 16-bit CRC of polynomial 0x1021 (not reflected, start 0xFFFF, no final
// XOR): "abc" gives 0x514A. The state is the value.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::uint16_t CRC_INIT = 0xFFFF;

void CRC_Start(std::uint16_t& crc);
void CRC_AddByte(std::uint16_t& crc, std::uint8_t byte);
// CRC of a whole block, from the start value.
std::uint16_t CRC_Block(const void* data, std::size_t length);
