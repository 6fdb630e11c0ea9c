// Loading the program file. The file is outside input: every offset, count,
// cell, string and jump is checked here once, so that the interpreter's
// dispatch loop can use operands without checks.
#include <cstdarg>
#include <cstring>

#include "console.h"
#include "crc.h"
#include "files.h"
#include "progs.h"
#include "pr_local.h"
#include "sys.h"
#include "zone.h"

// Turns the bytes of a program file into the global tables declared here, which the interpreter
// and the text code read. PR_LoadProgs fetches the file and hands it to PR_LoadProgsImage, which
// clears the old state, checks the header, copies each table to the hunk in host form, and then
// checks the records against each other. The checks report through TLoadError and stop at the
// first failure. Statements are decoded and the interpreter is reset only after they have all
// passed. The line file comes last, because it is matched against the finished header.
TProgHeader pr_header;
TStatement* pr_statements = nullptr;
TFunction* pr_functions = nullptr;
TDef* pr_globaldefs = nullptr;
TDef* pr_fielddefs = nullptr;
const char* pr_strings = nullptr;
TCell* pr_globals = nullptr;
int pr_edict_size = 0;
uint16_t pr_crc = 0;

namespace {

// Little-endian reads at checked positions of the image.
struct TReader {
  // Neither read tests its position, so CheckHeader must have accepted a table before its records
  // are read.
  std::span<const uint8_t> bytes;
  uint16_t U16(size_t at) const { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); }
  int32_t I32(size_t at) const {
    return static_cast<int32_t>(static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
                                static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24);
  }
};

struct TLoadError {
  char* text;
  int size;
  // Returns false in each case, so a check can report and leave in one return statement. The text
  // is cut to the caller's buffer size.
  bool Fail(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, fmt);
    Str_FormatV(text, static_cast<size_t>(size), fmt, args);
    va_end(args);
    return false;
  }
};

// A table lies inside the file.
bool TableFits(const TProgHeader& h, int32_t offset, int32_t count, int recordsize, size_t filesize) {
  if (offset < 0 || count < 0) return false;
  // The sum is made in 64 bits, so a large count times the record size cannot wrap round and seem
  // to fit.
  return static_cast<uint64_t>(offset) + static_cast<uint64_t>(count) * recordsize <= filesize;
}

// Only the start of the string is tested. Its end is covered by the loader, which demands a zero
// as the last byte of the string area.
bool StringOk(const TProgHeader& h, int32_t offset) { return offset >= 0 && offset < h.numstrings; }

bool CheckHeader(const TProgHeader& h, size_t filesize, TLoadError& err) {
  struct {
    const char* name;
    int32_t offset, count;
    int size;
  } tables[] = {
      {"statement", h.ofs_statements, h.numstatements, PROG_STATEMENT_SIZE},
      {"global definition", h.ofs_globaldefs, h.numglobaldefs, PROG_DEF_SIZE},
      {"field definition", h.ofs_fielddefs, h.numfielddefs, PROG_DEF_SIZE},
      {"function", h.ofs_functions, h.numfunctions, PROG_FUNCTION_SIZE},
      {"string", h.ofs_strings, h.numstrings, 1},
      {"global", h.ofs_globals, h.numglobals, 4},
  };
  for (const auto& t : tables)
    if (!TableFits(h, t.offset, t.count, t.size, filesize))
      return err.Fail("progs.dat: the %s table (offset %d and count %d) lies outside the file", t.name, t.offset, t.count);
  if (h.numglobals < PR_SYSTEM_GLOBALS || h.numglobals > PR_MAX_CELLS)
    return err.Fail("progs.dat: %d global cells (must be %d to %d)", h.numglobals, PR_SYSTEM_GLOBALS, PR_MAX_CELLS);
  if (h.entityfields < PR_SYSTEM_FIELDS || h.entityfields > PR_MAX_ENTITY_FIELDS)
    return err.Fail("progs.dat: %d entity fields (must be %d to %d)", h.entityfields, PR_SYSTEM_FIELDS,
                    PR_MAX_ENTITY_FIELDS);
  // Later code reads the last statement and the last string byte at count - 1, so empty tables
  // must be refused here.
  if (h.numstatements < 1) return err.Fail("progs.dat: no statements");
  if (h.numfunctions < 1) return err.Fail("progs.dat: no functions");
  if (h.numstrings < 1) return err.Fail("progs.dat: no string area");
  return true;
}

