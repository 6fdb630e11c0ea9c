// Fixed-capacity byte buffers and the encoding of every primitive value that
// goes into network messages, plus the bounded little-endian reader for file
// formats.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

// --- buffers ------------------------------------------------------------------------

struct TSizeBuf {
  bool allowoverflow = false;  // running out of space empties instead of being fatal
  bool overflowed = false;     // set by an overflow; cleared only by the owner
  std::uint8_t* data = nullptr;
  int capacity = 0;
  int size = 0;
};

constexpr int SZ_MINCAPACITY = 256;

// Storage from the hunk ("sizebuf"); capacity at least 256. Flags untouched.
void SZ_Create(TSizeBuf* buf, int capacity);
void SZ_Reset(TSizeBuf* buf);  // size = 0; overflowed stays
// length bytes reserved at the end; see allowoverflow.
std::uint8_t* SZ_GetSpace(TSizeBuf* buf, int length);
void SZ_Append(TSizeBuf* buf, const void* data, int length);
// Appends text so that consecutive texts form one zero-terminated string.
void SZ_AppendText(TSizeBuf* buf, const char* text);

// --- writers -------------------------------------------------------------------------

void MSG_PutChar(TSizeBuf* buf, int c);
void MSG_PutByte(TSizeBuf* buf, int c);
void MSG_PutShort(TSizeBuf* buf, int c);
void MSG_PutLong(TSizeBuf* buf, int c);
void MSG_PutFloat(TSizeBuf* buf, float f);
void MSG_PutString(TSizeBuf* buf, const char* s);  // null writes one zero byte
void MSG_PutCoord(TSizeBuf* buf, float f);          // 1/8 unit, truncated
void MSG_PutAngle(TSizeBuf* buf, float f);          // 1/256 turn, truncated

// --- readers of a received message ------------------------------------------------

constexpr int MSG_STRINGSIZE = 2048;

extern int msg_readpos;      // next byte to read
extern bool msg_readfailed;  // a read ran past the end of the message

// Starts reading message (usually the network layer's received message) at 0
// and clears the failure flag.
void MSG_StartReading(const TSizeBuf* message);
// Past the end each reader sets msg_readfailed and leaves the position: the
// integers return -1, MSG_GetFloat returns 0.
int MSG_GetChar();
int MSG_GetByte();
int MSG_GetShort();
int MSG_GetLong();
float MSG_GetFloat();
// Up to a zero byte, a byte 255 or the end, at most 2047 characters; static
// buffer overwritten by the next call.
const char* MSG_GetString();
float MSG_GetCoord();
float MSG_GetAngle();

// --- byte order ----------------------------------------------------------------------

constexpr bool SYS_BIGENDIAN = std::endian::native == std::endian::big;

constexpr std::int16_t Swap_Short(std::int16_t v) {
  return static_cast<std::int16_t>(((static_cast<std::uint16_t>(v) & 0xFF) << 8) |
                                   (static_cast<std::uint16_t>(v) >> 8));
}
constexpr std::int32_t Swap_Long(std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  return static_cast<std::int32_t>((u >> 24) | ((u >> 8) & 0xFF00) | ((u << 8) & 0xFF0000) | (u << 24));
}
constexpr float Swap_Float(float f) {
  return std::bit_cast<float>(Swap_Long(std::bit_cast<std::int32_t>(f)));
}
// Stored little-endian (LE_) or big-endian (BE_) values to the machine's order.
constexpr std::int16_t LE_Short(std::int16_t v) { return SYS_BIGENDIAN ? Swap_Short(v) : v; }
constexpr std::int32_t LE_Long(std::int32_t v) { return SYS_BIGENDIAN ? Swap_Long(v) : v; }
constexpr float LE_Float(float f) { return SYS_BIGENDIAN ? Swap_Float(f) : f; }
constexpr std::int16_t BE_Short(std::int16_t v) { return SYS_BIGENDIAN ? v : Swap_Short(v); }
constexpr std::int32_t BE_Long(std::int32_t v) { return SYS_BIGENDIAN ? v : Swap_Long(v); }
constexpr float BE_Float(float f) { return SYS_BIGENDIAN ? f : Swap_Float(f); }

// --- bounded reader of file bytes -----------------------------------------------------

// Decodes little-endian values from a byte range. A read past the end yields
// 0 (or nothing), sets failed and leaves the position, so a loader checks
// failed once after decoding a record.
struct TByteReader {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
  bool failed = false;
};

TByteReader BR_Start(std::span<const std::uint8_t> bytes);
std::uint8_t BR_GetByte(TByteReader& r);
std::int8_t BR_GetChar(TByteReader& r);
std::int16_t BR_GetShort(TByteReader& r);
std::uint16_t BR_GetUShort(TByteReader& r);
std::int32_t BR_GetLong(TByteReader& r);
std::uint32_t BR_GetULong(TByteReader& r);
float BR_GetFloat(TByteReader& r);
// Copies count bytes; false (out untouched) when they are not all there.
bool BR_GetBytes(TByteReader& r, void* out, std::size_t count);
// Moves to an absolute position; a position past the end fails.
bool BR_Seek(TByteReader& r, std::size_t pos);
bool BR_Skip(TByteReader& r, std::size_t count);
std::size_t BR_Remaining(const TByteReader& r);
