// Checks of the entities before anything is built: each key's value has the
// kind its key takes (number, vector, text), a point entity does not stand
// inside a solid brush, and, given the compiled game program, every class
// has a spawn function and every key is a field of it. Each message names
// FILE:LINE of the key or entity.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "kovmap.h"
#include "pr_comp.h"

namespace kovmap {

namespace {

enum class Kind { Text, Number, Vector };

// Keys every game's entities use, for maps compiled without a program.
struct TKnownKey {
  const char* key;
  Kind kind;
};
// Consulted only when no program is given. A key not listed here is then left unchecked rather
// than refused.
constexpr TKnownKey kKnownKeys[] = {
    {"position", Kind::Vector}, {"angles", Kind::Vector}, {"mangle", Kind::Vector}, {"angle", Kind::Number},
    {"light", Kind::Number},    {"spawn_flags", Kind::Number}, {"spawnflags", Kind::Number},
    {"speed", Kind::Number},    {"wait", Kind::Number},     {"lip", Kind::Number},    {"height", Kind::Number},
    {"dmg", Kind::Number},      {"health", Kind::Number},   {"count", Kind::Number},  {"sounds", Kind::Number},
    {"delay", Kind::Number},    {"style", Kind::Number},
};

// A whole number or decimal, perhaps signed, with spaces around.
bool IsNumber(const std::string& text, size_t& at) {
  // Reading starts at `at`, which moves past the number only on success, so repeated calls walk
  // along a vector's components.
  const char* start = text.c_str() + at;
  while (*start == ' ' || *start == '\t') ++start;
  if (!*start) return false;
  char* end = nullptr;
  const double v = std::strtod(start, &end);
  // end equals start when no number could be read. The finite test refuses inf, nan and values too
  // large for a double.
  if (end == start || !std::isfinite(v)) return false;
  at = static_cast<size_t>(end - text.c_str());
  return true;
}

// The value must hold the wanted count and nothing more than trailing blanks. As a vector, "1 2"
// fails at the third number, and "1 2 3 4" fails at the end because `at` stops short of the 4.
bool HasKind(const std::string& value, Kind kind) {
  if (kind == Kind::Text) return true;
  size_t at = 0;
  const int wanted = kind == Kind::Vector ? 3 : 1;
  for (int i = 0; i < wanted; ++i)
    if (!IsNumber(value, at)) return false;
  while (at < value.size() && (value[at] == ' ' || value[at] == '\t')) ++at;
  return at == value.size();
}

// Reached only after HasKind has failed, which it never does for Text, so that kind needs no
// wording.
const char* KindText(Kind kind, const std::string& key) {
  if (kind == Kind::Vector) return "three numbers (x y z)";
  if (key == "angle") return "a number of degrees (-1 up, -2 down)";
  return "a number";
}

// The field a key sets, as the engine maps it.
std::string FieldOfKey(const std::string& key) {
  // Both "angle" and "angles" end up at one field, though the first takes a single number;
  // ValidateEntities allows for that when it picks the kind.
  if (key == "angle") return "angles";
  if (key == "light") return "light_lev";
  return key;
}

// Assembles the low byte first, whatever the host's byte order. The caller must make sure that
// four bytes exist at `at`.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}

// Looks only at the brushes of entity 0, the world, so the map must have at least one entity.
bool InsideSolid(const Map& map, const Vec3& p) {
  for (const Brush& b : map.entities[0].brushes) {
    if (b.contents != Contents::Solid || b.clip) continue;
    // A brush without sides would otherwise pass the loop untested and count as containing every
    // point.
    bool inside = !b.sides.empty();
    for (const Side& s : b.sides) {
      const Plane& pl = map.planes[s.plane];
      // The point must lie at least ON_EPSILON behind every plane, so one resting on a surface is
      // not inside.
      if (Dot(pl.normal, p) - pl.dist > -ON_EPSILON) {
        inside = false;
        break;
      }
    }
    if (inside) return true;
  }
  return false;
}

// Matches anywhere in the name, so variants with a prefix or suffix count as well.
bool IsPlayerStart(const std::string& cls) { return cls.find("player_start") != std::string::npos; }

}  // namespace

// All checks come before the first insert, so on failure `out` is unchanged.
bool LoadProgramNames(const std::string& path, ProgramNames& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return (error = "cannot read the program " + path), false;
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The size is tested first, so the version is read only when the bytes are there.
  if (b.size() < size_t(PROG_HEADER_SIZE) || int32_t(U32(b, 0)) != PROG_VERSION)
    return (error = path + " is not a program of this engine"), false;
  uint32_t h[15];
  for (int i = 0; i < 15; ++i) h[i] = U32(b, size_t(i) * 4);
  // Widened to 64 bits so that offset plus count times size cannot wrap round and slip under the
  // file size.
  const uint64_t fielddefs = h[6], numfielddefs = h[7], functions = h[8], numfunctions = h[9], strings = h[10],
                 numstrings = h[11];
  auto fits = [&](uint64_t ofs, uint64_t count, uint64_t size) { return ofs + count * size <= b.size(); };
  if (!fits(fielddefs, numfielddefs, PROG_DEF_SIZE) || !fits(functions, numfunctions, PROG_FUNCTION_SIZE) ||
      !fits(strings, numstrings, 1) || numstrings == 0 || b[strings + numstrings - 1] != 0)
    return (error = path + " is damaged"), false;
  // The table was checked to end in a zero byte, so a string starting at any offset inside it also
  // ends inside it. Offsets beyond it give an empty name.
  auto text = [&](uint32_t ofs) -> std::string {
    return ofs < numstrings ? std::string(reinterpret_cast<const char*>(&b[strings + ofs])) : std::string();
  };
  for (uint64_t i = 0; i < numfunctions; ++i) {
    const size_t at = size_t(functions + i * PROG_FUNCTION_SIZE);
    // Records whose first word is 0 or negative are left out, so a class named after one of them
    // is reported as having no spawn function.
    if (int32_t(U32(b, at)) > 0) out.functions.insert(text(U32(b, at + 16)));
  }
  for (uint64_t i = 0; i < numfielddefs; ++i) {
    const size_t at = size_t(fielddefs + i * PROG_DEF_SIZE);
    const uint16_t type = uint16_t(b[at] | (b[at + 1] << 8));
    // The top bit is a flag kept beside the type; clearing it turns 0x8002 into 2, which can be
    // compared with the ev_ constants.
    out.fields[text(U32(b, at + 4))] = type & 0x7fff;
  }
  return true;
}

// With a program, its fields decide which keys exist and what they take; with null, the built-in
// table does. Messages are only appended, so one run reports every problem it finds.
void ValidateEntities(const Map& map, const ProgramNames* program, const std::string& programName,
                      std::vector<std::string>& warnings, std::vector<std::string>& errors) {
  auto at = [&](int line) { return map.file + ":" + std::to_string(line); };
  for (size_t i = 0; i < map.entities.size(); ++i) {
    const Entity& e = map.entities[i];
    const std::string* cls = e.Get("class_name");
    if (program && cls && !program->functions.count(*cls) && !IsAreaMarker(e))
      errors.push_back(at(e.line) + ": error: no spawn function for '" + *cls + "' in " + programName);
    for (const auto& [key, value] : e.keys) {
      // Keys with a leading underscore and model_name are exempt from both the field and the value
      // checks.
      if (key.empty() || key[0] == '_' || key == "model_name") continue;
      if (program && IsAreaMarker(e)) continue;  // never reaches the game program
      const int line = e.KeyLine(key);
      Kind kind = Kind::Text;
      bool known = false;
      if (program) {
        auto f = program->fields.find(FieldOfKey(key));
        if (f == program->fields.end()) {
          errors.push_back(at(line) + ": error: '" + key + "' is not a field of " + programName);
          continue;
        }
        known = true;
        // "angle" must be tested first, because the field looked up for it is "angles". Types
        // other than float and vector become Text, which accepts any value.
        kind = key == "angle" || f->second == ev_float ? Kind::Number : f->second == ev_vector ? Kind::Vector : Kind::Text;
      } else {
        for (const TKnownKey& k : kKnownKeys)
          if (key == k.key) kind = k.kind, known = true;
      }
      if (known && !HasKind(value, kind))
        errors.push_back(at(line) + ": error: \"" + key + "\" takes " + KindText(kind, key) + ", found \"" + value +
                         "\"");
    }
    Vec3 p;
    // The order matters: Position succeeds only if the key exists, so the dereference after it has
    // something to point to. HasKind then drops values with trailing text, which Position alone
    // would accept. Entities with brushes are not points and are skipped, as is the world.
    if (i > 0 && e.brushes.empty() && e.Position(p) && HasKind(*e.Get("position"), Kind::Vector) &&
        InsideSolid(map, p)) {
      const std::string what = cls ? *cls : std::string("entity");
      const std::string text = "'" + what + "' at '" + *e.Get("position") + "' is inside a solid brush";
      // A player start inside a solid is an error; any other entity there gets only a warning.
      if (cls && IsPlayerStart(*cls)) errors.push_back(at(e.line) + ": error: " + text);
      else warnings.push_back(at(e.line) + ": warning: " + text);
    }
  }
}

}  // namespace kovmap
