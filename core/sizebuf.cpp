// Message buffers and the wire encoding of primitive values; the bounded
// reader of file bytes.
#include "sizebuf.h"

#include <bit>
#include <cstring>

#include "common.h"
#include "console.h"
#include "sys.h"
#include "zone.h"

// --- buffers ------------------------------------------------------------------------

void SZ_Create(TSizeBuf* buf, int capacity) {
  if (capacity < SZ_MINCAPACITY) capacity = SZ_MINCAPACITY;
  // The storage is a low hunk block, so it has no free of its own and goes when the low end is cut
  // back to an earlier mark. allowoverflow and overflowed are not touched here.
  buf->data = static_cast<std::uint8_t*>(Hunk_Alloc(capacity, "sizebuf"));
  buf->capacity = capacity;
  buf->size = 0;
}

void SZ_Reset(TSizeBuf* buf) { buf->size = 0; }

// Reserves length bytes at the end and returns where they start; the caller must fill them. With
// capacity 1000 and size 990, a request for 20 empties the buffer, sets overflowed and returns the
// start of data, leaving size 20.
std::uint8_t* SZ_GetSpace(TSizeBuf* buf, int length) {
  if (length < 0) Sys_Fatal("SZ_GetSpace: bad length %d", length);
  // Comparing with the room left, instead of adding length to size, keeps a huge length from
  // overflowing the int.
  if (length > buf->capacity - buf->size) {
    if (!buf->allowoverflow) Sys_Fatal("SZ_GetSpace: overflow without allowoverflow set");
    if (length > buf->capacity) Sys_Fatal("SZ_GetSpace: %d is > full buffer size", length);
    buf->overflowed = true;
    Con_Write("SZ_GetSpace: overflow");
    // An overflow throws away everything written so far, so a caller that sets allowoverflow has
    // to look at overflowed before using the contents.
    buf->size = 0;
  }
  std::uint8_t* space = buf->data + buf->size;
  buf->size += length;
  return space;
}

void SZ_Append(TSizeBuf* buf, const void* data, int length) {
  std::uint8_t* space = SZ_GetSpace(buf, length);
  if (length > 0) std::memcpy(space, data, static_cast<std::size_t>(length));
}

void SZ_AppendText(TSizeBuf* buf, const char* text) {
  const int length = Str_Length(text) + 1;
  // With no terminator at the end there is nothing to join onto, so the text goes in whole with
  // its own 0.
  if (buf->size == 0 || buf->data[buf->size - 1] != 0) {
    SZ_Append(buf, text != nullptr ? text : "", length);
    return;
  }
  // Write over the old terminator. An overflow that empties the buffer takes
  // that terminator with it, so the text then starts afresh.
  std::uint8_t* space = SZ_GetSpace(buf, length - 1);
  // size was at least 1 before the request, so getting the start of data back means the buffer was
  // just emptied. Writing at space - 1 would then land before the storage.
  if (space == buf->data) {
    std::memcpy(space, text, static_cast<std::size_t>(length - 1));
    *SZ_GetSpace(buf, 1) = 0;
    return;
  }
  // Joining "cd" to "ab" plus its 0 (size 3) reserves 2 bytes at offset 3 and copies 3 bytes to
  // offset 2, giving "abcd" plus 0 and size 5.
  std::memcpy(space - 1, text, static_cast<std::size_t>(length));
}

// --- writers -------------------------------------------------------------------------

