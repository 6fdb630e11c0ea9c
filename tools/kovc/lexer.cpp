/*
 * Turns a set of source files into one continuous token stream, and formats the positions and
 * warnings that go with it. Queued files are opened one at a time onto a stack of cursors. Lexing
 * reads from the top cursor, so an include directive pushes the included file, whose tokens come
 * out before the rest of the including file. Tokens are produced on demand through a lookahead
 * queue. File texts and cursors live in growing containers, so references to them must not be used
 * after a file has been opened. Errors are thrown as CompileError and end the run.
 */
#include "lexer.h"

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kovc {

namespace fs = std::filesystem;

std::string Diagnostics::Where(SourcePos pos) const {
  // Covers both the default index of -1 and an index beyond the table, so a message without a
  // known place still gets a prefix.
  if (pos.file < 0 || pos.file >= static_cast<int>(files.size())) return "kovc";
  return files[pos.file].path + ":" + std::to_string(pos.line) + ":" + std::to_string(pos.col);
}

void Diagnostics::Warn(SourcePos pos, const std::string& message) {
  ++warnings;
  fprintf(stderr, "%s: warning: %s\n", Where(pos).c_str(), message.c_str());
}

namespace {

bool ReadWhole(const std::string& path, std::string& out) {
  std::error_code ec;
  // The error_code overload reports a bad path as false instead of throwing, and folders are
  // turned down before the stream is opened.
  if (!fs::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  out = text.str();
  return true;
}

// The cast matters: the cctype functions are undefined for negative values, which a plain char can
// hold for bytes above 127.
bool IsNameStart(char ch) { return std::isalpha(static_cast<unsigned char>(ch)) || ch == '_'; }
bool IsNameChar(char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; }
bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }
// Also false for infinity, which is how literals that overflow a double get rejected.
bool FitsFloat(double v) { return std::fabs(v) <= static_cast<double>(FLT_MAX); }

// Longest punctuation first.
const char* const kPunct[] = {"...", "==", "!=", "<=", ">=", "&&", "||", "+=", "-=", "*=", "/=",
                              "{",   "}",  "(",  ")",  "[",  "]",  ";",  ",",  ".",  "=",  "<",
                              ">",   "+",  "-",  "*",  "/",  "!",  "&",  "|",  "#"};

}  // namespace

SourcePos TokenStream::Pos(const Cursor& c) const {
  // Columns count bytes from 1, with a tab as one column: offset 14 on a line starting at offset
  // 10 gives column 5.
  return SourcePos{c.file, c.line, static_cast<int>(c.at - c.lineStart) + 1};
}

// Opens a file unless it was read before; false when it cannot be read.
bool TokenStream::OpenFile(const std::string& path, SourcePos from) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(fs::absolute(path, ec), ec);
  // Different spellings of one path share a key, so a repeated include returns true without
  // pushing a cursor and adds no tokens. If the path can't be resolved, its raw spelling serves as
  // the key.
  std::string key = ec ? path : canonical.string();
  for (const SourceFile& f : diag_.files)
    if (f.key == key) return true;
  SourceFile file;
  if (!ReadWhole(path, file.text)) return false;
  file.path = path;
  file.key = key;
  file.dir = fs::path(path).parent_path().string();
  file.display = fs::path(path).filename().string();
  diag_.files.push_back(std::move(file));
  // The cursor refers to its file by index, not by pointer, so it stays valid when the file table
  // grows.
  stack_.push_back(Cursor{static_cast<int>(diag_.files.size()) - 1});
  return true;
}

void TokenStream::AddFile(const std::string& path) { pending_.push_back(path); }

const Token& TokenStream::Peek(int ahead) {
  while (static_cast<int>(ahead_.size()) <= ahead) ahead_.push_back(Lex());
  return ahead_[ahead];
}