// Reads the statements through the global pr_statements, so the loader has to set that pointer
// before the call.
bool CheckStatements(const TProgHeader& h, TLoadError& err) {
  for (int i = 0; i < h.numstatements; ++i) {
    const TStatement& s = pr_statements[i];
    // The opcode is tested before it indexes pr_opcodes on the next line.
    if (s.op > PR_MAX_OPCODE) return err.Fail("progs.dat: statement %d has the bad opcode %d", i, s.op);
    const TOpcodeInfo& info = pr_opcodes[s.op];
    const uint16_t ops[3] = {s.a, s.b, s.c};
    const TOperand uses[3] = {info.a, info.b, info.c};
    for (int k = 0; k < 3; ++k) {
      if (uses[k] == TOperand::Jump) {
        // Jumps are relative to the statement's own index: an offset of -3 in statement 10 leads
        // to statement 7.
        int target = i + PR_JumpOffset(ops[k]);
        if (target < 0 || target >= h.numstatements)
          return err.Fail("progs.dat: statement %d (%s) jumps to %d outside the statements", i, info.name, target);
      } else if (uses[k] != TOperand::None && ops[k] + PR_OperandCells(uses[k]) > h.numglobals) {
        return err.Fail("progs.dat: statement %d (%s) uses cell %d outside the globals", i, info.name, ops[k]);
      }
    }
  }
  // Execution must not run off the end of the table.
  int last = pr_statements[h.numstatements - 1].op;
  // A goto is accepted as the last statement because its target was already found to lie inside
  // the table.
  if (last != OP_DONE && last != OP_RETURN && last != OP_GOTO)
    return err.Fail("progs.dat: the last statement does not end a function");
  return true;
}

bool CheckFunctions(const TProgHeader& h, TLoadError& err) {
  for (int i = 0; i < h.numfunctions; ++i) {
    const TFunction& f = pr_functions[i];
    if (!StringOk(h, f.name) || !StringOk(h, f.file))
      return err.Fail("progs.dat: function %d has a name outside the strings", i);
    const char* name = pr_strings + f.name;
    // A negative first statement names a builtin by its negated number, so -5 means builtin 5.
    if (f.first_statement < 0) {
      if (f.first_statement <= -PR_MAX_BUILTINS)
        return err.Fail("progs.dat: function %s uses builtin %lld (the last is %d)", name,
                        -static_cast<long long>(f.first_statement), PR_MAX_BUILTINS - 1);
    } else if (f.first_statement >= h.numstatements) {
      return err.Fail("progs.dat: function %s starts at statement %d outside the statements", name, f.first_statement);
    }
    if (f.numparms < 0 || f.numparms > PR_MAX_PARMS)
      return err.Fail("progs.dat: function %s has %d parameters (at most %d)", name, f.numparms, PR_MAX_PARMS);
    int64_t parmcells = 0;
    for (int p = 0; p < f.numparms; ++p) {
      // A parameter is either a single cell or a three-cell vector; no other size is accepted.
      if (f.parm_size[p] != 1 && f.parm_size[p] != 3)
        return err.Fail("progs.dat: function %s has a parameter of %d cells", name, f.parm_size[p]);
      parmcells += f.parm_size[p];
    }
    if (f.first_statement < 0) continue;  // builtins use neither
    // The frame is the larger of the declared locals and the parameter cells. With 2 locals and
    // parameters of 3 and 1 cells it is 4. Its 64-bit type also keeps the sum below from
    // overflowing.
    int64_t frame = std::max<int64_t>(f.locals, parmcells);
    if (f.parm_start < 0 || f.locals < 0 || f.parm_start + frame > h.numglobals)
      return err.Fail("progs.dat: function %s keeps its locals outside the globals", name);
  }
  return true;
}

