// Reads the map source: entity blocks with keys, boxes and brushes.
#include <cstdlib>

#include "kovmap.h"

namespace kovmap {

// The pointer leads into the keys vector, so a later Set that appends a key can leave it dangling.
// Null means the key is absent; a key with an empty value still gives a pointer.
const std::string* Entity::Get(const std::string& key) const {
  for (const auto& kv : keys)
    if (kv.first == key) return &kv.second;
  return nullptr;
}

// A repeated key overwrites its value in place, so keys added through here stay unique and keep
// the order in which they first appeared.
void Entity::Set(const std::string& key, const std::string& value) {
  for (auto& kv : keys) {
    if (kv.first == key) {
      kv.second = value;
      return;
    }
  }
  keys.emplace_back(key, value);
}

// Text after the third number is ignored, so "1 2 3 x" succeeds here; ValidateEntities also tests
// the value with HasKind. On failure `out` may be partly written: "1 2" sets x and y and returns
// false.
bool Entity::Position(Vec3& out) const {
  const std::string* v = Get("position");
  if (!v) return false;
  return std::sscanf(v->c_str(), "%lf %lf %lf", &out.x, &out.y, &out.z) == 3;
}

namespace {

// A default token is an End token, so Next can reset tok_ and simply return when the text runs
// out.
struct Token {
  enum Kind { End, Word, String, Open, Close } kind = End;
  std::string text;
  int line = 0;
};

// Recursive descent with one token of lookahead: tok_ is the token not yet consumed. Each parse
// method starts with its first token in tok_ and, on success, leaves the token after its last one
// there.
class Parser {
 public:
  Parser(const std::string& file, const std::string& text, Map& map)
      : file_(file), text_(text), map_(map) {}

  // Syntax is read first, then the rules about the world entity are checked over the whole list.
  // When this fails, entities completed before the error remain in the map.
  bool Run(std::string& error) {
    Next();
    // An error also turns tok_ into End, so the loop stops both at the true end and after a
    // failure; error_ tells the two apart.
    while (tok_.kind != Token::End) {
      if (!Expect("entity") || !ParseEntity()) break;
    }
    if (!error_.empty()) {
      error = error_;
      return false;
    }
    if (map_.entities.empty()) return Fail(1, "no entities: the first must be the world", error);
    const std::string* cls = map_.entities[0].Get("class_name");
    if (!cls || *cls != "world")
      return Fail(map_.entities[0].line, "the first entity must have \"class_name\" \"world\"", error);
    for (size_t i = 1; i < map_.entities.size(); i++) {
      const std::string* c = map_.entities[i].Get("class_name");
      if (c && *c == "world")
        return Fail(map_.entities[i].line, "only the first entity may be the world", error);
    }
    return true;
  }

 private:
  // Used by the checks after parsing: it writes straight to the caller's string and leaves error_
  // alone.
  bool Fail(int line, const std::string& msg, std::string& error) {
    error = Format("%s:%d: error: %s", file_.c_str(), line, msg.c_str());
    return false;
  }
  bool Error(const std::string& msg) { return ErrorAt(tok_.line, msg); }
  bool ErrorAt(int line, const std::string& msg) {
    // Only the first message is kept, since later ones would merely follow from the End token
    // forced below.
    if (error_.empty()) error_ = Format("%s:%d: error: %s", file_.c_str(), line, msg.c_str());
    tok_.kind = Token::End;
    return false;
  }

  void SkipSpace() {
    for (;;) {
      while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) {
        if (text_[pos_] == '\n') line_++;
        pos_++;
      }
      // Comments are recognised only between tokens. A word does not stop at a slash, so brick//x
      // stays one word.
      if (pos_ + 1 < text_.size() && text_[pos_] == '/' && text_[pos_ + 1] == '/') {
        while (pos_ < text_.size() && text_[pos_] != '\n') pos_++;
        continue;
      }
      return;
    }
  }