Token TokenStream::Next() {
  // Makes sure the queue holds a token. At the end of input Lex keeps returning End tokens, so
  // calling this again is harmless.
  Peek(0);
  Token t = std::move(ahead_.front());
  ahead_.pop_front();
  // Tracks the end of the last token consumed, which peeking further ahead leaves unchanged.
  lastEnd_ = t.end;
  return t;
}

void TokenStream::SkipSpace(Cursor& c) {
  const std::string& s = diag_.files[c.file].text;
  while (c.at < s.size()) {
    char ch = s[c.at];
    if (ch == '\n') {
      ++c.at;
      ++c.line;
      c.lineStart = c.at;
    } else if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\f' || ch == '\v') {
      ++c.at;
    } else if (ch == '/' && c.at + 1 < s.size() && s[c.at + 1] == '/') {
      while (c.at < s.size() && s[c.at] != '\n') ++c.at;
    } else if (ch == '/' && c.at + 1 < s.size() && s[c.at + 1] == '*') {
      // Kept so that an unterminated comment is reported where it opens rather than at the end of
      // the file.
      SourcePos start = Pos(c);
      c.at += 2;
      for (;;) {
        if (c.at >= s.size()) Fail(start, "unterminated comment");
        if (s[c.at] == '*' && c.at + 1 < s.size() && s[c.at + 1] == '/') {
          c.at += 2;
          break;
        }
        if (s[c.at] == '\n') {
          ++c.line;
          // The newline itself has not been stepped over yet, hence the + 1.
          c.lineStart = c.at + 1;
        }
        ++c.at;
      }
    } else {
      break;
    }
  }
}

Token TokenStream::Lex() {
  for (;;) {
    if (stack_.empty()) {
      if (pending_.empty()) {
        Token end;
        end.kind = Tok::End;
        end.pos = end_;
        end.end = end_;
        return end;
      }
      std::string path = pending_.front();
      pending_.erase(pending_.begin());
      // If this file was already read through an include, nothing is pushed and the loop moves on
      // to the next pending file.
      if (!OpenFile(path, SourcePos{})) Fail(SourcePos{}, "cannot read source file '" + path + "'");
      continue;
    }
    Cursor& c = stack_.back();
    SkipSpace(c);
    const std::string& s = diag_.files[c.file].text;
    if (c.at >= s.size()) {
      // Overwritten as each file finishes, so the End token gets the position where the last one
      // ended.
      end_ = Pos(c);
      stack_.pop_back();
      continue;
    }
    // A '#' first on its line starts a directive.
    bool lineStart = true;
    for (size_t i = c.lineStart; i < c.at; ++i)
      if (s[i] != ' ' && s[i] != '\t') lineStart = false;
    if (s[c.at] == '#' && lineStart) {
      size_t j = c.at + 1;
      while (j < s.size() && (s[j] == ' ' || s[j] == '\t')) ++j;
      // The check after the word keeps "#included" from matching. A '#' that starts no include
      // falls through to LexOne and becomes ordinary punctuation.
      if (s.compare(j, 7, "include") == 0 && (j + 7 >= s.size() || !IsNameChar(s[j + 7]))) {
        SourcePos at = Pos(c);
        // Moves past the keyword first, so that Include starts at the file name and this cursor
        // later resumes after the directive.
        c.at = j + 7;
        Include(c, at);
        continue;
      }
    }
    Token t = LexOne(c);
    t.end = Pos(c);
    return t;
  }
}

