// A saved game's text: writing its header lines, and reading back the
// header, the light styles and the brace blocks of the globals and the
// edicts, each checked as it is taken apart. Nothing here touches the
// running game.
#include <algorithm>
#include <cstring>
#include <string>

#include "common.h"
#include "files.h"
#include "progs.h"
#include "savegame.h"

namespace {

// A text of the file as a message shows it: at most 40 characters, anything
// unprintable as '?'.
std::string Shown(std::string_view text) {
  std::string out;
  for (char c : text.substr(0, 40)) out += static_cast<unsigned char>(c) < ' ' || c == 127 ? '?' : c;
  if (text.size() > 40) out += "...";
  return out;
}

struct TToken {
  std::string_view text;
  bool quoted = false;
  int line = 0;
};

// The saved game's text, read line by line for the header and token by
// token for the blocks, with the tokens of the entity text (blanks and "//"
// comments skipped; a quoted text, one of ' ( ) : { } or a word) but no limit
// on their length, and a quote that must close on its own line.
struct TSaveReader {
  std::string_view text;
  size_t at = 0;
  int line = 1;
  std::string error;

  bool NextLine(std::string_view& out) {
    if (at >= text.size()) return false;
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    out = text.substr(at, end - at);
    if (!out.empty() && out.back() == '\r') out.remove_suffix(1);
    at = end + 1;
    line++;
    return true;
  }

  static bool IsBreak(char c) { return std::strchr("'():{}", c) != nullptr; }

  // False at the end of the text, or with error set when a quote stays open.
  bool NextToken(TToken& out) {
    for (;;) {
      while (at < text.size() && static_cast<unsigned char>(text[at]) <= ' ') {
        if (text[at] == '\n') line++;
        at++;
      }
      if (at >= text.size()) return false;
      if (text.compare(at, 2, "//") != 0) break;
      while (at < text.size() && text[at] != '\n' && text[at] != '\r') at++;
    }
    out.line = line;
    out.quoted = text[at] == '"';
    const size_t start = at;
    if (out.quoted) {
      const size_t close = text.find_first_of("\"\n", start + 1);
      if (close == std::string_view::npos || text[close] != '"') {
        error = "line " + std::to_string(line) + ": a quoted text is not closed on its line";
        return false;
      }
      out.text = text.substr(start + 1, close - start - 1);
      at = close + 1;
    } else if (IsBreak(text[at])) {
      out.text = text.substr(at++, 1);
    } else {
      while (at < text.size() && static_cast<unsigned char>(text[at]) > ' ' && !IsBreak(text[at])) at++;
      out.text = text.substr(start, at - start);
    }
    return true;
  }
};

bool Fail(std::string& error, int line, const std::string& why) {
  error = "line " + std::to_string(line) + ": " + why;
  return false;
}

bool IsBare(const TToken& t, const char* text) { return !t.quoted && t.text == text; }

// One block after its "{": key and value pairs up to the closing brace.
bool ReadBlock(TSaveReader& r, TSaveBlock& block, std::string& error) {
  for (;;) {
    TToken key, value;
    if (!r.NextToken(key)) break;
    if (IsBare(key, "}")) return true;
    if (IsBare(key, "{")) return Fail(error, key.line, "a block starts inside the block of line " + std::to_string(block.line));
    if (!r.NextToken(value)) break;
    if (IsBare(value, "}") || IsBare(value, "{"))
      return Fail(error, value.line, "\"" + Shown(key.text) + "\" has no value");
    block.pairs.push_back({std::string(key.text), std::string(value.text), key.line});
  }
  if (!r.error.empty()) return error = r.error, false;
  return Fail(error, r.line, "the file ends inside the block of line " + std::to_string(block.line));
}

bool ReadBlocks(TSaveReader& r, TSaveGame& out, std::string& error) {
  bool globals = true;
  for (TToken open; r.NextToken(open);) {
    if (!IsBare(open, "{")) return Fail(error, open.line, "found \"" + Shown(open.text) + "\" where a block should start");
    TSaveBlock block;
    block.line = open.line;
    if (!ReadBlock(r, block, error)) return false;
    if (globals) {
      out.globals = std::move(block);
      globals = false;
      continue;
    }
    if (out.edicts.size() == MAX_EDICTS)
      return Fail(error, block.line, "more than " + std::to_string(MAX_EDICTS) + " edicts");
    out.edicts.push_back(std::move(block));
  }
  if (!r.error.empty()) return error = r.error, false;
  // The world and the one player of a single-player game come first.
  if (out.edicts.size() < 2)
    return Fail(error, r.line, "the file ends after " + std::to_string(out.edicts.size()) +
                                   " edicts (the world and the player need 2)");
  return true;
}

// The header: the version, the comment, 16 spawn parameters, the skill, the
// map, the time and 64 light styles, one a line.
bool ReadHeader(TSaveReader& r, TSaveGame& out, std::string& error) {
  std::string_view line;
  auto next = [&](const char* what) {
    if (r.NextLine(line)) return true;
    return Fail(error, r.line, std::string("the file ends before the ") + what);
  };
  auto number = [&](const char* what, auto& value) {
    if (!next(what)) return false;
    if (Str_ParseReal(line, value)) return true;
    return Fail(error, r.line - 1, "bad number \"" + Shown(line) + "\" for the " + what);
  };
  const int version = r.NextLine(line) ? Str_ToIntStrict(std::string(line).c_str()) : 0;
  if (version != SAVEGAME_VERSION) {
    error = "Savegame is version " + std::to_string(version) + ", not " + std::to_string(SAVEGAME_VERSION);
    return false;
  }
  if (!next("comment")) return false;
  out.comment = line;
  for (float& parm : out.spawn_parms)
    if (!number("spawn parameters", parm)) return false;
  if (!number("skill", out.skill) || !next("map name")) return false;
  out.map = line;
  if (!FS_IsSafeName(out.map) || out.map.find('/') != std::string::npos || out.map.size() >= sizeof sv.name)
    return Fail(error, r.line - 1, "refused map name \"" + Shown(out.map) + "\"");
  if (!number("time", out.time)) return false;
  for (std::string& style : out.lightstyles) {
    if (!next("light styles")) return false;
    style = line;
  }
  return true;
}

}  // namespace

