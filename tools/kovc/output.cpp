// The program file, little-endian, and the readable listing.
#include <cstring>
#include <sstream>

#include "program.h"

namespace kovc {

namespace {

// Collects a file image in memory. Values go out low byte first whatever the host's byte order,
// and since bytes start at the file's beginning, At() taken before a section is that section's
// file offset.
struct Writer {
  std::vector<uint8_t> bytes;
  // Keeps the low 16 bits only: 0x1234 becomes the bytes 34 12.
  void U16(uint32_t v) {
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  int32_t At() const { return static_cast<int32_t>(bytes.size()); }
  // Pads with up to three zero bytes; 10 bytes grow to 12, and 12 stay 12.
  void Align4() {
    while (bytes.size() % 4) bytes.push_back(0);
  }
};

// The save flag shares the 16-bit type value with the type code. Field definitions skip this and
// store the plain code.
uint16_t DefType(const NamedDef& d) {
  return static_cast<uint16_t>(d.type.base | (d.save ? DEF_SAVEGLOBAL : 0));
}

}  // namespace

std::vector<uint8_t> Program::Write() const {
  std::vector<NamedDef> defs;
  // Entry 0 is an unnamed placeholder, so the real definitions start at index 1.
  defs.push_back(NamedDef{Type{}, 0, "", false});
  defs.insert(defs.end(), globalDefs_.begin(), globalDefs_.end());
  defs.insert(defs.end(), tailDefs_.begin(), tailDefs_.end());
  // Names of definitions go into the string area before it is written.
  Program& self = const_cast<Program&>(*this);
  // These run parallel to defs and fieldDefs_. They are filled before strings_ is measured and
  // copied, since String may still add text to it.
  std::vector<int32_t> defNames, fieldNames;
  for (const NamedDef& d : defs) defNames.push_back(self.String(d.name));
  for (const NamedDef& d : fieldDefs_) fieldNames.push_back(self.String(d.name));

  TProgHeader h{};
  Writer w;
  // Room for the header is reserved first, so the offsets below already count it. Its contents are
  // known only once the sections are laid out, and are copied in at the end.
  w.bytes.resize(PROG_HEADER_SIZE);
  h.version = PROG_VERSION;
  h.crc = PROG_HEADERCRC;

  h.ofs_statements = w.At();
  h.numstatements = static_cast<int32_t>(statements_.size());
  for (const TStatement& s : statements_) {
    w.U16(s.op);
    w.U16(s.a);
    w.U16(s.b);
    w.U16(s.c);
  }
  h.ofs_globaldefs = w.At();
  h.numglobaldefs = static_cast<int32_t>(defs.size());
  for (size_t i = 0; i < defs.size(); ++i) {
    w.U16(DefType(defs[i]));
    w.U16(static_cast<uint32_t>(defs[i].cell));
    w.I32(defNames[i]);
  }
  h.ofs_fielddefs = w.At();
  h.numfielddefs = static_cast<int32_t>(fieldDefs_.size());
  for (size_t i = 0; i < fieldDefs_.size(); ++i) {
    w.U16(fieldDefs_[i].type.base);
    w.U16(static_cast<uint32_t>(fieldDefs_[i].cell));
    w.I32(fieldNames[i]);
  }
  h.ofs_functions = w.At();
  h.numfunctions = static_cast<int32_t>(functions_.size());
  for (const TFunction& f : functions_) {
    w.I32(f.first_statement);
    w.I32(f.parm_start);
    w.I32(f.locals);
    w.I32(0);
    w.I32(f.name);
    w.I32(f.file);
    w.I32(f.numparms);
    for (uint8_t s : f.parm_size) w.bytes.push_back(s);
  }
  h.ofs_strings = w.At();
  // This is the size of the string area in bytes, not a number of strings. The padding added next
  // is not counted.
  h.numstrings = static_cast<int32_t>(strings_.size());
  w.bytes.insert(w.bytes.end(), strings_.begin(), strings_.end());
  w.Align4();
  h.ofs_globals = w.At();
  h.numglobals = static_cast<int32_t>(globals_.size());
  // Cells are written as raw 32-bit patterns, whatever type they hold.
  for (uint32_t g : globals_) w.U32(g);
  h.entityfields = fieldCount_;

  // The header goes through a Writer too, so it gets the same byte order. The order of this list
  // is the file layout, and its 15 values give 60 bytes, which must cover the PROG_HEADER_SIZE
  // bytes copied below.
  Writer head;
  for (int32_t v : {h.version, h.crc, h.ofs_statements, h.numstatements, h.ofs_globaldefs, h.numglobaldefs,
                    h.ofs_fielddefs, h.numfielddefs, h.ofs_functions, h.numfunctions, h.ofs_strings, h.numstrings,
                    h.ofs_globals, h.numglobals, h.entityfields})
    head.I32(v);
  std::memcpy(w.bytes.data(), head.bytes.data(), PROG_HEADER_SIZE);
  return w.bytes;
}

// The size and hash tie the line file to one exact program, so programBytes must be the very bytes
// that are stored as the program file.
std::vector<uint8_t> Program::WriteLines(const std::vector<uint8_t>& programBytes) const {
  Writer w;
  for (char c : PR_LINES_MAGIC) w.bytes.push_back(static_cast<uint8_t>(c));
  w.U32(static_cast<uint32_t>(programBytes.size()));
  w.U32(PR_ProgramHash(programBytes.data(), programBytes.size()));
  w.U32(static_cast<uint32_t>(statements_.size()));
  // One entry per statement keeps the table indexable by statement number; a statement with no
  // recorded line gets 0.
  for (size_t i = 0; i < statements_.size(); ++i) w.U32(i < lines_.size() ? static_cast<uint32_t>(lines_[i]) : 0);
  std::string names;
  w.U32(static_cast<uint32_t>(debugLocals_.size()));
  for (const auto& [function, d] : debugLocals_) {
    // The last value is the name's offset in the block written after the table, taken before the
    // name is added. Locals "a" and "bc" get offsets 0 and 2, and the block is 5 bytes with the
    // closing zeros.
    for (int v : {function, d.cell, static_cast<int>(d.type.base), d.begin, d.end, static_cast<int>(names.size())})
      w.U32(static_cast<uint32_t>(v));
    names += d.name;
    names += '\0';
  }
  w.U32(static_cast<uint32_t>(names.size()));
  w.bytes.insert(w.bytes.end(), names.begin(), names.end());
  return w.bytes;
}

std::string Program::Listing() const {
  // Name of each cell: the first definition that covers it.
  std::vector<const NamedDef*> byCell(globals_.size(), nullptr);
  // Only the definition's first cell is noted, and an earlier note is kept, so names in
  // globalDefs_ win over those in tailDefs_.
  auto note = [&](const NamedDef& d) {
    if (d.cell >= 0 && d.cell < static_cast<int>(byCell.size()) && !byCell[d.cell]) byCell[d.cell] = &d;
  };
  for (const NamedDef& d : globalDefs_) note(d);
  for (const NamedDef& d : tailDefs_) note(d);

  // Reserved cells are tested before names. Arguments take three cells apiece, so OFS_PARM0 + 4
  // prints as arg2 (4 / 3 + 1).
  auto cellText = [&](int cell) {
    std::ostringstream o;
    o << cell;
    if (cell >= OFS_RETURN && cell < OFS_RETURN + 3) o << "(return)";
    else if (cell >= OFS_PARM0 && cell < PR_RESERVED_CELLS) o << "(arg" << (cell - OFS_PARM0) / 3 + 1 << ")";
    else if (cell < static_cast<int>(byCell.size()) && byCell[cell]) {
      const NamedDef& d = *byCell[cell];
      if (d.name == "IMMEDIATE") {
        uint32_t bits = globals_[cell];
        float f;
        std::memcpy(&f, &bits, 4);
        if (d.type.base == ev_string) {
          o << "(\"";
          // A string constant's cell holds an offset into strings_, where the text ends at a zero
          // byte. Newlines and tabs are escaped to keep the statement on one line.
          for (const char* c = strings_.c_str() + bits; *c; ++c) {
            if (*c == '\n') o << "\\n";
            else if (*c == '\t') o << "\\t";
            else if (*c == '"' || *c == '\\') o << '\\' << *c;
            else o << *c;
          }
          o << "\")";
        }
        else if (d.type.base == ev_float) o << "(=" << f << ")";
        else if (d.type.base == ev_vector) {
          float v[3];
          // A vector's components lie in three consecutive cells.
          std::memcpy(v, &globals_[cell], 12);
          o << "(='" << v[0] << " " << v[1] << " " << v[2] << "')";
        } else o << "(=" << bits << ")";
      } else {
        o << "(" << d.name << ")";
      }
    }
    return o.str();
  };

  std::ostringstream out;
  // Function 0 is left out. A negative first_statement marks a builtin: -7 prints as "builtin #7".
  for (size_t fi = 1; fi < functions_.size(); ++fi) {
    const TFunction& f = functions_[fi];
    const char* name = strings_.c_str() + f.name;
    const char* file = strings_.c_str() + f.file;
    if (f.first_statement < 0) {
      out << "builtin #" << -f.first_statement << " " << name << "\n\n";
      continue;
    }
    out << "function " << name << " (" << file << "): " << f.numparms << " parameter" << (f.numparms == 1 ? "" : "s")
        << ", frame of " << f.locals << " cells at " << f.parm_start << "\n";
    // A function entry carries no statement count, so OP_DONE ends its listing, or else the end of
    // all statements does.
    for (size_t si = f.first_statement; si < statements_.size(); ++si) {
      const TStatement& s = statements_[si];
      const TOpcodeInfo& info = pr_opcodes[s.op];
      char head[80];
      const int line = si < lines_.size() ? lines_[si] : 0;
      if (line > 0) snprintf(head, sizeof head, "%6zu %5d  %-10s ", si, line, info.name);
      else snprintf(head, sizeof head, "%6zu        %-10s ", si, info.name);
      out << head;
      bool first = true;
      const uint16_t ops[3] = {s.a, s.b, s.c};
      const TOperand uses[3] = {info.a, info.b, info.c};
      for (int k = 0; k < 3; ++k) {
        if (uses[k] == TOperand::None) continue;
        out << (first ? "" : ", ");
        first = false;
        if (uses[k] == TOperand::Jump) {
          // Jump operands are relative to their own statement: offset -5 in statement 40 prints as
          // "to 35 (-5)".
          int off = PR_JumpOffset(ops[k]);
          out << "to " << static_cast<long>(si) + off << " (" << (off >= 0 ? "+" : "") << off << ")";
        } else {
          out << cellText(ops[k]);
        }
      }
      out << "\n";
      if (s.op == OP_DONE) break;
    }
    out << "\n";
  }
  return out.str();
}

}  // namespace kovc