void TokenStream::Include(Cursor& c, SourcePos at) {
  const std::string& s = diag_.files[c.file].text;
  while (c.at < s.size() && (s[c.at] == ' ' || s[c.at] == '\t')) ++c.at;
  if (c.at >= s.size() || (s[c.at] != '"' && s[c.at] != '<')) Fail(at, "#include expects \"file\" or <file>");
  char close = s[c.at] == '"' ? '"' : '>';
  bool system = close == '>';
  size_t start = ++c.at;
  while (c.at < s.size() && s[c.at] != close && s[c.at] != '\n') ++c.at;
  if (c.at >= s.size() || s[c.at] != close) Fail(at, "unterminated #include file name");
  // Copied out of the text, because opening a file can move the table that s refers to.
  std::string name = s.substr(start, c.at - start);
  ++c.at;
  // The rest of the line must be empty (a comment may follow).
  while (c.at < s.size() && (s[c.at] == ' ' || s[c.at] == '\t' || s[c.at] == '\r')) ++c.at;
  if (c.at < s.size() && s[c.at] != '\n' && !(s[c.at] == '/' && c.at + 1 < s.size() && (s[c.at + 1] == '/' || s[c.at + 1] == '*')))
    Fail(Pos(c), "unexpected text after #include");
  if (name.empty()) Fail(at, "empty #include file name");

  // Candidates are tried in order and the first one that opens wins. Quoted names look in the
  // including file's folder, then the user paths; angle-bracket names look in the system paths,
  // then the user paths.
  std::vector<std::string> candidates;
  if (fs::path(name).is_absolute()) {
    candidates.push_back(name);
  } else {
    if (!system) {
      const std::string& dir = diag_.files[c.file].dir;
      candidates.push_back(dir.empty() ? name : (fs::path(dir) / name).string());
    } else {
      for (const std::string& d : paths_.system) candidates.push_back((fs::path(d) / name).string());
    }
    for (const std::string& d : paths_.user) candidates.push_back((fs::path(d) / name).string());
  }
  for (const std::string& path : candidates)
    if (OpenFile(path, at)) return;  // OpenFile may reallocate stack_: c is dead now
  Fail(at, "cannot find include file '" + name + "'");
}