namespace {

// Shifting out the low byte first fixes the wire order whatever the host's byte order: 0x1234 with
// width 2 becomes 34 12. Higher bits that don't fit in width are dropped.
void PutLittle(TSizeBuf* buf, std::uint32_t value, int width) {
  std::uint8_t* space = SZ_GetSpace(buf, width);
  for (int i = 0; i < width; i++) space[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

void MSG_PutChar(TSizeBuf* buf, int c) { PutLittle(buf, static_cast<std::uint32_t>(c), 1); }
void MSG_PutByte(TSizeBuf* buf, int c) { PutLittle(buf, static_cast<std::uint32_t>(c), 1); }
void MSG_PutShort(TSizeBuf* buf, int c) { PutLittle(buf, static_cast<std::uint32_t>(c), 2); }
void MSG_PutLong(TSizeBuf* buf, int c) { PutLittle(buf, static_cast<std::uint32_t>(c), 4); }
void MSG_PutFloat(TSizeBuf* buf, float f) { PutLittle(buf, std::bit_cast<std::uint32_t>(f), 4); }

void MSG_PutString(TSizeBuf* buf, const char* s) {
  if (s == nullptr) {
    MSG_PutByte(buf, 0);
    return;
  }
  SZ_Append(buf, s, Str_Length(s) + 1);
}

// Coordinates travel as 16-bit eighths: 12.5 is sent as 100 and MSG_GetCoord turns it back into
// 12.5. The range that survives is -4096 to 4095.875.
void MSG_PutCoord(TSizeBuf* buf, float f) { MSG_PutShort(buf, Math_Trunc(f * 8.0)); }
// A full turn is 256 steps, so 270 degrees is sent as 192. MSG_GetAngle reads that byte as signed,
// -64, and returns -90, the same direction.
void MSG_PutAngle(TSizeBuf* buf, float f) { MSG_PutByte(buf, Math_Trunc(f * 256.0 / 360.0) & 255); }

// --- readers -------------------------------------------------------------------------

int msg_readpos = 0;
// Stays set until the next MSG_StartReading. It is needed to tell a failed read from a real -1,
// which the integer getters return for both.
bool msg_readfailed = false;

namespace {

// Borrowed, not copied: the message must stay alive while it is being read.
const TSizeBuf* msg_reading = nullptr;

// Reads width bytes little-endian; false (nothing moved) past the end.
bool GetLittle(int width, std::uint32_t& value) {
  const int size = msg_reading != nullptr && msg_reading->data != nullptr ? msg_reading->size : 0;
  // A read that doesn't fit leaves msg_readpos alone, so a shorter read after it can still succeed
  // although msg_readfailed is set.
  if (msg_readpos < 0 || width > size - msg_readpos) {
    msg_readfailed = true;
    return false;
  }
  value = 0;
  for (int i = 0; i < width; i++) value |= static_cast<std::uint32_t>(msg_reading->data[msg_readpos + i]) << (8 * i);
  msg_readpos += width;
  return true;
}

}  // namespace

void MSG_StartReading(const TSizeBuf* message) {
  msg_reading = message;
  msg_readpos = 0;
  msg_readfailed = false;
}

int MSG_GetChar() {
  std::uint32_t v;
  return GetLittle(1, v) ? static_cast<std::int8_t>(v) : -1;
}

int MSG_GetByte() {
  std::uint32_t v;
  return GetLittle(1, v) ? static_cast<int>(v) : -1;
}

int MSG_GetShort() {
  std::uint32_t v;
  return GetLittle(2, v) ? static_cast<std::int16_t>(v) : -1;
}

int MSG_GetLong() {
  std::uint32_t v;
  return GetLittle(4, v) ? static_cast<std::int32_t>(v) : -1;
}

float MSG_GetFloat() {
  std::uint32_t v;
  return GetLittle(4, v) ? std::bit_cast<float>(v) : 0.0f;
}

// Returns a static buffer that the next call overwrites. The text ends at a 0, at the end of the
// message or at a byte 0xFF, which MSG_GetChar returns as -1.
const char* MSG_GetString() {
  static char text[MSG_STRINGSIZE];
  int len = 0;
  while (len < MSG_STRINGSIZE - 1) {
    const int c = MSG_GetChar();
    if (c == -1 || c == 0) break;
    text[len++] = static_cast<char>(c);
  }
  // A string of exactly the longest length still owns its terminator: take
  // it, so the next read starts at the next field.
  if (len == MSG_STRINGSIZE - 1 && msg_reading != nullptr && msg_readpos < msg_reading->size &&
      msg_reading->data[msg_readpos] == 0)
    msg_readpos++;
  text[len] = 0;
  return text;
}

float MSG_GetCoord() { return MSG_GetShort() * 0.125f; }
float MSG_GetAngle() { return MSG_GetChar() * (360.0f / 256.0f); }

// --- bounded reader ----------------------------------------------------------------------

namespace {

// The counterpart of GetLittle for a reader that carries its own position. Failure yields 0 and
// sets failed, which no function here clears again, so a caller can read a whole group of fields
// and test failed once.
bool ReaderTake(TByteReader& r, std::size_t width, std::uint32_t& value) {
  if (width > BR_Remaining(r)) {
    r.failed = true;
    value = 0;
    return false;
  }
  value = 0;
  for (std::size_t i = 0; i < width; i++) value |= static_cast<std::uint32_t>(r.bytes[r.pos + i]) << (8 * i);
  r.pos += width;
  return true;
}

}  // namespace

// The reader keeps a view of the bytes, so they must outlive it.
TByteReader BR_Start(std::span<const std::uint8_t> bytes) { return TByteReader{bytes, 0, false}; }

std::uint8_t BR_GetByte(TByteReader& r) {
  std::uint32_t v;
  ReaderTake(r, 1, v);
  return static_cast<std::uint8_t>(v);
}

std::int8_t BR_GetChar(TByteReader& r) { return static_cast<std::int8_t>(BR_GetByte(r)); }

std::uint16_t BR_GetUShort(TByteReader& r) {
  std::uint32_t v;
  ReaderTake(r, 2, v);
  return static_cast<std::uint16_t>(v);
}

std::int16_t BR_GetShort(TByteReader& r) { return static_cast<std::int16_t>(BR_GetUShort(r)); }

std::uint32_t BR_GetULong(TByteReader& r) {
  std::uint32_t v;
  ReaderTake(r, 4, v);
  return v;
}

std::int32_t BR_GetLong(TByteReader& r) { return static_cast<std::int32_t>(BR_GetULong(r)); }
float BR_GetFloat(TByteReader& r) { return std::bit_cast<float>(BR_GetULong(r)); }

// All or nothing: when count is too large, neither out nor the position changes.
bool BR_GetBytes(TByteReader& r, void* out, std::size_t count) {
  if (count > BR_Remaining(r)) {
    r.failed = true;
    return false;
  }
  if (count > 0) std::memcpy(out, r.bytes.data() + r.pos, count);
  r.pos += count;
  return true;
}

// Seeking to exactly the end is allowed and leaves 0 bytes remaining. A good seek does not clear
// an earlier failure.
bool BR_Seek(TByteReader& r, std::size_t pos) {
  if (pos > r.bytes.size()) {
    r.failed = true;
    return false;
  }
  r.pos = pos;
  return true;
}

bool BR_Skip(TByteReader& r, std::size_t count) {
  if (count > BR_Remaining(r)) {
    r.failed = true;
    return false;
  }
  r.pos += count;
  return true;
}

// A position past the end counts as nothing left; a plain subtraction would wrap to a huge
// unsigned value.
std::size_t BR_Remaining(const TByteReader& r) { return r.pos < r.bytes.size() ? r.bytes.size() - r.pos : 0; }
