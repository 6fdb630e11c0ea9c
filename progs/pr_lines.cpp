// The line file: each statement's source line and each function's named
// locals, read beside the program so that run errors and traces point at the
// source. It comes from outside like the program: every count and offset is
// checked before anything is kept.
#include <cstring>

#include "common.h"
#include "progs.h"
#include "zone.h"

namespace {

// Keeps a table of source lines and named locals for the loaded program and answers lookups from
// it. The loader walks the image with a small cursor, compares it with pr_header and the caller's
// size and hash, tests each local, and only then copies the tables to the hunk and sets the three
// variables here. The program must therefore be loaded before its lines. Once PR_ForgetLines has
// run, a line lookup gives 0 and the span of names is empty.
int32_t* lines = nullptr;  // pr_header.numstatements entries
TLocalName* locals = nullptr;
int localcount = 0;

constexpr uint32_t kMaxLocals = 1u << 20;

struct TLineReader {
  std::span<const uint8_t> bytes;
  size_t at = 0;
  // The first test keeps the subtraction from wrapping. U32 checks nothing itself, so callers must
  // ask here before they read.
  bool Has(size_t count) const { return at <= bytes.size() && count <= bytes.size() - at; }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
    at += 4;
    return v;
  }
};

bool Fail(char* error, int size, const char* text) {
  Str_Copy(error, text, static_cast<size_t>(size));
  return false;
}

int Cells(int32_t type) { return type == ev_vector ? 3 : 1; }

}  // namespace

void PR_ForgetLines() {
  lines = nullptr;
  locals = nullptr;
  localcount = 0;
}

bool PR_LoadLinesImage(std::span<const uint8_t> image, uint32_t programsize, uint32_t programhash, char* error,
                       int errorsize) {
  PR_ForgetLines();
  TLineReader r{image};
  if (!r.Has(20) || std::memcmp(image.data(), PR_LINES_MAGIC, 4) != 0) return Fail(error, errorsize, "not a line file");
  r.at = 4;
  const uint32_t size = r.U32();
  const uint32_t hash = r.U32();
  if (size != programsize || hash != programhash)
    return Fail(error, errorsize, "it belongs to another build of the program");
  const uint32_t statements = r.U32();
  // The space asked for covers the line table and the four-byte local count behind it: 10
  // statements need 44 bytes.
  if (statements != static_cast<uint32_t>(pr_header.numstatements) || !r.Has(size_t{statements} * 4 + 4))
    return Fail(error, errorsize, "its statement count does not match the program");
  const size_t linesat = r.at;
  r.at += size_t{statements} * 4;
  const uint32_t count = r.U32();
  if (count > kMaxLocals || !r.Has(size_t{count} * 24 + 4)) return Fail(error, errorsize, "its locals are cut short");
  const size_t localsat = r.at;
  r.at += size_t{count} * 24;
  const uint32_t namebytes = r.U32();
  // The names must fill the rest of the image exactly and end in a zero byte, so that an offset
  // below namebytes starts a terminated string.
  if (!r.Has(namebytes) || r.at + namebytes != image.size() || (namebytes > 0 && image[image.size() - 1] != 0))
    return Fail(error, errorsize, "its names are cut short");
  const size_t namesat = r.at;

  // Checked first, kept after: a refused file leaves nothing behind.
  r.at = localsat;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t v[6];
    for (uint32_t& x : v) x = r.U32();
    // Unsigned compares make negative numbers large, so they fail too. The cell is tested alone
    // before its size is added, which keeps the sum from wrapping.
    const bool fits = v[0] < static_cast<uint32_t>(pr_header.numfunctions) && v[2] <= ev_pointer &&
                      v[1] < static_cast<uint32_t>(pr_header.numglobals) &&
                      v[1] + Cells(static_cast<int32_t>(v[2])) <= static_cast<uint32_t>(pr_header.numglobals) &&
                      v[3] <= v[4] && v[4] <= statements && v[5] < namebytes;
    if (!fits) return Fail(error, errorsize, "a local is out of range");
  }
  auto* keptlines = static_cast<int32_t*>(Hunk_Alloc(static_cast<int>(statements * 4 + 4), "proglines"));
  r.at = linesat;
  // Clearing the top bit keeps a stored line number from being negative.
  for (uint32_t i = 0; i < statements; ++i) keptlines[i] = static_cast<int32_t>(r.U32() & 0x7fffffff);
  char* names = static_cast<char*>(Hunk_Alloc(static_cast<int>(namebytes + 1), "proglocalnames"));
  std::memcpy(names, image.data() + namesat, namebytes);
  auto* kept = static_cast<TLocalName*>(Hunk_Alloc(static_cast<int>((count + 1) * sizeof(TLocalName)), "proglocals"));
  r.at = localsat;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t v[6];
    for (uint32_t& x : v) x = r.U32();
    kept[i] = TLocalName{static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
                         static_cast<int32_t>(v[3]), static_cast<int32_t>(v[4]), names + v[5]};
  }
  lines = keptlines;
  locals = kept;
  localcount = static_cast<int>(count);
  return true;
}

int PR_StatementLine(int statement) {
  // 0 is the answer when no line file is kept or the statement is out of range.
  if (!lines || statement < 0 || statement >= pr_header.numstatements) return 0;
  return lines[statement];
}

std::span<const TLocalName> PR_LocalNames() { return {locals, static_cast<size_t>(localcount)}; }

const char* PR_LocalName(const TFunction* function, int cell, int statement) {
  const char* found = nullptr;
  // A vector covers three cells, so one at cell 40 also answers for 41 and 42. The first match
  // wins.
  PR_ForEachLocal(function, statement, [&](const TLocalName& l) {
    if (!found && cell >= l.cell && cell < l.cell + Cells(l.type)) found = l.name;
  });
  return found;
}