bool CheckDefs(const TProgHeader& h, const TDef* defs, int count, bool fields, TLoadError& err) {
  const char* table = fields ? "field" : "global";
  // Field cells are counted within an edict and global cells within the globals, so the two tables
  // have different limits.
  int limit = fields ? h.entityfields : h.numglobals;
  for (int i = 0; i < count; ++i) {
    const TDef& d = defs[i];
    // The save flag is looked for before the mask removes it; it is allowed on globals only.
    if (fields && (d.type & DEF_SAVEGLOBAL)) return err.Fail("PR_LoadProgs: pr_fielddefs[i].type & DEF_SAVEGLOBAL");
    int type = d.type & DEF_TYPEMASK;
    // The type must be known to be in range before it indexes pr_typesize below.
    if (type >= PR_TYPE_COUNT) return err.Fail("progs.dat: %s definition %d has the bad type %d", table, i, type);
    if (!StringOk(h, d.name)) return err.Fail("progs.dat: %s definition %d has a name outside the strings", table, i);
    if (d.cell + pr_typesize[type] > limit)
      return err.Fail("progs.dat: %s definition %s uses cell %d outside the %ss", table, pr_strings + d.name, d.cell,
                      table);
  }
  return true;
}

template <typename T>
T* HunkArray(int count, const char* name) {
  // An empty table still gets room for one record, so the allocator is not asked for zero bytes.
  return static_cast<T*>(Hunk_Alloc(std::max(count, 1) * static_cast<int>(sizeof(T)), name));
}

void DecodeDefs(const TReader& r, int32_t offset, int count, TDef* out) {
  for (int i = 0; i < count; ++i) {
    size_t at = static_cast<size_t>(offset) + static_cast<size_t>(i) * PROG_DEF_SIZE;
    out[i] = TDef{r.U16(at), r.U16(at + 2), r.I32(at + 4)};
  }
}

}  // namespace