  void Next() {
    // Keeps the forced End token in place after an error; reading on would revive the loops that
    // stop on it.
    if (!error_.empty()) return;
    SkipSpace();
    tok_ = Token{};
    // Taken after the skipping, so it is the line the token starts on.
    tok_.line = line_;
    if (pos_ >= text_.size()) return;
    char c = text_[pos_];
    if (c == '{' || c == '}') {
      tok_.kind = c == '{' ? Token::Open : Token::Close;
      tok_.text = std::string(1, c);
      pos_++;
      return;
    }
    if (c == '"') {
      // Strings have no escapes and must close on the line they open on. A backslash is an
      // ordinary character, and "" gives a String token with empty text.
      size_t end = pos_ + 1;
      while (end < text_.size() && text_[end] != '"' && text_[end] != '\n') end++;
      if (end >= text_.size() || text_[end] != '"') {
        Error("unterminated string");
        return;
      }
      tok_.kind = Token::String;
      tok_.text = text_.substr(pos_ + 1, end - pos_ - 1);
      pos_ = end + 1;
      return;
    }
    // Braces and quotes end a word without a space, so brush{ gives a Word and then an Open. The
    // first character is none of these, so a word has at least one character and pos_ moves on.
    size_t end = pos_;
    while (end < text_.size() && !std::isspace(static_cast<unsigned char>(text_[end])) &&
           text_[end] != '{' && text_[end] != '}' && text_[end] != '"')
      end++;
    tok_.kind = Token::Word;
    tok_.text = text_.substr(pos_, end - pos_);
    pos_ = end;
  }

  bool Expect(const char* word) {
    if (tok_.kind != Token::Word || tok_.text != word)
      return Error(Format("expected '%s', found '%s'", word, Describe().c_str()));
    Next();
    return true;
  }
  bool ExpectKind(Token::Kind k, const char* what) {
    if (tok_.kind != k) return Error(Format("expected %s, found '%s'", what, Describe().c_str()));
    Next();
    return true;
  }
  std::string Describe() const { return tok_.kind == Token::End ? "end of file" : tok_.text; }

  // The whole word must be used up, so 12x is refused, and so are nan, inf and values such as
  // 1e999 that overflow to infinity.
  bool Number(double& out) {
    if (tok_.kind != Token::Word) return Error(Format("expected a number, found '%s'", Describe().c_str()));
    char* end = nullptr;
    out = std::strtod(tok_.text.c_str(), &end);
    if (!end || *end || !std::isfinite(out))
      return Error(Format("expected a number, found '%s'", tok_.text.c_str()));
    Next();
    return true;
  }

  // Gives the name's index in map_.textures, appending it on first use, so faces with the same
  // name share one index. The comparison is case-sensitive.
  bool Texture(int& index, std::string& name) {
    if (tok_.kind != Token::String) return Error("expected a quoted texture name");
    name = tok_.text;
    if (name.empty()) return Error("empty texture name");
    if (name.size() > 15) return Error(Format("texture name '%s' is longer than 15 characters", name.c_str()));
    Next();
    for (size_t i = 0; i < map_.textures.size(); i++) {
      if (map_.textures[i] == name) {
        index = int(i);
        return true;
      }
    }
    index = int(map_.textures.size());
    map_.textures.push_back(name);
    return true;
  }

  // Options may come in any order, and a repeated one replaces the earlier values. Any other word
  // ends the list and stays in tok_ for the caller, as the next face or box does.
  bool Align(TexAlign& a) {
    while (tok_.kind == Token::Word) {
      if (tok_.text == "shift") {
        Next();
        if (!Number(a.shift[0]) || !Number(a.shift[1])) return false;
      } else if (tok_.text == "scale") {
        // Remembered because after both numbers are read tok_ is already the next token, perhaps
        // on a later line.
        int line = tok_.line;
        Next();
        if (!Number(a.scale[0]) || !Number(a.scale[1])) return false;
        if (a.scale[0] == 0 || a.scale[1] == 0) return ErrorAt(line, "texture scale must not be 0");
      } else if (tok_.text == "rotate") {
        Next();
        if (!Number(a.rotate)) return false;
      } else {
        break;
      }
    }
    return true;
  }

  // The kind of brush a texture makes.
  static void Kind(const std::string& name, Contents& c, bool& clip) {
    clip = false;
    if (name == "clip") {
      c = Contents::Solid;
      clip = true;
    } else if (name.compare(0, 3, "sky") == 0) {
      c = Contents::Sky;
    } else if (name[0] == '*') {
      // Lava is tested before slime, so a name holding both counts as lava; a starred name with
      // neither is water.
      c = name.find("lava") != std::string::npos    ? Contents::Lava
          : name.find("slime") != std::string::npos ? Contents::Slime
                                                    : Contents::Water;
    } else {
      c = Contents::Solid;
    }
  }

