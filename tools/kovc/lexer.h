// Tokens of the game language, read from a stack of source files so that
// #include can switch files in the middle of the token stream.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "diag.h"

namespace kovc {

enum class Tok { End, Name, Number, String, Vector, Punct };

struct Token {
  Tok kind = Tok::End;
  std::string text;  // name, punctuation, or the decoded string
  double number = 0.0;
  float vec[3] = {0, 0, 0};
  SourcePos pos;
  SourcePos end;  // just past its last character
};

struct IncludePaths {
  std::vector<std::string> user;    // -I, in order
  std::vector<std::string> system;  // the compiler's own include folder(s)
};

class TokenStream {
 public:
  TokenStream(Diagnostics& diag, const IncludePaths& paths) : diag_(diag), paths_(paths) {}

  // Queues a source file named on the command line (skipped if already read).
  void AddFile(const std::string& path);

  const Token& Peek(int ahead = 0);
  Token Next();
  // Just past the last token taken by Next.
  SourcePos LastEnd() const { return lastEnd_; }

 private:
  struct Cursor {
    int file;
    size_t at = 0;
    int line = 1;
    size_t lineStart = 0;
  };

  Diagnostics& diag_;
  const IncludePaths& paths_;
  std::vector<Cursor> stack_;         // innermost file last
  std::vector<std::string> pending_;  // command-line files not yet started
  std::deque<Token> ahead_;
  SourcePos end_;  // the end of the file read last: where the input ends
  SourcePos lastEnd_;

  bool OpenFile(const std::string& path, SourcePos from);
  Token Lex();
  Token LexOne(Cursor& c);
  void SkipSpace(Cursor& c);
  void Include(Cursor& c, SourcePos at);
  SourcePos Pos(const Cursor& c) const;
};

}  // namespace kovc