bool PR_LoadProgsImage(std::span<const uint8_t> image, char* error, int errorsize) {
  TLoadError err{error, errorsize};
  error[0] = 0;
  // The old program is withdrawn before anything is read, so a refused image leaves no statements,
  // functions or globals to run, and a header of zero counts.
  pr_statements = nullptr;
  pr_functions = nullptr;
  pr_globals = nullptr;
  PR_ClearFieldCache();
  PR_ResetEngineStrings();
  PR_ForgetLines();
  pr_header = TProgHeader{};

  if (image.size() < static_cast<size_t>(PROG_HEADER_SIZE))
    return err.Fail("progs.dat: %d bytes are too short for a program", static_cast<int>(image.size()));
  TReader r{image};
  int32_t words[PROG_HEADER_SIZE / 4];
  for (int i = 0; i < PROG_HEADER_SIZE / 4; ++i) words[i] = r.I32(static_cast<size_t>(i) * 4);
  TProgHeader h;
  // The words were already converted from little-endian, so this copy gives the right values on
  // either byte order.
  std::memcpy(&h, words, sizeof h);  // fifteen int32 in file order
  if (h.version != PROG_VERSION)
    return err.Fail("progs.dat has wrong version number (%d should be %d)", h.version, PROG_VERSION);
  if (h.crc != PROG_HEADERCRC) return err.Fail("progs.dat system vars have been modified, progdefs.h is out of date");
  if (!CheckHeader(h, image.size(), err)) return false;

  // The string area first: the other checks name things by their strings.
  char* strings = HunkArray<char>(h.numstrings, "progstrings");
  std::memcpy(strings, image.data() + h.ofs_strings, static_cast<size_t>(h.numstrings));
  // With a zero in the last byte, a string that starts anywhere in the area ends inside it.
  if (strings[h.numstrings - 1] != 0) return err.Fail("progs.dat: the string area is not terminated");
  pr_strings = strings;

  TStatement* statements = HunkArray<TStatement>(h.numstatements, "progcode");
  for (int i = 0; i < h.numstatements; ++i) {
    size_t at = static_cast<size_t>(h.ofs_statements) + static_cast<size_t>(i) * PROG_STATEMENT_SIZE;
    statements[i] = TStatement{r.U16(at), r.U16(at + 2), r.U16(at + 4), r.U16(at + 6)};
  }
  TFunction* functions = HunkArray<TFunction>(h.numfunctions, "progfuncs");
  for (int i = 0; i < h.numfunctions; ++i) {
    size_t at = static_cast<size_t>(h.ofs_functions) + static_cast<size_t>(i) * PROG_FUNCTION_SIZE;
    TFunction& f = functions[i];
    f.first_statement = r.I32(at);
    f.parm_start = r.I32(at + 4);
    f.locals = r.I32(at + 8);
    f.profile = r.I32(at + 12);
    f.name = r.I32(at + 16);
    f.file = r.I32(at + 20);
    f.numparms = r.I32(at + 24);
    // Parameter sizes are single bytes, so they need no byte-order conversion.
    std::memcpy(f.parm_size, image.data() + at + 28, PR_MAX_PARMS);
  }
  TDef* globaldefs = HunkArray<TDef>(h.numglobaldefs, "progdefs");
  DecodeDefs(r, h.ofs_globaldefs, h.numglobaldefs, globaldefs);
  TDef* fielddefs = HunkArray<TDef>(h.numfielddefs, "progfields");
  DecodeDefs(r, h.ofs_fielddefs, h.numfielddefs, fielddefs);
  TCell* globals = HunkArray<TCell>(h.numglobals, "progglobals");
  for (int i = 0; i < h.numglobals; ++i)
    globals[i].i = r.I32(static_cast<size_t>(h.ofs_globals) + static_cast<size_t>(i) * 4);

  // The tables are set before they are checked because the checks and their messages read them
  // through the globals. If one fails, the counts and pointers are taken back below.
  pr_header = h;
  pr_statements = statements;
  pr_functions = functions;
  pr_globaldefs = globaldefs;
  pr_fielddefs = fielddefs;
  if (!CheckStatements(h, err) || !CheckFunctions(h, err) || !CheckDefs(h, globaldefs, h.numglobaldefs, false, err) ||
      !CheckDefs(h, fielddefs, h.numfielddefs, true, err)) {
    pr_statements = nullptr;
    pr_functions = nullptr;
    pr_header = TProgHeader{};
    return false;
  }
  // Set only after the checks, so pr_globals stays null for a refused program.
  pr_globals = globals;
  // Rounded up to a multiple of 8, so that edicts laid end to end keep 8-byte alignment: a sum of
  // 420 becomes 424.
  pr_edict_size = static_cast<int>((sizeof(edict) + 4 * static_cast<size_t>(h.entityfields) + 7) & ~size_t{7});
  pr_crc = CRC_Block(image.data(), image.size());
  // Comes after the checks because decoding relies on valid opcodes and operands.
  PR_DecodeStatements();
  PR_ResetInterpreter();
  return true;
}

void PR_LoadProgs() {
  int mark = Hunk_GetHighMark();
  uint8_t* data = FS_LoadToTemp("progs.dat");
  if (!data) Sys_Fatal("PR_LoadProgs: couldn't load progs.dat");
  // Kept in a local because loading the line file below sets fs_filesize anew, while the program's
  // own size is still needed for the match.
  int size = fs_filesize;
  Con_DevPrint("Programs occupy %dK.\n", size / 1024);
  char error[512];
  bool ok = PR_LoadProgsImage(std::span<const uint8_t>(data, static_cast<size_t>(size)), error, sizeof error);
  // The hash needs the raw file bytes, so it is taken before the temporary memory is given back.
  const uint32_t hash = PR_ProgramHash(data, static_cast<size_t>(size));
  Hunk_FreeToHighMark(mark);
  // The message lies in a local array and so outlives the release above.
  if (!ok) Sys_Fatal("%s", error);

  // The line file is a help, never a need: one that does not fit is ignored.
  uint8_t* lines = FS_LoadToTemp("progs.lno");
  // The size and hash tie the line file to this very program; a mismatch only costs the line
  // numbers and local names.
  if (lines && !PR_LoadLinesImage(std::span<const uint8_t>(lines, static_cast<size_t>(fs_filesize)),
                                  static_cast<uint32_t>(size), hash, error, sizeof error))
    Con_Write("progs.lno is ignored: %s\n", error);
  Hunk_FreeToHighMark(mark);
}
