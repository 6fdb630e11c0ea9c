// The token parser used for commands, scripts and entity text, and the
// number parsers. None of them fails: bad text gives no token, 0 or a partial
// value.
#include <charconv>
#include <cstring>

#include "common.h"

char com_tokentext[COM_TOKENSIZE];

namespace {

bool IsBlank(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 1 && u <= 32;
}

bool IsBreak(char c) { return c != 0 && std::strchr("'():{}", c) != nullptr; }

// Stores c unless the token is full; longer tokens are cut, not overrun.
void Keep(int& len, char c) {
  if (len < COM_TOKENSIZE - 1) com_tokentext[len++] = c;
}

}  // namespace

const char* COM_NextToken(const char* text) {
  com_tokentext[0] = 0;
  if (text == nullptr) return nullptr;
  for (;;) {
    while (IsBlank(*text)) text++;
    if (*text == 0) return nullptr;
    if (text[0] != '/' || text[1] != '/') break;
    while (*text != 0 && *text != '\n' && *text != '\r') text++;
  }
  int len = 0;
  if (*text == '"') {
    text++;
    while (*text != 0 && *text != '"') Keep(len, *text++);
    if (*text == '"') text++;
  } else if (IsBreak(*text)) {
    Keep(len, *text++);
  } else {
    while (static_cast<unsigned char>(*text) > 32 && !IsBreak(*text)) Keep(len, *text++);
  }
  com_tokentext[len] = 0;
  return text;
}

// --- numbers ----------------------------------------------------------------------

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The lenient forms shared by Str_ToInt and Str_ToFloat: hexadecimal after
// "0x", a quoted character's code, or decimal digits (with the point only
// when allowpoint). Accumulates in double; integers wrap as 32-bit values.
double ParseLenient(const char* text, bool allowpoint, std::uint32_t& wrapped) {
  wrapped = 0;
  if (text == nullptr) return 0.0;
  double sign = 1.0;
  if (*text == '-') {
    sign = -1.0;
    text++;
  }
  double value = 0.0;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    for (text += 2; HexDigit(*text) >= 0; text++) {
      value = value * 16 + HexDigit(*text);
      wrapped = wrapped * 16 + static_cast<std::uint32_t>(HexDigit(*text));
    }
  } else if (text[0] == '\'') {
    value = static_cast<unsigned char>(text[1]);
    wrapped = static_cast<unsigned char>(text[1]);
  } else {
    int decimals = -1;  // digits after the last point, -1 before any point
    for (; (*text >= '0' && *text <= '9') || (allowpoint && *text == '.'); text++) {
      if (*text == '.') {
        decimals = 0;
        continue;
      }
      value = value * 10 + (*text - '0');
      wrapped = wrapped * 10 + static_cast<std::uint32_t>(*text - '0');
      if (decimals >= 0) decimals++;
    }
    for (int i = 0; i < decimals; i++) value /= 10;
  }
  if (sign < 0) wrapped = 0u - wrapped;
  return value * sign;
}

}  // namespace

int Str_ToInt(const char* text) {
  std::uint32_t wrapped;
  ParseLenient(text, false, wrapped);
  return static_cast<int>(wrapped);
}

namespace {

// Plain decimal text ("-12.5", "3", ".25") is read correctly rounded, so a
// number written with enough digits comes back as the same float; false for
// the other forms.
bool ParsePlainDecimal(const char* text, float& out) {
  const char* p = text;
  if (*p == '-') p++;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return false;
  int digits = 0, points = 0;
  for (; (*p >= '0' && *p <= '9') || *p == '.'; p++) (*p == '.' ? points : digits)++;
  if (digits == 0 || points > 1) return false;
  const auto result = std::from_chars(text, p, out, std::chars_format::fixed);
  return result.ec == std::errc() && result.ptr == p;
}

}  // namespace

float Str_ToFloat(const char* text) {
  float exact;
  if (text != nullptr && ParsePlainDecimal(text, exact)) return exact;
  std::uint32_t wrapped;
  return static_cast<float>(ParseLenient(text, true, wrapped));
}

int Str_ToIntStrict(const char* text) {
  if (text == nullptr || *text == 0) return 0;
  const char* p = text;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  int base = 10;
  if (*p == '$') {
    base = 16;
    p++;
  }
  if (*p == 0) return 0;
  long long value = 0;
  for (; *p != 0; p++) {
    const int digit = HexDigit(*p);
    if (digit < 0 || digit >= base) return 0;
    value = value * base + digit;
    if (value > 0x100000000LL) return 0;
  }
  if (negative) value = -value;
  if (base == 16 && value >= 0x80000000LL && value <= 0xFFFFFFFFLL) value -= 0x100000000LL;  // $FFFFFFFF is -1
  if (value < INT32_MIN || value > INT32_MAX) return 0;
  return static_cast<int>(value);
}

float Str_ToFloatStrict(const char* text) {
  if (text == nullptr || *text == 0) return 0.0f;
  const char* p = text;
  if (*p == '+') p++;
  // Only digits, one sign, a point and an exponent: no "inf", "nan" or hex.
  for (const char* q = *p == '-' ? p + 1 : p; *q != 0; q++) {
    if (!((*q >= '0' && *q <= '9') || *q == '.' || *q == 'e' || *q == 'E' || *q == '-' || *q == '+')) return 0.0f;
  }
  float value = 0.0f;
  return Str_ParseReal(p, value) ? value : 0.0f;
}

namespace {

template <typename TReal>
bool ParseReal(std::string_view text, TReal& out) {
  if (text.empty() || text[0] == '+') return false;  // from_chars takes no '+' after a '-' either
  const char* end = text.data() + text.size();
  TReal value{};
  const auto result = std::from_chars(text.data(), end, value);
  if (result.ec != std::errc() || result.ptr != end) return false;
  out = value;
  return true;
}

}  // namespace

bool Str_ParseReal(std::string_view text, float& out) { return ParseReal(text, out); }

bool Str_ParseReal(std::string_view text, double& out) { return ParseReal(text, out); }