  // The plane is n·p = d with the brush behind it. The normal need not have length 1, as both
  // parts are divided by its length: normal (0, 0, 2) with d 128 becomes (0, 0, 1) at 64. The
  // first face sets the brush's kind, which the rest must match.
  bool AddSide(Brush& b, Vec3 n, double d, int texture, const std::string& name, const TexAlign& a,
               bool first, int line) {
    double len = Length(n);
    if (len < 1e-6) return ErrorAt(line, "face normal is zero");
    Contents c;
    bool clip;
    Kind(name, c, clip);
    if (first) {
      b.contents = c;
      b.clip = clip;
    } else if (c != b.contents || clip != b.clip) {
      return ErrorAt(line, Format("texture '%s' is of another kind than the brush's other faces", name.c_str()));
    }
    Side s;
    s.plane = map_.planes.Find(n * (1 / len), d / len);
    s.texture = texture;
    s.align = a;
    b.sides.push_back(s);
    return true;
  }

  bool ParseBox(Entity& e) {
    Brush b;
    b.line = tok_.line;
    Next();
    double v[6];
    for (double& x : v)
      if (!Number(x)) return false;
    int tex;
    std::string name;
    TexAlign a;
    if (!Texture(tex, name) || !Align(a)) return false;
    for (int axis = 0; axis < 3; axis++) {
      // The six numbers are two opposite corners; sorting each axis lets them be given in either
      // order.
      double lo = std::min(v[axis], v[axis + 3]), hi = std::max(v[axis], v[axis + 3]);
      Vec3 n{};
      n[axis] = 1;
      // Each axis gives two outward planes. For x from 16 to 64 they are (1, 0, 0) at 64 and (-1,
      // 0, 0) at -16, the low bound being negated along with its normal.
      if (!AddSide(b, n, hi, tex, name, a, axis == 0, b.line) || !AddSide(b, -n, -lo, tex, name, a, false, b.line))
        return false;
    }
    e.brushes.push_back(b);
    return true;
  }

  bool ParseBrush(Entity& e) {
    Brush b;
    b.line = tok_.line;
    Next();
    if (!ExpectKind(Token::Open, "'{'")) return false;
    while (tok_.kind == Token::Word && tok_.text == "face") {
      int line = tok_.line;
      Next();
      Vec3 n;
      double d;
      if (!Number(n.x) || !Number(n.y) || !Number(n.z) || !Number(d)) return false;
      int tex;
      std::string name;
      TexAlign a;
      if (!Texture(tex, name) || !Align(a)) return false;
      if (!AddSide(b, n, d, tex, name, a, b.sides.empty(), line)) return false;
    }
    if (!ExpectKind(Token::Close, "'face' or '}'")) return false;
    // Four planes are the fewest that can enclose a volume. Only the count is tested here. The
    // message names the line where the brush began, as tok_ has already moved past the closing
    // brace.
    if (b.sides.size() < 4) {
      error_ = Format("%s:%d: error: brush is unbounded (it has fewer than 4 faces)", file_.c_str(), b.line);
      return false;
    }
    e.brushes.push_back(b);
    return true;
  }

  bool ParseEntity() {
    Entity e;
    e.line = tok_.line;
    if (!ExpectKind(Token::Open, "'{'")) return false;
    for (;;) {
      if (tok_.kind == Token::Close) {
        Next();
        break;
      }
      if (tok_.kind == Token::String) {
        // Copied, because Next replaces tok_ with the value's token.
        std::string key = tok_.text;
        Next();
        if (tok_.kind != Token::String) return Error(Format("key \"%s\" has no quoted value", key.c_str()));
        if (key.empty()) return Error("empty key");
        e.Set(key, tok_.text);
        // A repeated key gets one entry here for each time it appears, while Set keeps just the
        // last value.
        e.keyLines.emplace_back(key, tok_.line);
        Next();
        continue;
      }
      if (tok_.kind == Token::Word && tok_.text == "box") {
        if (!ParseBox(e)) return false;
        continue;
      }
      if (tok_.kind == Token::Word && tok_.text == "brush") {
        if (!ParseBrush(e)) return false;
        continue;
      }
      return Error(Format("expected a key, 'box', 'brush' or '}', found '%s'", Describe().c_str()));
    }
    // An entity joins the map only once its closing brace was read, so a half-read one is never
    // added.
    map_.entities.push_back(std::move(e));
    return true;
  }

  // The parser keeps references, so both strings and the map must outlive it.
  const std::string& file_;
  const std::string& text_;
  Map& map_;
  size_t pos_ = 0;
  int line_ = 1;
  Token tok_;
  std::string error_;
};

}  // namespace

// Entities are appended and the world is looked for at index 0, so the map should come in empty.
bool ParseMap(const std::string& file, const std::string& text, Map& map, std::string& error) {
  map.file = file;
  Parser p(file, text, map);
  return p.Run(error);
}

}  // namespace kovmap
