// String, memory and path routines. Comparisons answer equal or different
// only; copies are bounded by the destination's size.
#include <cstring>

#include "common.h"

namespace {

const char* Text(const char* s) { return s != nullptr ? s : ""; }

// Folds ASCII letters only, independent of the locale.
char FoldCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Equal for the first n characters counts as equal, and so does n of 0 or less. A null string
// compares as an empty one.
template <bool Fold>
int CompareN(const char* a, const char* b, int n) {
  a = Text(a);
  b = Text(b);
  for (int i = 0; i < n; i++) {
    const char ca = Fold ? FoldCase(a[i]) : a[i];
    const char cb = Fold ? FoldCase(b[i]) : b[i];
    if (ca != cb) return -1;
    // The characters are known to match here, so a 0 means both strings ended together; going on
    // would read past their terminators.
    if (ca == 0) return 0;
  }
  return 0;
}

}  // namespace

int Str_Compare(const char* a, const char* b) { return std::strcmp(Text(a), Text(b)) == 0 ? 0 : -1; }
int Str_CompareN(const char* a, const char* b, int n) { return CompareN<false>(a, b, n); }
int Str_CaseCompare(const char* a, const char* b) { return Str_CaseCompareN(a, b, 99999); }
int Str_CaseCompareN(const char* a, const char* b, int n) { return CompareN<true>(a, b, n); }

// Returns the length stored, not the length of src: "abcdef" into size 4 stores "abc" and returns
// 3.
std::size_t Str_Copy(char* dst, const char* src, std::size_t size) {
  if (dst == nullptr || size == 0) return 0;
  src = Text(src);
  std::size_t len = 0;
  while (src[len] != 0 && len + 1 < size) {
    dst[len] = src[len];
    len++;
  }
  dst[len] = 0;
  return len;
}

// size is the whole destination, not the room left. With size 8, "abc" plus "defghi" leaves 5
// bytes for the copy, giving "abcdefg" and a return of 7.
std::size_t Str_Append(char* dst, const char* src, std::size_t size) {
  if (dst == nullptr || size == 0) return 0;
  const std::size_t start = strnlen(dst, size);
  if (start == size) {  // not terminated within size: cut it there
    dst[size - 1] = 0;
    return size - 1;
  }
  return start + Str_Copy(dst + start, src, size - start);
}

int Str_Length(const char* text) { return static_cast<int>(std::strlen(Text(text))); }

// Writes no terminator when src has n or more characters, so dst is then a fixed field and not a C
// string.
void Str_CopyN(char* dst, const char* src, int n) {
  src = Text(src);
  int i = 0;
  for (; i < n && src[i] != 0; i++) dst[i] = src[i];
  if (i < n) dst[i] = 0;
}

// Like Str_CopyN, but clears the whole rest of the field, so no old bytes remain behind the text.
void Str_CopyPadded(char* dst, const char* src, int n) {
  src = Text(src);
  int i = 0;
  for (; i < n && src[i] != 0; i++) dst[i] = src[i];
  for (; i < n; i++) dst[i] = 0;
}

const char* Str_FindLast(const char* text, int c) { return std::strrchr(Text(text), c); }

// The result points one past the start of the match: looking for "b" in "abc" gives "c". An empty
// sub gives text itself.
const char* Str_Find(const char* text, const char* sub) {
  text = Text(text);
  sub = Text(sub);
  if (*sub == 0) return text;
  const char* found = std::strstr(text, sub);
  return found != nullptr ? found + 1 : nullptr;
}

// strchr would find the terminator for 0, hence the separate test.
bool Str_HasChar(const char* text, int c) { return c != 0 && std::strchr(Text(text), c) != nullptr; }

void Str_ReplaceAll(char* text, std::size_t size, const char* old, const char* replacement) {
  old = Text(old);
  replacement = Text(replacement);
  const std::size_t oldlen = std::strlen(old);
  if (text == nullptr || size == 0 || oldlen == 0) return;
  // The result is built apart from text because a longer replacement would overwrite input not yet
  // read. Inserted text is not searched again, and what exceeds size - 1 characters is cut off.
  char* result = new char[size];
  std::size_t len = 0;
  for (const char* p = text; *p != 0 && len + 1 < size;) {
    if (std::strncmp(p, old, oldlen) == 0) {
      len += Str_Copy(result + len, replacement, size - len);
      p += oldlen;
    } else {
      result[len++] = *p++;
    }
  }
  result[len] = 0;
  std::memcpy(text, result, len + 1);
  delete[] result;
}

void Mem_Fill(void* dst, int value, std::size_t count) { std::memset(dst, value, count); }
// memmove, so the two ranges may overlap.
void Mem_Copy(void* dst, const void* src, std::size_t count) { std::memmove(dst, src, count); }
int Mem_Compare(const void* a, const void* b, std::size_t count) { return std::memcmp(a, b, count) == 0 ? 0 : -1; }

// --- paths ------------------------------------------------------------------------

void COM_BaseName(const char* path, char* out, std::size_t size) {
  path = Text(path);
  const char* dot = std::strrchr(path, '.');
  const char* start = path;
  for (const char* p = path; dot != nullptr && p < dot; p++) {
    if (*p == '/' || *p == '\\') start = p + 1;
  }
  // Without a dot, or with nothing between the last separator and the dot, there is no name to
  // take. "maps/start.bsp" passes and gives "start".
  if (dot == nullptr || dot == start) {
    Str_Copy(out, "?model?", size);
    return;
  }
  if (size == 0) return;
  const std::size_t len = static_cast<std::size_t>(dot - start);
  const std::size_t take = len < size - 1 ? len : size - 1;
  std::memcpy(out, start, take);
  out[take] = 0;
}

void COM_DropExtension(const char* in, char* out, std::size_t size) {
  in = Text(in);
  if (size == 0) return;
  std::size_t len = 0;
  // Stops at the first dot, so "a.b.c" becomes "a".
  while (in[len] != 0 && in[len] != '.' && len + 1 < size) {
    out[len] = in[len];
    len++;
  }
  out[len] = 0;
}

const char* COM_Extension(const char* path) {
  // Shared by all calls, so the next one overwrites the result. It holds 7 characters, counted
  // from after the first dot of the path.
  static char extension[8];
  const char* dot = std::strchr(Text(path), '.');
  Str_Copy(extension, dot != nullptr ? dot + 1 : "");
  return extension;
}

void COM_AddExtension(char* path, std::size_t size, const char* extension) {
  // Dots in directory names must not count as an extension, so the search starts at the last
  // slash. The extension is appended as given and has to bring its own dot.
  const char* slash = std::strrchr(path, '/');
  if (std::strchr(slash != nullptr ? slash : path, '.') != nullptr) return;
  Str_Append(path, extension, size);
}