// Expects the cursor on a character that is neither blank nor past the end, which Lex ensures
// through SkipSpace and its end check. Signs are not part of a number here: "-5" gives '-' and
// then 5.
Token TokenStream::LexOne(Cursor& c) {
  const std::string& s = diag_.files[c.file].text;
  Token t;
  t.pos = Pos(c);
  char ch = s[c.at];
  if (IsNameStart(ch)) {
    size_t start = c.at;
    while (c.at < s.size() && IsNameChar(s[c.at])) ++c.at;
    t.kind = Tok::Name;
    t.text = s.substr(start, c.at - start);
    return t;
  }
  if (IsDigit(ch) || (ch == '.' && c.at + 1 < s.size() && IsDigit(s[c.at + 1]))) {
    t.kind = Tok::Number;
    size_t start = c.at;
    if (ch == '0' && c.at + 1 < s.size() && (s[c.at + 1] == 'x' || s[c.at + 1] == 'X')) {
      c.at += 2;
      size_t digits = c.at;
      while (c.at < s.size() && std::isxdigit(static_cast<unsigned char>(s[c.at]))) ++c.at;
      if (c.at == digits) Fail(t.pos, "hexadecimal number without digits");
      // strtoull sets errno on overflow but never clears it, so an old value has to be wiped
      // first.
      errno = 0;
      t.number = static_cast<double>(std::strtoull(s.substr(digits, c.at - digits).c_str(), nullptr, 16));
      // On overflow strtoull returns its largest value, about 1.8e19, which would fit a float.
      // Infinity makes the range check below fail instead.
      if (errno == ERANGE) t.number = HUGE_VAL;
    } else {
      while (c.at < s.size() && IsDigit(s[c.at])) ++c.at;
      if (c.at < s.size() && s[c.at] == '.') {
        ++c.at;
        while (c.at < s.size() && IsDigit(s[c.at])) ++c.at;
      }
      if (c.at < s.size() && (s[c.at] == 'e' || s[c.at] == 'E')) {
        size_t e = c.at + 1;
        if (e < s.size() && (s[e] == '+' || s[e] == '-')) ++e;
        if (e >= s.size() || !IsDigit(s[e])) Fail(Pos(c), "malformed exponent");
        c.at = e;
        while (c.at < s.size() && IsDigit(s[c.at])) ++c.at;
      }
      t.number = std::strtod(s.substr(start, c.at - start).c_str(), nullptr);
    }
    // Rejects input such as "12ab" or "1.5f" instead of splitting it into a number and a name.
    if (c.at < s.size() && IsNameChar(s[c.at])) Fail(Pos(c), "unexpected character after number");
    if (!FitsFloat(t.number)) Fail(t.pos, "number too large for a float");
    t.text = s.substr(start, c.at - start);
    return t;
  }
  if (ch == '"') {
    t.kind = Tok::String;
    ++c.at;
    for (;;) {
      if (c.at >= s.size() || s[c.at] == '\n') Fail(t.pos, "unterminated string");
      char x = s[c.at++];
      if (x == '"') break;
      if (x == '\\') {
        if (c.at >= s.size()) Fail(t.pos, "unterminated string");
        char e = s[c.at];
        SourcePos epos = Pos(c);
        ++c.at;
        if (e == 'n') t.text += '\n';
        else if (e == 't') t.text += '\t';
        else if (e == '"') t.text += '"';
        else if (e == '\\') t.text += '\\';
        else {
          // epos was taken after the backslash, so one column back points at the backslash itself.
          epos.col -= 1;
          Fail(epos, std::string("unknown escape '\\") + e + "' (use \\n \\t \\\" or \\\\)");
        }
      } else {
        t.text += x;
      }
    }
    if (t.text.find('\0') != std::string::npos) Fail(t.pos, "string holds a zero byte");
    return t;
  }
  if (ch == '\'') {
    t.kind = Tok::Vector;
    ++c.at;
    // Signs are read here as part of each number: '1 -2 .5' gives 1, -2 and 0.5. Newlines are not
    // skipped, so the literal must stay on one line.
    for (int i = 0; i < 3; ++i) {
      while (c.at < s.size() && (s[c.at] == ' ' || s[c.at] == '\t')) ++c.at;
      size_t start = c.at;
      if (c.at < s.size() && (s[c.at] == '-' || s[c.at] == '+')) ++c.at;
      while (c.at < s.size() && (IsDigit(s[c.at]) || s[c.at] == '.')) ++c.at;
      if (c.at < s.size() && (s[c.at] == 'e' || s[c.at] == 'E')) {
        ++c.at;
        if (c.at < s.size() && (s[c.at] == '-' || s[c.at] == '+')) ++c.at;
        while (c.at < s.size() && IsDigit(s[c.at])) ++c.at;
      }
      std::string num = s.substr(start, c.at - start);
      char* end = nullptr;
      double v = std::strtod(num.c_str(), &end);
      // The scan above is loose, so strtod must consume the whole piece: "1.2.3" stops after 1.2
      // and is refused.
      if (num.empty() || end != num.c_str() + num.size())
        Fail(t.pos, "a vector literal holds three numbers, like '0 0 1'");
      if (!FitsFloat(v)) Fail(t.pos, "number too large for a float");
      t.vec[i] = static_cast<float>(v);
    }
    while (c.at < s.size() && (s[c.at] == ' ' || s[c.at] == '\t')) ++c.at;
    if (c.at >= s.size() || s[c.at] != '\'') Fail(t.pos, "a vector literal holds three numbers, like '0 0 1'");
    ++c.at;
    return t;
  }
  // The first match wins, so "<=" must be listed before "<". Near the end of the text compare sees
  // a shorter piece, which simply doesn't match.
  for (const char* p : kPunct) {
    size_t n = std::char_traits<char>::length(p);
    if (s.compare(c.at, n, p) == 0) {
      t.kind = Tok::Punct;
      t.text = p;
      c.at += n;
      return t;
    }
  }
  // Control and non-ASCII bytes are shown by code, since a single byte of a multi-byte character
  // would not print legibly.
  if (static_cast<unsigned char>(ch) < 32 || static_cast<unsigned char>(ch) > 126)
    Fail(t.pos, "unexpected character (code " + std::to_string(static_cast<unsigned char>(ch)) + ")");
  Fail(t.pos, std::string("unexpected character '") + ch + "'");
}

}  // namespace kovc
