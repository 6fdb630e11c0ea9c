// The engine's one text formatter. Every formatted message of the program goes
// through it, so its rules (two decimals for a bare %f, blank padding, upper
// case hexadecimal, a period as every number's decimal separator) hold
// everywhere, and it never writes past the destination it is given. Text
// arguments and the format's own characters are copied unchanged.
#include <charconv>
#include <cstdint>
#include <cstring>

#include "common.h"

namespace {

// Output cursor that keeps writing within size - 1 bytes and counts nothing
// beyond them.
struct TFormatOut {
  char* dst;
  std::size_t room;  // characters that fit, terminator excluded
  std::size_t len = 0;

  void Put(char c) {
    if (len < room) dst[len++] = c;
  }
  void Put(const char* text, std::size_t count) {
    for (std::size_t i = 0; i < count; i++) Put(text[i]);
  }
  void Blanks(int count) {
    for (int i = 0; i < count; i++) Put(' ');
  }
};

enum class TLength { Default, Char, Short, Long, LongLong, Size, Max, Diff, LongDouble };

struct TSpec {
  bool left = false;
  int width = 0;
  int precision = -1;  // none
  TLength length = TLength::Default;
  char conversion = 0;
};

constexpr int FORMAT_MAXPRECISION = 100;
constexpr int FORMAT_FIELDSIZE = 512;  // enough for any double with the largest precision

int ReadNumber(const char*& p) {
  int n = 0;
  while (*p >= '0' && *p <= '9') {
    if (n < 100000) n = n * 10 + (*p - '0');
    p++;
  }
  return n;
}

TLength ReadLength(const char*& p) {
  switch (*p) {
    case 'h':
      p++;
      if (*p == 'h') { p++; return TLength::Char; }
      return TLength::Short;
    case 'l':
      p++;
      if (*p == 'l') { p++; return TLength::LongLong; }
      return TLength::Long;
    case 'z': p++; return TLength::Size;
    case 'j': p++; return TLength::Max;
    case 't': p++; return TLength::Diff;
    case 'L': p++; return TLength::LongDouble;
    default: return TLength::Default;
  }
}

bool IsConversion(char c) { return c != 0 && std::strchr("diuxXocspfFeEgG", c) != nullptr; }

// Reads the conversion after a '%' (flags, width, precision, length). False
// when it is not one (the text is then copied as it stands and no argument is
// taken).
bool ReadSpec(const char*& p, va_list& args, TSpec& spec) {
  const char* q = p;
  if (*q == '-') { spec.left = true; q++; }
  if (*q == '*') {
    q++;
    const int width = va_arg(args, int);
    if (width < 0) spec.left = true;
    spec.width = width < 0 ? (width < -100000 ? 100000 : -width) : (width > 100000 ? 100000 : width);
  } else {
    spec.width = ReadNumber(q);  // a leading 0 is part of the number
  }
  if (*q == '.') {
    q++;
    if (*q == '*') {
      q++;
      spec.precision = va_arg(args, int);
      if (spec.precision < 0) spec.precision = -1;
    } else {
      spec.precision = ReadNumber(q);
    }
  }
  spec.length = ReadLength(q);
  if (!IsConversion(*q)) return false;
  spec.conversion = *q++;
  p = q;
  return true;
}

long long TakeSigned(va_list& args, TLength length) {
  switch (length) {
    case TLength::Char: return static_cast<signed char>(va_arg(args, int));
    case TLength::Short: return static_cast<short>(va_arg(args, int));
    case TLength::Long: return va_arg(args, long);
    case TLength::LongLong: return va_arg(args, long long);
    case TLength::Size: return va_arg(args, std::ptrdiff_t);
    case TLength::Max: return va_arg(args, std::intmax_t);
    case TLength::Diff: return va_arg(args, std::ptrdiff_t);
    default: return va_arg(args, int);
  }
}

unsigned long long TakeUnsigned(va_list& args, TLength length) {
  switch (length) {
    case TLength::Char: return static_cast<unsigned char>(va_arg(args, unsigned));
    case TLength::Short: return static_cast<unsigned short>(va_arg(args, unsigned));
    case TLength::Long: return va_arg(args, unsigned long);
    case TLength::LongLong: return va_arg(args, unsigned long long);
    case TLength::Size: return va_arg(args, std::size_t);
    case TLength::Max: return va_arg(args, std::uintmax_t);
    case TLength::Diff: return static_cast<unsigned long long>(va_arg(args, std::ptrdiff_t));
    default: return va_arg(args, unsigned);
  }
}

// Writes the field padded to the conversion's width.
void PutField(TFormatOut& out, const TSpec& spec, const char* text, std::size_t len) {
  const int pad = spec.width > static_cast<int>(len) ? spec.width - static_cast<int>(len) : 0;
  if (!spec.left) out.Blanks(pad);
  out.Put(text, len);
  if (spec.left) out.Blanks(pad);
}

// Digits of value in base (upper-case letters), at least mindigits of them.
std::size_t FormatDigits(char* field, unsigned long long value, unsigned base, int mindigits, bool negative) {
  char digits[FORMAT_MAXPRECISION + 32];
  int n = 0;
  while (value != 0) {
    digits[n++] = "0123456789ABCDEF"[value % base];
    value /= base;
  }
  while (n < mindigits && n < FORMAT_MAXPRECISION) digits[n++] = '0';
  std::size_t len = 0;
  if (negative) field[len++] = '-';
  while (n > 0) field[len++] = digits[--n];
  return len;
}

void PutInteger(TFormatOut& out, const TSpec& spec, va_list& args) {
  char field[FORMAT_FIELDSIZE];
  const int mindigits = spec.precision < 0 ? 1 : spec.precision;
  std::size_t len;
  if (spec.conversion == 'd' || spec.conversion == 'i') {
    const long long v = TakeSigned(args, spec.length);
    const unsigned long long magnitude = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : v;
    len = FormatDigits(field, magnitude, 10, mindigits, v < 0);
  } else {
    const unsigned base = spec.conversion == 'u' ? 10 : spec.conversion == 'o' ? 8 : 16;
    len = FormatDigits(field, TakeUnsigned(args, spec.length), base, mindigits, false);
  }
  PutField(out, spec, field, len);
}

void PutReal(TFormatOut& out, const TSpec& spec, va_list& args) {
  const double value = spec.length == TLength::LongDouble ? static_cast<double>(va_arg(args, long double))
                                                          : va_arg(args, double);
  int precision = spec.precision < 0 ? 2 : spec.precision;
  if (precision > FORMAT_MAXPRECISION) precision = FORMAT_MAXPRECISION;
  char field[FORMAT_FIELDSIZE];
  // to_chars ignores the locale: the separator is a period, never a comma.
  const auto result = std::to_chars(field, field + sizeof field, value, std::chars_format::fixed, precision);
  const std::size_t len = result.ec == std::errc() ? static_cast<std::size_t>(result.ptr - field) : 0;
  PutField(out, spec, field, len);
}

void PutText(TFormatOut& out, const TSpec& spec, const char* text) {
  if (text == nullptr) text = "";
  std::size_t len = 0;
  // The precision is tested first: it may bound a field that has no terminator.
  while ((spec.precision < 0 || len < static_cast<std::size_t>(spec.precision)) && text[len] != 0) len++;
  PutField(out, spec, text, len);
}

void PutConversion(TFormatOut& out, const TSpec& spec, va_list& args) {
  switch (spec.conversion) {
    case 'd': case 'i': case 'u': case 'x': case 'X': case 'o':
      PutInteger(out, spec, args);
      break;
    case 'c': {
      const char c = static_cast<char>(va_arg(args, int));
      PutField(out, spec, &c, 1);
      break;
    }
    case 's':
      PutText(out, spec, va_arg(args, const char*));
      break;
    case 'p': {
      char field[FORMAT_FIELDSIZE];
      const auto address = reinterpret_cast<std::uintptr_t>(va_arg(args, void*));
      PutField(out, spec, field, FormatDigits(field, address, 16, 8, false));
      break;
    }
    default:
      PutReal(out, spec, args);
      break;
  }
}

int FormatInto(char* dst, std::size_t size, const char* fmt, va_list incoming) {
  if (dst == nullptr || size == 0) return 0;
  va_list args;  // a local copy, so the helpers can take it by reference
  va_copy(args, incoming);
  TFormatOut out{dst, size - 1};
  if (fmt == nullptr) fmt = "";
  for (const char* p = fmt; *p != 0;) {
    if (*p != '%') {
      out.Put(*p++);
      continue;
    }
    if (p[1] == '%') {
      out.Put('%');
      p += 2;
      continue;
    }
    const char* after = p + 1;
    TSpec spec;
    if (!ReadSpec(after, args, spec)) {
      out.Put(*p++);
      continue;
    }
    PutConversion(out, spec, args);
    p = after;
  }
  va_end(args);
  dst[out.len] = 0;
  return static_cast<int>(out.len);
}

}  // namespace

