// Message buffers, the primitive encodings and their bounded readers, byte
// order and the bounded reader of file bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common.h"
#include "sizebuf.h"
#include "support/fixtures.h"
#include "zone.h"

namespace {

// A buffer over exactly `capacity` bytes of its own heap storage, so that a
// write outside it is caught by the address checker.
struct TestBuffer {
  // Owns the bytes that buf.data points into, so the buffer is usable only while this object
  // lives. They start uninitialized, so only the first buf.size of them mean anything.
  std::unique_ptr<std::uint8_t[]> storage;
  TSizeBuf buf;
  explicit TestBuffer(int capacity, bool allowoverflow = false) : storage(new std::uint8_t[capacity]) {
    buf.data = storage.get();
    buf.capacity = capacity;
    buf.allowoverflow = allowoverflow;
  }
  // The explicit length keeps zeros inside the message; a constructor from a plain pointer would
  // stop at the first one.
  std::string Bytes() const { return std::string(reinterpret_cast<const char*>(buf.data), buf.size); }
};

TEST(SizeBuf, CreateTakesHunkStorageOfAtLeast256Bytes) {
  // Static, because the hunk keeps handing out this memory and must not point into a finished
  // stack frame.
  alignas(16) static std::uint8_t heap[1 << 18];
  const char* args[] = {" "};
  COM_SetArguments(1, args);
  Memory_Init(heap, sizeof heap);
  const int mark = Hunk_GetLowMark();
  TSizeBuf small;
  SZ_Create(&small, 10);
  EXPECT_EQ(small.capacity, 256);
  EXPECT_EQ(small.size, 0);
  // The request for 10 bytes is raised to 256, and the hunk adds 16 bytes in front of the data.
  // The second half of those 16 holds the name, hence the read at data - 8 below.
  EXPECT_EQ(Hunk_GetLowMark() - mark, 256 + 16);
  EXPECT_STREQ(reinterpret_cast<const char*>(small.data) - 8, "sizebuf");
  TSizeBuf big;
  SZ_Create(&big, 8192);
  EXPECT_EQ(big.capacity, 8192);
}

TEST(SizeBuf, AppendTextJoinsTexts) {
  TestBuffer t(16);
  SZ_AppendText(&t.buf, "ab");
  SZ_AppendText(&t.buf, "cd");
  // The first text leaves "ab" and its zero, size 3. The second starts on that zero, so the size
  // becomes 5, not 6.
  EXPECT_EQ(t.Bytes(), std::string("abcd\0", 5));
  SZ_AppendText(&t.buf, "");
  // An empty text replaces the zero with its own, so the size stays 5.
  EXPECT_EQ(t.Bytes(), std::string("abcd\0", 5));
  TestBuffer raw(16);
  SZ_Append(&raw.buf, "xy", 2);  // not ending in a zero: the text goes after it
  SZ_AppendText(&raw.buf, "z");
  EXPECT_EQ(raw.Bytes(), std::string("xyz\0", 4));
}

TEST(SizeBuf, OverflowEmptiesABufferThatAllowsIt) {
  TestBuffer t(8, true);
  SZ_Append(&t.buf, "abcdef", 6);
  // 6 + 4 is more than 8, so the old six bytes are dropped and the returned space starts at the
  // front of the buffer. The caller fills it, which leaves just the new four bytes.
  const std::string printed = Fixtures::CaptureConsole([&] { std::memcpy(SZ_GetSpace(&t.buf, 4), "wxyz", 4); });
  EXPECT_EQ(printed, "SZ_GetSpace: overflow");
  EXPECT_TRUE(t.buf.overflowed);
  EXPECT_EQ(t.Bytes(), "wxyz");
  SZ_Reset(&t.buf);
  EXPECT_EQ(t.buf.size, 0);
  EXPECT_TRUE(t.buf.overflowed);  // only the owner clears it
}

// "abcdef" with its zero takes 7 of the 8 bytes, and "xyz" in place of that zero would need 10.
// The append empties the buffer, so there is no old zero left to overwrite: stepping back one byte
// here would write in front of the storage.
TEST(SizeBuf, AppendTextAfterAnOverflowStartsAfresh) {
  TestBuffer t(8, true);
  SZ_AppendText(&t.buf, "abcdef");
  SZ_AppendText(&t.buf, "xyz");
  EXPECT_TRUE(t.buf.overflowed);
  EXPECT_EQ(t.Bytes(), std::string("xyz\0", 4));
}

// Two separate limits: 6 + 3 passes the 8 bytes of a buffer that may not overflow, while 9 bytes
// cannot fit even in an emptied one, so allowoverflow does not help. EXPECT_EXIT runs each
// statement in a child process, so the exit does not end the test program.
TEST(SizeBufDeathTest, OverflowIsFatalWhenNotAllowed) {
  TestBuffer strict(8);
  SZ_Append(&strict.buf, "abcdef", 6);
  EXPECT_EXIT(SZ_GetSpace(&strict.buf, 3), testing::ExitedWithCode(1),
              "SZ_GetSpace: overflow without allowoverflow set");
  TestBuffer loose(8, true);
  EXPECT_EXIT(SZ_GetSpace(&loose.buf, 9), testing::ExitedWithCode(1), "SZ_GetSpace: 9 is > full buffer size");
}

// --- encodings -----------------------------------------------------------------------

std::string Encode(void (*put)(TSizeBuf*, float), float value) {
  TestBuffer t(16);
  put(&t.buf, value);
  return t.Bytes();
}

TEST(Encoding, IntegersAreLittleEndianLowBits) {
  TestBuffer t(32);
  MSG_PutChar(&t.buf, -1);
  MSG_PutByte(&t.buf, 0x1FE);
  MSG_PutShort(&t.buf, 0x12345);
  MSG_PutLong(&t.buf, 0x01020304);
  MSG_PutFloat(&t.buf, 1.0f);
  // Values too wide for their field lose the high bits: 0x1FE leaves fe, and 0x12345 leaves 45 23.
  // The float 1.0 is 0x3F800000, sent lowest byte first.
  EXPECT_EQ(t.Bytes(), std::string("\xff\xfe\x45\x23\x04\x03\x02\x01\x00\x00\x80\x3f", 12));
}

// Coordinates travel as eighths in a short: 1.99 * 8 = 15.92 becomes 15, and -15.92 becomes -15,
// or 0xFFF1, so truncation goes toward zero. Angles travel as 256ths of a turn in one byte: -90
// gives -64, which is 0xC0, and 360 gives 256, whose low byte is 0.
TEST(Encoding, CoordsAndAnglesAreTruncated) {
  EXPECT_EQ(Encode(MSG_PutCoord, -0.1f), std::string("\x00\x00", 2));
  EXPECT_EQ(Encode(MSG_PutCoord, 4096.0f), std::string("\x00\x80", 2));  // wraps to -32768
  EXPECT_EQ(Encode(MSG_PutCoord, 1.99f), std::string("\x0f\x00", 2));
  EXPECT_EQ(Encode(MSG_PutCoord, -1.99f), std::string("\xf1\xff", 2));
  EXPECT_EQ(Encode(MSG_PutAngle, 360.0f), std::string("\x00", 1));
  EXPECT_EQ(Encode(MSG_PutAngle, -90.0f), std::string("\xc0", 1));  // 192
  EXPECT_EQ(Encode(MSG_PutAngle, 1.0f), std::string("\x00", 1));
}

TEST(Encoding, StringsEndInAZero) {
  TestBuffer t(16);
  MSG_PutString(&t.buf, "hi");
  MSG_PutString(&t.buf, nullptr);
  MSG_PutString(&t.buf, "");
  // A null text is written like an empty one, as a single zero, so a reader still finds a string
  // there.
  EXPECT_EQ(t.Bytes(), std::string("hi\0\0\0", 5));
}

// The message carries no type marks, so the reads must follow the order of the writes. The values
// sit at the ends of each range: 4095.875 * 8 is 32767, the largest short.
TEST(Encoding, EveryPrimitiveReadsBack) {
  TestBuffer t(64);
  MSG_PutChar(&t.buf, -128);
  MSG_PutChar(&t.buf, 127);
  MSG_PutByte(&t.buf, 255);
  MSG_PutShort(&t.buf, -32768);
  MSG_PutShort(&t.buf, 32767);
  MSG_PutLong(&t.buf, -2147483647 - 1);
  MSG_PutFloat(&t.buf, -3.5f);
  MSG_PutString(&t.buf, "text");
  MSG_PutCoord(&t.buf, -4096.0f);
  MSG_PutCoord(&t.buf, 4095.875f);
  MSG_PutAngle(&t.buf, -90.0f);
  MSG_PutAngle(&t.buf, 180.0f);
  MSG_StartReading(&t.buf);
  EXPECT_EQ(MSG_GetChar(), -128);
  EXPECT_EQ(MSG_GetChar(), 127);
  EXPECT_EQ(MSG_GetByte(), 255);
  EXPECT_EQ(MSG_GetShort(), -32768);
  EXPECT_EQ(MSG_GetShort(), 32767);
  EXPECT_EQ(MSG_GetLong(), -2147483647 - 1);
  EXPECT_EQ(MSG_GetFloat(), -3.5f);
  EXPECT_STREQ(MSG_GetString(), "text");
  EXPECT_EQ(MSG_GetCoord(), -4096.0f);
  EXPECT_EQ(MSG_GetCoord(), 4095.875f);
  EXPECT_EQ(MSG_GetAngle(), -90.0f);
  EXPECT_EQ(MSG_GetAngle(), -180.0f);  // 128 reads back signed
  EXPECT_FALSE(msg_readfailed);
  // Ending exactly at the size shows that the readers together consumed as many bytes as the
  // writers produced.
  EXPECT_EQ(msg_readpos, t.buf.size);
}

TEST(Reading, PastTheEndFailsWithoutMoving) {
  TestBuffer t(8);
  MSG_PutByte(&t.buf, 7);
  MSG_StartReading(&t.buf);
  // A short needs two bytes and one is there. The failed read consumes nothing, so the byte can
  // still be read below even though msg_readfailed is already set.
  EXPECT_EQ(MSG_GetShort(), -1);
  EXPECT_TRUE(msg_readfailed);
  EXPECT_EQ(msg_readpos, 0);
  EXPECT_EQ(MSG_GetLong(), -1);
  EXPECT_EQ(MSG_GetFloat(), 0.0f);
  EXPECT_EQ(msg_readpos, 0);
  EXPECT_EQ(MSG_GetByte(), 7);
  EXPECT_EQ(MSG_GetByte(), -1);
  EXPECT_EQ(MSG_GetChar(), -1);
  // The failed short inside gives -1, which is scaled like a real one: -1 / 8 = -0.125. A caller
  // has to look at msg_readfailed to tell the two apart.
  EXPECT_EQ(MSG_GetCoord(), -0.125f);
  EXPECT_STREQ(MSG_GetString(), "");
  MSG_StartReading(&t.buf);
  EXPECT_FALSE(msg_readfailed);
}

// The limit is the message's size of 3, not the capacity of 4. Taking in the fourth byte would
// give a nonzero float.
TEST(Reading, FloatPastTheEndNeverReadsOutside) {
  TestBuffer t(4);
  MSG_PutShort(&t.buf, 1);
  MSG_PutByte(&t.buf, 2);
  t.buf.data[3] = 0x55;  // beyond the message's size, inside its storage
  MSG_StartReading(&t.buf);
  EXPECT_EQ(MSG_GetFloat(), 0.0f);
  EXPECT_TRUE(msg_readfailed);
  EXPECT_EQ(msg_readpos, 0);
}

TEST(Reading, StringsAreReadInPiecesOf2047) {
  TestBuffer t(6000);
  const std::string exact(2047, 'e');
  MSG_PutString(&t.buf, exact.c_str());
  const std::string longer(3000, 'l');
  MSG_PutString(&t.buf, longer.c_str());
  MSG_StartReading(&t.buf);
  // The zero after exactly 2047 characters is consumed with them; otherwise the next read would
  // return an empty string. The longer text comes back as 2047 + 953 characters.
  EXPECT_EQ(std::string(MSG_GetString()), exact);
  EXPECT_EQ(std::string(MSG_GetString()), std::string(2047, 'l'));
  EXPECT_EQ(std::string(MSG_GetString()), std::string(953, 'l'));
  EXPECT_EQ(MSG_GetByte(), -1);
}

TEST(Reading, Byte255EndsAString) {
  TestBuffer t(8);
  // The literal is split because c and d are hex digits and would join the \xff escape. The length
  // 6 includes the closing zero, which ends the second string.
  SZ_Append(&t.buf, "ab\xff" "cd", 6);
  MSG_StartReading(&t.buf);
  EXPECT_STREQ(MSG_GetString(), "ab");
  EXPECT_STREQ(MSG_GetString(), "cd");
}

TEST(Reading, NoMessageReadsAsEmpty) {
  MSG_StartReading(nullptr);
  EXPECT_EQ(MSG_GetByte(), -1);
  EXPECT_TRUE(msg_readfailed);
}

// --- byte order and the file reader ----------------------------------------------------

TEST(ByteOrder, Conversions) {
  // The expectations below, little-endian unchanged and big-endian swapped, hold only on a
  // little-endian host.
  static_assert(!SYS_BIGENDIAN);
  EXPECT_EQ(LE_Short(0x1234), 0x1234);
  EXPECT_EQ(LE_Long(0x12345678), 0x12345678);
  EXPECT_EQ(LE_Float(1.5f), 1.5f);
  EXPECT_EQ(BE_Short(0x1234), 0x3412);
  EXPECT_EQ(BE_Long(0x12345678), 0x78563412);
  EXPECT_EQ(BE_Float(BE_Float(2.25f)), 2.25f);
  // Compared byte by byte, since a swapped float is no longer a meaningful number: 1.0 is
  // 0x3F800000, so 3F must come first.
  float swapped = BE_Float(1.0f);
  std::uint8_t bytes[4];
  std::memcpy(bytes, &swapped, 4);
  EXPECT_EQ(bytes[0], 0x3F);
  EXPECT_EQ(bytes[1], 0x80);
}

TEST(ByteReader, DecodesLittleEndianAndStopsAtTheEnd) {
  const std::uint8_t data[] = {0x01, 0xFF, 0xFE, 0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0xC0, 0x3F};
  TByteReader r = BR_Start(data);
  EXPECT_EQ(BR_GetByte(r), 1);
  // FF FE is 0xFEFF, which is -257 as a signed short. The four reads take 1 + 2 + 4 + 4 bytes,
  // exactly the 11 available.
  EXPECT_EQ(BR_GetShort(r), -257);
  EXPECT_EQ(BR_GetLong(r), 0x12345678);
  EXPECT_EQ(BR_GetFloat(r), 1.5f);
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(BR_Remaining(r), 0u);
  // Past the end this reader gives 0, where the message reader gives -1.
  EXPECT_EQ(BR_GetLong(r), 0);
  EXPECT_TRUE(r.failed);

  TByteReader s = BR_Start(data);
  std::uint8_t out[4] = {9, 9, 9, 9};
  // Asking for 12 of 11 bytes copies nothing at all, not a part.
  EXPECT_FALSE(BR_GetBytes(s, out, 12));
  EXPECT_EQ(out[0], 9);
  // Seeking still works after a failed read. Offset 9 leaves C0 3F, and reading them puts the
  // reader at the end, so even a skip of one byte fails.
  EXPECT_TRUE(BR_Seek(s, 9));
  EXPECT_EQ(BR_GetUShort(s), 0x3FC0);
  EXPECT_FALSE(BR_Seek(s, 12));
  EXPECT_FALSE(BR_Skip(s, 1));
  EXPECT_TRUE(s.failed);
}

}  // namespace
