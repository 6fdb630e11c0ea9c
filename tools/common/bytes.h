// Byte buffers, little-endian writing and whole-file input and output for the
// content tools. Tool failures are ContentError exceptions caught by each
// tool's main, which prints them and exits with status 1.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct ContentError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws a ContentError with a printf-style message.
[[noreturn]] void Content_Fail(const char* fmt, ...) __attribute__((format(printf, 1, 2)));


// Runs `body`; a refusal that does not already begin with `file` gets
// "file: " in front, so that every message names the file it is about.
template <class F>
auto Content_InFile(const std::string& file, F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const ContentError& e) {
    std::string_view text = e.what();
    if (text.starts_with(file + ":")) throw;
    Content_Fail("%s: %s", file.c_str(), e.what());
  }
}

using TBytes = std::vector<uint8_t>;

// Appends little-endian values to a byte vector.
struct TByteWriter {
  TBytes bytes;

  void U8(uint8_t v) { bytes.push_back(v); }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void U16(uint16_t v) {
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; i++) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void F32(float v);
  void Tag(const char* four) {
    for (int i = 0; i < 4; i++) bytes.push_back(static_cast<uint8_t>(four[i]));
  }
  // The text in exactly `size` bytes, zero-padded (the text must fit).
  void Name(std::string_view text, size_t size);
  void Raw(std::span<const uint8_t> data) { bytes.insert(bytes.end(), data.begin(), data.end()); }
  size_t Size() const { return bytes.size(); }
  // Overwrites a 32-bit value written earlier.
  void PatchI32(size_t at, int32_t v);
};

// Bounded little-endian reads of a byte span; reads past the end fail.
struct TByteReader {
  std::span<const uint8_t> data;
  size_t pos = 0;

  bool Has(size_t count) const { return count <= data.size() && pos <= data.size() - count; }
  int32_t I32();   // ContentError on truncation
  uint32_t U32();
  uint16_t U16();
  uint8_t U8();
  float F32();
  std::span<const uint8_t> Take(size_t count);
  std::string Name(size_t size);  // text up to the first zero of `size` bytes
};

TBytes Content_ReadFile(const std::string& path);
// Writes atomically (temporary file then rename) and creates missing folders.
void Content_WriteFile(const std::string& path, std::span<const uint8_t> data);
void Content_MakeDirs(const std::string& dir);