int Str_FormatV(char* dst, std::size_t size, const char* fmt, va_list args) {
  return FormatInto(dst, size, fmt, args);
}

int Str_Format(char* dst, std::size_t size, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const int len = Str_FormatV(dst, size, fmt, args);
  va_end(args);
  return len;
}

const char* COM_FormatV(const char* fmt, va_list args) {
  static char buffer[COM_FORMATSIZE];
  Str_FormatV(buffer, sizeof buffer, fmt, args);
  return buffer;
}

const char* COM_Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const char* text = COM_FormatV(fmt, args);
  va_end(args);
  return text;
}

namespace {

// Shortest round-trip digits in fixed notation, cut to the destination.
template <typename TReal>
int ShortestText(char* dst, std::size_t size, TReal value) {
  if (dst == nullptr || size == 0) return 0;
  char field[COM_NUMBERSIZE];
  const auto result = std::to_chars(field, field + sizeof field, value, std::chars_format::fixed);
  std::size_t len = result.ec == std::errc() ? static_cast<std::size_t>(result.ptr - field) : 0;
  if (len > size - 1) len = size - 1;
  std::memcpy(dst, field, len);
  dst[len] = 0;
  return static_cast<int>(len);
}

}  // namespace

int Str_FloatText(char* dst, std::size_t size, float value) { return ShortestText(dst, size, value); }

int Str_DoubleText(char* dst, std::size_t size, double value) { return ShortestText(dst, size, value); }