bool SaveGame_Parse(std::string_view text, TSaveGame& out, std::string& error) {
  out = TSaveGame{};
  const size_t zero = text.find('\0');
  if (zero != std::string_view::npos) {
    const int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(zero), '\n'));
    return Fail(error, line, "a zero byte: this is no saved game's text");
  }
  TSaveReader r{text, 0, 1, {}};
  return ReadHeader(r, out, error) && ReadBlocks(r, out, error);
}

bool SaveGame_StoreBlock(const TSaveBlock& block, bool global, TCell* base, std::string& error) {
  char why[256];
  for (const TSavePair& pair : block.pairs)
    if (!ED_ReadSavedPair(global, pair.key.c_str(), pair.value.c_str(), base, why, sizeof why))
      return Fail(error, pair.line, why);
  return true;
}

bool SaveGame_CheckBlocks(const TSaveGame& save, std::string& error) {
  if (!SaveGame_StoreBlock(save.globals, true, nullptr, error)) return false;
  for (const TSaveBlock& block : save.edicts)
    if (!SaveGame_StoreBlock(block, false, nullptr, error)) return false;
  return true;
}

void SaveGame_WriteHeader(int file, const TSaveGame& save) {
  // A line of the file holds no character below 32.
  auto line = [file](const std::string& text) {
    std::string safe;
    for (char c : text)
      if (static_cast<unsigned char>(c) >= ' ') safe += c;
    Text_Print(file, "%s\n", safe.c_str());
  };
  // Numbers in full, so that each reads back as the same value.
  char number[COM_NUMBERSIZE];
  Text_Print(file, "%d\n", SAVEGAME_VERSION);
  line(save.comment);
  for (float parm : save.spawn_parms) {
    Str_FloatText(number, sizeof number, parm);
    line(number);
  }
  Text_Print(file, "%d\n", Math_Round(save.skill));
  line(save.map);
  Str_DoubleText(number, sizeof number, save.time);
  line(number);
  for (const std::string& style : save.lightstyles) line(style);
}
