// Positions and diagnostics shared by every stage of the compiler.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace kovc {

struct SourcePos {
  int file = -1;  // index into the source table, -1 when unknown
  int line = 0;
  int col = 0;
};

// The first error ends the compilation.
struct CompileError : std::runtime_error {
  SourcePos pos;
  CompileError(SourcePos p, const std::string& message) : std::runtime_error(message), pos(p) {}
};

// Source files read so far, for positions in messages.
struct SourceFile {
  std::string path;     // as shown in messages
  std::string dir;      // folder of the file, for relative includes
  std::string key;      // canonical path: a file is read once
  std::string display;  // base name, stored in function records
  std::string text;
};

class Diagnostics {
 public:
  std::vector<SourceFile> files;
  int warnings = 0;

  std::string Where(SourcePos pos) const;
  void Warn(SourcePos pos, const std::string& message);
};

[[noreturn]] inline void Fail(SourcePos pos, const std::string& message) { throw CompileError(pos, message); }

}  // namespace kovc
