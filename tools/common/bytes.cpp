/*
 * Turns numbers and names into little-endian bytes and back, and moves whole files between disk
 * and memory. The reader's typed methods all go through Take, which holds the bounds check and
 * advances the position, so a short buffer ends in an exception. Content_Fail is the common way
 * out for refused data and failed file operations.
 */
#include "common/bytes.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

void Content_Fail(const char* fmt, ...) {
  // Messages longer than 1023 characters are cut, not overflowed, because vsnprintf is given the
  // buffer size.
  char text[1024];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  throw ContentError(text);
}

void TByteWriter::F32(float v) {
  uint32_t bits;
  // Copies the bit pattern without breaking aliasing rules; U32 then fixes the byte order. 1.0f is
  // 0x3F800000 and is stored as 00 00 80 3F.
  std::memcpy(&bits, &v, 4);
  U32(bits);
}

void TByteWriter::Name(std::string_view text, size_t size) {
  // A text of exactly `size` bytes is accepted and leaves no closing zero, so callers that need
  // one must set a lower limit.
  if (text.size() > size) Content_Fail("name \"%.*s\" longer than %zu bytes", int(text.size()), text.data(), size);
  bytes.insert(bytes.end(), text.begin(), text.end());
  bytes.insert(bytes.end(), size - text.size(), 0);
}

void TByteWriter::PatchI32(size_t at, int32_t v) {
  // at() throws when the four bytes have not been written yet; patching never lengthens the
  // buffer.
  for (int i = 0; i < 4; i++) bytes.at(at + i) = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

std::span<const uint8_t> TByteReader::Take(size_t count) {
  if (!Has(count)) Content_Fail("truncated data at byte %zu", pos);
  // This is a view into the reader's data, not a copy, so it is valid only while that buffer
  // lives. The position moves only after a successful check.
  auto out = data.subspan(pos, count);
  pos += count;
  return out;
}

uint32_t TByteReader::U32() {
  auto b = Take(4);
  return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}

int32_t TByteReader::I32() { return static_cast<int32_t>(U32()); }

uint16_t TByteReader::U16() {
  auto b = Take(2);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint8_t TByteReader::U8() { return Take(1)[0]; }

float TByteReader::F32() {
  uint32_t bits = U32();
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

std::string TByteReader::Name(size_t size) {
  // The whole field is consumed however short the text is, which keeps the following fields
  // aligned. A field without a zero is returned in full.
  auto b = Take(size);
  size_t n = 0;
  while (n < size && b[n]) n++;
  return std::string(reinterpret_cast<const char*>(b.data()), n);
}

TBytes Content_ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Content_Fail("%s: cannot open the file (%s)", path.c_str(), std::strerror(errno));
  TBytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) Content_Fail("%s: cannot read the file", path.c_str());
  return data;
}

void Content_MakeDirs(const std::string& dir) {
  if (dir.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) Content_Fail("%s: cannot create the folder (%s)", dir.c_str(), ec.message().c_str());
}

void Content_WriteFile(const std::string& path, std::span<const uint8_t> data) {
  std::filesystem::path target(path);
  if (target.has_parent_path()) Content_MakeDirs(target.parent_path().string());
  // The temporary file sits beside the target, so the rename stays within one folder and readers
  // do not see a half-written target.
  std::string temp = path + ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) Content_Fail("%s: cannot write the file", path.c_str());
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out) Content_Fail("%s: cannot write the file", path.c_str());
  }
  // The block above has closed the stream, so the file is no longer open here when it is renamed.
  std::error_code ec;
  std::filesystem::rename(temp, target, ec);
  if (ec) Content_Fail("%s: cannot write the file (%s)", path.c_str(), ec.message().c_str());
}
