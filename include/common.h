// The shared toolbox: the program's arguments, the one text formatter, the
// token parser, path, string and number routines, rounding, the random
// generator and intrusive lists.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string_view>

#define COM_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

// --- arguments ----------------------------------------------------------------

constexpr int COM_MAXARGS = 50;      // taken from the command line
constexpr int COM_SAFEARGS = 7;      // appended by -safe
constexpr int COM_ARGLINESIZE = 256; // joined command line, with terminator

// Entries 0..com_argcount-1, then the closing entry " ".
extern int com_argcount;
extern const char* com_args[COM_MAXARGS + COM_SAFEARGS + 1];
extern char com_argline[COM_ARGLINESIZE];
// Mission-pack switches and the standard game (set unless either switch is given).
extern bool com_taldrine;
extern bool com_sefra;
extern bool com_standardgame;

// Takes the list (the texts must outlive the run), joins the command line and
// expands -safe. Called by the main routine, and again for a recorded line.
void COM_SetArguments(int count, const char* const* list);
// Index 1..com_argcount-1 of the first argument equal to text, or 0.
int COM_FindArg(const char* text);
// The argument following text, or null when text is absent or last.
const char* COM_ArgValue(const char* text);

// --- formatting ---------------------------------------------------------------

// Conversions %d %i %u %x %X %o %c %s %p %f (%e %g read as %f) and %%, each with
// an optional '-', width and precision ('*' takes them from the arguments) and
// length modifiers. "%f" has two digits by default; a width pads with blanks
// (a leading 0 is part of the width); hexadecimal is upper case; %p has at least
// eight digits. A number's decimal separator is always '.', whatever the
// locale; text keeps its commas. The result is cut to size - 1 characters and
// always terminated (nothing is written when size is 0). Returns the length
// written.
int Str_Format(char* dst, std::size_t size, const char* fmt, ...) COM_PRINTF(3, 4);
int Str_FormatV(char* dst, std::size_t size, const char* fmt, va_list args);

// The shortest text that reads back as exactly this number (fixed notation,
// '.' as separator, no exponent: "0.1", "-2", "1e-05" as "0.00001"), for
// saved games. The result is cut to size - 1 characters and terminated.
constexpr int COM_NUMBERSIZE = 400;  // enough for any double in fixed notation
int Str_FloatText(char* dst, std::size_t size, float value);
int Str_DoubleText(char* dst, std::size_t size, double value);

constexpr int COM_FORMATSIZE = 1024;
// Str_Format into a static 1024-byte buffer that the next call overwrites.
const char* COM_Format(const char* fmt, ...) COM_PRINTF(1, 2);
const char* COM_FormatV(const char* fmt, va_list args);

// --- token parser -------------------------------------------------------------

constexpr int COM_TOKENSIZE = 1024;
// The last token; a longer token is cut to 1023 characters (and skipped whole).
extern char com_tokentext[COM_TOKENSIZE];

// Reads one token from text into com_tokentext: the position after it, or
// null when there is none (com_tokentext is then empty). Blanks and controls
// separate tokens, "//" comments run to the line's end, "..." is one token
// without its quotes, and each of ' ( ) : { } is a token of its own.
const char* COM_NextToken(const char* text);

// --- paths ----------------------------------------------------------------------

// "progs/player.mdl" gives "player"; no '.' or an empty name gives "?model?".
void COM_BaseName(const char* path, char* out, std::size_t size);
// Copies up to the first '.'.
void COM_DropExtension(const char* in, char* out, std::size_t size);
// Up to 7 characters after the first '.', or "" (static buffer).
const char* COM_Extension(const char* path);
// Appends extension unless a '.' follows the last '/'; cut to size.
void COM_AddExtension(char* path, std::size_t size, const char* extension);

// --- strings (a null text reads as "") -------------------------------------------

// Comparisons give 0 for equal and -1 for different, never an order.
int Str_Compare(const char* a, const char* b);
int Str_CompareN(const char* a, const char* b, int n);
int Str_CaseCompare(const char* a, const char* b);
int Str_CaseCompareN(const char* a, const char* b, int n);  // folds a..z only

// Copy and append, cut to size - 1 characters and always terminated; they
// return the resulting length.
std::size_t Str_Copy(char* dst, const char* src, std::size_t size);
std::size_t Str_Append(char* dst, const char* src, std::size_t size);
template <std::size_t N>
std::size_t Str_Copy(char (&dst)[N], const char* src) { return Str_Copy(dst, src, N); }
template <std::size_t N>
std::size_t Str_Append(char (&dst)[N], const char* src) { return Str_Append(dst, src, N); }
int Str_Length(const char* text);
// At most n characters; the terminator only when fewer than n were copied.
void Str_CopyN(char* dst, const char* src, int n);
// min(n, length) characters, the rest of the n bytes zero.
void Str_CopyPadded(char* dst, const char* src, int n);
// The last occurrence of c, or null.
const char* Str_FindLast(const char* text, int c);
// Null when sub does not occur; else one character past the start of its first
// occurrence; an empty sub gives text itself.
const char* Str_Find(const char* text, const char* sub);
bool Str_HasChar(const char* text, int c);
// Replaces every occurrence of old in text (size bytes of room); cut to size.
void Str_ReplaceAll(char* text, std::size_t size, const char* old, const char* replacement);

void Mem_Fill(void* dst, int value, std::size_t count);
void Mem_Copy(void* dst, const void* src, std::size_t count);
int Mem_Compare(const void* a, const void* b, std::size_t count);  // 0 or -1

// --- numbers --------------------------------------------------------------------

// Lenient: optional '-', then 0x hex digits, 'c (the character's code) or
// decimal digits, up to the first other character. Never fails: 0 or a
// partial value.
int Str_ToInt(const char* text);
// As Str_ToInt with decimal digits and '.' (the last '.' marks the point).
float Str_ToFloat(const char* text);
// The whole text as a decimal integer (or '$' and hex digits), else 0.
int Str_ToIntStrict(const char* text);
// The whole text as a decimal number, else 0.
float Str_ToFloatStrict(const char* text);
// The whole text as a number, correctly rounded: decimal digits with an
// optional '-', point and exponent, or "inf" and "nan". False (out unchanged)
// for any other text, a blank included, or a number out of the type's range.
bool Str_ParseReal(std::string_view text, float& out);
bool Str_ParseReal(std::string_view text, double& out);

// Real to integer: nearest with halves to even, toward zero, down, up. Values
// beyond the int range give its limit; NaN gives 0.
int Math_Round(double x);
int Math_Trunc(double x);
int Math_Floor(double x);
int Math_Ceil(double x);
float Math_Atan(float y);
float Math_Atan2(float y, float x);
float Math_Tan(float x);
float Math_Power(float base, float exponent);
// True when the exponent bits are all ones (NaN or infinity).
bool Float_IsNaN(std::uint32_t bits);

// The engine's pseudo-random generator: 0..0x7FFF, 38 first after start.
int Sys_Random();
void Sys_SetRandomSeed(std::int32_t seed);

// --- intrusive lists --------------------------------------------------------------

// Embedded in the listed record; an empty head links to itself.
struct TLink {
  TLink* prev;
  TLink* next;
};
void Link_Clear(TLink* l);
// Joins its neighbours.
void Link_Remove(TLink* l);
// l goes between before's previous and before.
void Link_InsertBefore(TLink* l, TLink* before);
