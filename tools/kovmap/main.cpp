// kovmap: compiles a map source of convex brushes into a map file.
//   kovmap [-o OUT.bsp] [--format 29|30] [--textures DIR]... [--palette FILE]
//          [--no-vis | --fast] [--no-light] [--allow-leak] [--threads N] [--program progs.dat]
//          [--limits] [--stats] IN.kmap
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "output.h"

using namespace kovmap;

namespace {

// Filled by ParseOptions and read-only afterwards. Zero threads means the count was not given;
// ParseOptions replaces it before returning true.
struct Options {
  std::string input, output, palette, program;
  int format = BSP_VERSION_29;
  std::vector<std::string> textureDirs;
  bool noVis = false, fastVis = false, noLight = false, allowLeak = false, limits = false, stats = false;
  int threads = 0;
};

void Usage() {
  std::fprintf(stderr,
               "usage: kovmap [-o OUT.bsp] [--format 29|30] [--textures DIR]... [--palette FILE]\n"
               "              [--no-vis | --fast] [--no-light] [--allow-leak] [--threads N] [--program progs.dat]\n"
               "              [--limits] [--stats] IN.kmap\n");
}

// The processors this process may run on (its affinity), which a container
// or taskset may make fewer than the machine has.
int UsableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The call can fail, for instance where the machine has more processors than the fixed-size set
  // can hold; the fallback below then applies. The cap of 256 matches the largest value --threads
  // accepts.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return std::min(n, 256);
  }
  // hardware_concurrency may return 0 when the count is unknown, so at least one thread is forced.
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Returns false after printing the reason, and main turns that into exit status 2. Defaults that
// depend on other options are filled in after the loop, so the order of arguments does not matter.
bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    // Takes the next argument as the option's value and advances i, so that the loop does not read
    // it again as an option or input file. Returns null, with the message already printed, at the
    // end of the list.
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "kovmap: error: %s needs %s\n", a.c_str(), what);
        return nullptr;
      }
      return argv[++i];
    };
    if (a == "-o") {
      const char* v = value("a file name");
      if (!v) return false;
      o.output = v;
    } else if (a == "--format") {
      const char* v = value("29 or 30");
      if (!v) return false;
      if (std::string(v) != "29" && std::string(v) != "30") {
        std::fprintf(stderr, "kovmap: error: --format must be 29 or 30\n");
        return false;
      }
      o.format = std::atoi(v);
    } else if (a == "--textures") {
      const char* v = value("a folder");
      if (!v) return false;
      o.textureDirs.push_back(v);
    } else if (a == "--program") {
      const char* v = value("a compiled program");
      if (!v) return false;
      o.program = v;
    } else if (a == "--palette") {
      const char* v = value("a palette file");
      if (!v) return false;
      o.palette = v;
    } else if (a == "--no-vis") {
      o.noVis = true;
    } else if (a == "--fast") {
      o.fastVis = true;
    } else if (a == "--no-light") {
      o.noLight = true;
    } else if (a == "--limits") {
      o.limits = true;
    } else if (a == "--stats") {
      o.stats = true;
    } else if (a == "--allow-leak") {
      o.allowLeak = true;
    } else if (a == "--threads") {
      const char* v = value("a count");
      if (!v) return false;
      char* end;
      long n = std::strtol(v, &end, 10);
      // Trailing characters such as "4x" leave end before the terminator and are refused; an empty
      // value parses as 0 and fails the lower bound.
      if (*end || n < 1 || n > 256) {
        std::fprintf(stderr, "kovmap: error: --threads must be 1 to 256\n");
        return false;
      }
      o.threads = int(n);
    } else if (a == "-h" || a == "--help") {
      Usage();
      std::exit(0);
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "kovmap: error: unknown option %s\n", a.c_str());
      return false;
    } else if (o.input.empty()) {
      o.input = a;
    } else {
      std::fprintf(stderr, "kovmap: error: more than one input file\n");
      return false;
    }
  }
  if (o.noVis && o.fastVis) {
    std::fprintf(stderr, "kovmap: error: --fast and --no-vis cannot be given together\n");
    return false;
  }
  if (o.input.empty()) {
    Usage();
    return false;
  }
  if (o.output.empty()) {
    size_t dot = o.input.rfind('.');
    size_t slash = o.input.rfind('/');
    // A dot counts as an extension only after the last slash: "maps/a.kmap" becomes "maps/a.bsp",
    // while "maps.v2/a" becomes "maps.v2/a.bsp".
    o.output = (dot != std::string::npos && (slash == std::string::npos || dot > slash) ? o.input.substr(0, dot)
                                                                                          : o.input) +
               ".bsp";
  }
  if (o.threads == 0) o.threads = UsableCpus();
  return true;
}

// Timing starts at construction, so each stage is declared just before its work, and Done prints
// one line with the counts and the time since then. The name is kept as a pointer and must outlive
// the stage.
class Stage {
 public:
  explicit Stage(const char* name) : name_(name), start_(std::chrono::steady_clock::now()) {}
  void Done(const std::string& counts) {
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::printf("%-10s %s (%.0f ms)\n", name_, counts.c_str(), s * 1000);
    // Flushed so that progress shows at once and keeps its place among the messages sent to
    // stderr, even when stdout is a pipe.
    std::fflush(stdout);
  }

 private:
  const char* name_;
  std::chrono::steady_clock::time_point start_;
};

// Prints the message and returns the exit status of a failed compile, so that callers can write
// return Fail(...).
int Fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

// Writes to a temporary file beside the target and renames it over the target at the end, so a
// failed write leaves any earlier file as it was.
bool WriteFile(const std::string& path, const void* data, size_t size) {
  std::string tmp = path + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  // fclose comes first in the expression so that it runs even after a short write; it can also
  // report an error that appears only when buffered data is flushed.
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

// One line of every limit, or with --limits a line each with the share used;
// a limit passed that only leaves something out is a warning.
void PrintLimits(const Options& opt, const std::vector<LimitUse>& limits) {
  std::string line;
  if (opt.limits) std::printf("limits\n");
  // The two layouts share this loop: with --limits each entry is printed at once, otherwise the
  // entries are joined with commas and printed after it.
  for (const LimitUse& l : limits) {
    if (opt.limits) {
      std::printf("  %-26s %11s of %-13s %5.1f%%\n", l.what.c_str(), Grouped(l.count).c_str(), Grouped(l.max).c_str(),
                  100.0 * double(l.count) / double(l.max));
    } else {
      line += (line.empty() ? "" : ", ") + l.what + " " + Grouped(l.count) + "/" + Grouped(l.max);
    }
  }
  if (!opt.limits) std::printf("%-10s %s\n", "limits", line.c_str());
  for (const LimitUse& l : limits)
    if (l.count > l.max && l.warning) std::fprintf(stderr, "%s: warning: %s\n", opt.input.c_str(), LimitMessage(l).c_str());
  std::fflush(stdout);
}

// Chooses the brushes that go into hulls 1 and 2. Liquids are left out unless marked clip, so they
// take up no space there; sky blocks like solid.
bool IsCollisionBrush(const Brush& b) {
  return b.clip || b.contents == Contents::Solid || b.contents == Contents::Sky;
}

// Runs the stages in order and returns the exit status. Planes are added before the parallel work,
// portals need finished trees, the outside is filled before faces are made, and the output file is
// written only after everything else has succeeded.
int Compile(const Options& opt) {
  std::ifstream in(opt.input, std::ios::binary);
  if (!in) return Fail(opt.input + ": error: cannot read the file");
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();

  // --- brushes ---
  Stage brushes("brushes");
  Map map;
  std::string error;
  if (!ParseMap(opt.input, text, map, error) || !FinishBrushes(map, error)) return Fail(error);
  {
    ProgramNames program;
    if (!opt.program.empty() && !LoadProgramNames(opt.program, program, error))
      return Fail(opt.input + ": error: " + error);
    std::vector<std::string> warnings, errors;
    // Every warning and error is printed before stopping, so that one run shows all the entity
    // mistakes.
    ValidateEntities(map, opt.program.empty() ? nullptr : &program, opt.program, warnings, errors);
    for (const std::string& w : warnings) std::fprintf(stderr, "%s\n", w.c_str());
    for (const std::string& e : errors) std::fprintf(stderr, "%s\n", e.c_str());
    if (!errors.empty()) return 1;
  }
  if (map.entities[0].brushes.empty())
    return Fail(Format("%s:%d: error: the world has no brushes", opt.input.c_str(), map.entities[0].line));
  // Model 0 is the world, taken from the first entity. The pointers stay good only as long as
  // map.entities does not grow.
  std::vector<Entity*> owners{&map.entities[0]};
  size_t nbrushes = 0, nsides = 0;
  for (size_t i = 0; i < map.entities.size(); i++) {
    Entity& e = map.entities[i];
    for (const Brush& b : e.brushes) {
      nbrushes++;
      nsides += b.sides.size();
    }
    if (i > 0 && !e.brushes.empty()) {
      // The number is the entity's index in owners, and so in models: the first entity with
      // brushes after the world gets "*1".
      e.Set("model_name", Format("*%zu", owners.size()));
      owners.push_back(&e);
    }
  }
  // Grown brushes for the clip hulls (made now: adding planes is not thread-safe).
  std::vector<std::unique_ptr<Model>> models;
  // A deque, because push_back leaves earlier elements in place; the hull lists keep pointers to
  // them, which a growing vector would break.
  std::deque<Brush> grown[2];
  // Flat list with three entries a model: hull h of model m is at m * 3 + h. treeOf uses the same
  // numbering.
  std::vector<std::vector<const Brush*>> hullBrushes;  // per model and hull
  for (Entity* e : owners) {
    models.push_back(std::make_unique<Model>());
    std::vector<const Brush*> h0, h1, h2;
    for (const Brush& b : e->brushes) {
      // Hull 0 takes every brush, ungrown; only those that collide go on to the two grown lists.
      h0.push_back(&b);
      if (!IsCollisionBrush(b)) continue;
      grown[0].push_back(ExpandBrush(map.planes, b, BSP_HULL1_MINS, BSP_HULL1_MAXS));
      h1.push_back(&grown[0].back());
      grown[1].push_back(ExpandBrush(map.planes, b, BSP_HULL2_MINS, BSP_HULL2_MAXS));
      h2.push_back(&grown[1].back());
    }
    hullBrushes.push_back(h0);
    hullBrushes.push_back(h1);
    hullBrushes.push_back(h2);
  }
  brushes.Done(Format("%zu entities, %zu brushes, %zu sides, %zu models", map.entities.size(), nbrushes, nsides,
                      models.size()));

  // Maps a flat index to its tree: 5 is model 1, hulls[1], which is hull 2.
  auto treeOf = [&](size_t i) -> Tree& {
    Model& m = *models[i / 3];
    return i % 3 == 0 ? m.hull0 : m.hulls[i % 3 - 1];
  };
  // --- tree (hull 0 of every model) ---
  Stage treeStage("tree");
  // Each job builds a different tree, but all share the map's plane set.
  RunParallel(models.size(), opt.threads, [&](size_t i) { BuildTree(map, hullBrushes[i * 3], models[i]->hull0); });
  int leaves0 = 0;
  for (auto& m : models) {
    // Bounds come from hull 0, not from the grown hulls, which would make the model too large.
    m->mins = m->hull0.mins;
    m->maxs = m->hull0.maxs;
    leaves0 += CountLeaves(m->hull0.root);
  }
  treeStage.Done(Format("%d leaves, %d nodes", leaves0, int(models[0]->hull0.nodes.size())));

  // --- hulls 1 and 2 ---
  Stage hullStage("hulls");
  RunParallel(models.size() * 2, opt.threads, [&](size_t i) {
    // Skips the hull 0 entries: i = 0, 1, 2, 3 gives t = 1, 2, 4, 5.
    size_t t = (i / 2) * 3 + 1 + i % 2;
    BuildTree(map, hullBrushes[t], treeOf(t));
  });
  int leaves12 = 0;
  for (auto& m : models) leaves12 += CountLeaves(m->hulls[0].root) + CountLeaves(m->hulls[1].root);
  hullStage.Done(Format("%d leaves in hulls 1 and 2", leaves12));

  // --- portals, the void and leaks ---
  Stage portalStage("portals");
  RunParallel(models.size() * 3, opt.threads, [&](size_t i) { MakePortals(map, treeOf(i)); });
  size_t nportals = 0;
  for (size_t i = 0; i < models.size() * 3; i++) nportals += treeOf(i).portals.size();
  std::vector<Vec3> occupants;
  std::vector<const Entity*> occupantEntities;
  // Only point entities with a readable position count as occupants. The world is skipped, and
  // brush entities are too, as they have no single point to test.
  for (size_t i = 1; i < map.entities.size(); i++) {
    Vec3 p;
    if (map.entities[i].brushes.empty() && map.entities[i].Position(p)) {
      occupants.push_back(p);
      occupantEntities.push_back(&map.entities[i]);
    }
  }
  Model& world = *models[0];
  bool filled = false;
  // Without an occupant nothing tells the inside of the level from the outside, so no leaf may be
  // filled.
  if (occupants.empty()) {
    std::fprintf(stderr, "%s: warning: no entity with a position; the outside is kept\n", opt.input.c_str());
  } else {
    Vec3 leakFrom;
    Node* leakLeaf = nullptr;
    if (FloodOutside(map, world.hull0, occupants, leakFrom, leakLeaf)) {
      const Entity* who = nullptr;
      // The flood returns only a position, so the entity is found by exact comparison; the first
      // one at that point is named.
      for (size_t i = 0; i < occupants.size(); i++)
        if (occupants[i].x == leakFrom.x && occupants[i].y == leakFrom.y && occupants[i].z == leakFrom.z) {
          who = occupantEntities[i];
          break;
        }
      std::string pts = opt.output;
      // Turns "a.bsp" into "a.pts"; an output name without that ending just has ".pts" added.
      if (pts.size() > 4 && pts.compare(pts.size() - 4, 4, ".bsp") == 0) pts.resize(pts.size() - 4);
      pts += ".pts";
      std::string body;
      for (const Vec3& p : LeakLine(world.hull0, leakFrom, leakLeaf)) body += Format("%g %g %g\n", p.x, p.y, p.z);
      bool wrote = WriteFile(pts, body.data(), body.size());
      const std::string* cls = who ? who->Get("class_name") : nullptr;
      std::string msg = Format("%s:%d: %s: leak: \"%s\" at (%g %g %g) can reach the void; %s %s",
                               opt.input.c_str(), who ? who->line : 0, opt.allowLeak ? "warning" : "error",
                               cls ? cls->c_str() : "entity", leakFrom.x, leakFrom.y, leakFrom.z,
                               wrote ? "the line to it is in" : "could not write", pts.c_str());
      // With --allow-leak the compile goes on without filling, because the flood has reached the
      // rooms and filling would make them solid.
      if (!opt.allowLeak) return Fail(msg);
      std::fprintf(stderr, "%s\n", msg.c_str());
    } else {
      FillOutside(world.hull0);
      world.hull0.outsideNode.contents = Contents::Solid;
      // The clip hulls are separate trees and need their own flood to mark outside leaves before
      // FillOutside. They are given no occupants, so this pass looks for no leak.
      for (Tree& h : world.hulls) {
        Vec3 unused;
        Node* none;
        FloodOutside(map, h, {}, unused, none);
        FillOutside(h);
      }
      filled = true;
    }
  }
  portalStage.Done(Format("%zu portals, %s", nportals, filled ? "outside removed" : "outside kept"));

  // --- faces ---
  Stage faceStage("faces");
  std::vector<Model*> all;
  for (auto& m : models) all.push_back(m.get());
  std::vector<TexInfo> texinfos;
  std::vector<int> textureOrder;  // map texture index of each output texture
  for (size_t i = 0; i < all.size(); i++) {
    MakeFaces(map, *all[i], i == 0);
    for (Face& f : all[i]->faces) {
      f.texinfo = FaceTexInfo(map, texinfos, {}, f);
      // Textures are listed in the order faces first use them, so one that appears on no face is
      // neither loaded nor written.
      if (std::find(textureOrder.begin(), textureOrder.end(), f.texture) == textureOrder.end())
        textureOrder.push_back(f.texture);
    }
  }
  size_t nfaces = 0;
  std::set<int> floorHeights;
  for (Model* m : all) {
    MergeFaces(map, *m);
    // Taken between merging and cutting: the floor test has a minimum size, and a large floor cut
    // into pieces could fall below it.
    if (m == &world && opt.stats) floorHeights = FloorHeights(map, world);
    SubdivideFaces(map, *m, texinfos);
    nfaces += m->faces.size();
  }
  Output out(map, opt.format);
  // Welding comes before ListFaceLeaves, which needs the final windings, and the face count is
  // taken again afterwards for the report.
  out.WeldFaces(all);
  for (Model* m : all) ListFaceLeaves(map, *m);
  int visleafs = out.NumberWorldLeaves(world);
  nfaces = 0;
  for (Model* m : all) nfaces += m->faces.size();
  faceStage.Done(Format("%zu faces, %zu texture projections", nfaces, texinfos.size()));

  // --- textures ---
  Stage texStage("textures");
  TPalette palette = Pal_GamePalette();
  if (!opt.palette.empty() && !LoadPalette(opt.palette, palette, error))
    return Fail(opt.input + ": error: " + error);
  std::vector<std::string> names;
  for (int t : textureOrder) names.push_back(map.textures[t]);
  // Each texture's refusal names the first brush that asked for it.
  std::vector<std::string> askedBy;
  for (const std::string& name : names) {
    int line = 0;
    for (const Entity& e : map.entities)
      for (const Brush& b : e.brushes)
        for (const Side& side : b.sides)
          if (!line && map.textures[side.texture] == name) line = b.line;
    askedBy.push_back(line ? Format("%s:%d", opt.input.c_str(), line) : opt.input);
  }
  std::vector<std::string> warnings, errors;
  std::vector<TextureImage> images = LoadTextures(names, askedBy, opt.textureDirs, palette, warnings, errors);
  for (const std::string& w : warnings) std::fprintf(stderr, "%s\n", w.c_str());
  // Only the first texture error is reported, unlike the entity checks above.
  if (!errors.empty()) return Fail(errors[0]);
  texStage.Done(Format("%zu textures, %zu missing", images.size(), warnings.size()));

  // --- visibility ---
  Stage visStage("visibility");
  std::vector<std::vector<uint8_t>> rows;
  VisStats vs;
  // With --no-vis the rows stay empty and Build is given a null pointer instead of them.
  if (!opt.noVis) rows = PortalVisibility(world.hull0, visleafs, {opt.threads, opt.fastVis}, &vs);
  std::string visCounts = "skipped";
  if (!opt.noVis) {
    visCounts = Format("%d visible leaves, %d portals, %.1f leaves seen on average (%.1f after the fast pass)",
                       visleafs, vs.portals, vs.average, vs.fastAverage);
    if (vs.cutShort) visCounts += Format(", %d portal sides past the budget", vs.cutShort);
    visCounts += Format("; fast pass %.3f s", vs.fastSeconds);
    if (!opt.fastVis) visCounts += Format(", full pass %.3f s", vs.fullSeconds);
  }
  visStage.Done(visCounts);

  // --- light ---
  Stage lightStage("light");
  // Lights are read even with --no-light, so a bad style or color still stops the compile.
  std::vector<LightSource> lights;
  for (const Entity& e : map.entities) {
    const std::string* cls = e.Get("class_name");
    // Matches by prefix, so any class whose name begins with "light" is a light source if it has a
    // position.
    if (!cls || cls->compare(0, 5, "light") != 0) continue;
    LightSource l;
    if (!e.Position(l.origin)) continue;
    if (const std::string* v = e.Get("light")) l.brightness = std::atof(v->c_str());
    if (const std::string* v = e.Get("style")) {
      l.style = std::atoi(v->c_str());
      if (l.style < 0 || l.style > 63)
        return Fail(Format("%s:%d: error: light style %d is outside 0 to 63", opt.input.c_str(), e.line, l.style));
    }
    if (const std::string* v = e.Get("color")) {
      if (std::sscanf(v->c_str(), "%lf %lf %lf", &l.color.x, &l.color.y, &l.color.z) != 3)
        return Fail(Format("%s:%d: error: \"color\" needs three numbers", opt.input.c_str(), e.line));
    }
    lights.push_back(l);
  }
  LightOptions lo;
  lo.threads = opt.threads;
  lo.rgb = opt.format == BSP_VERSION_30;
  // The world's own "light" key sets the ambient level, which LightFace puts into style 0 when it
  // is above zero.
  if (const std::string* v = map.entities[0].Get("light")) lo.ambient = std::atof(v->c_str());
  if (!opt.noLight) LightFaces(map, world, all, texinfos, lights, lo);
  lightStage.Done(opt.noLight ? "skipped" : Format("%zu lights, %d threads", lights.size(), opt.threads));

  // --- output ---
  Stage writeStage("write");
  if (!out.Build(all, texinfos, textureOrder, images, opt.noVis ? nullptr : &rows, error)) {
    // Every count beside the one passed, to see how far the map is from the others.
    if (!out.Limits().empty()) PrintLimits(opt, out.Limits());
    return Fail(opt.input + ": error: " + error);
  }
  if (!WriteFile(opt.output, out.Bytes().data(), out.Bytes().size()))
    return Fail(opt.output + ": error: cannot write the file");
  writeStage.Done(Format("%s: %zu bytes, %d faces, %d leaves, %d clip nodes", opt.output.c_str(),
                         out.Bytes().size(), out.Count(LUMP_FACES), out.Count(LUMP_LEAFS),
                         out.Count(LUMP_CLIPNODES)));
  PrintLimits(opt, out.Limits());
  if (opt.stats) PrintStats(map, floorHeights, world);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!ParseOptions(argc, argv, opt)) return 2;  // a usage error, as every tool
  // Folders are checked before any work starts, so a mistyped path fails at once and does not
  // surface later as missing textures.
  for (const std::string& dir : opt.textureDirs)
    if (!std::filesystem::is_directory(dir)) {
      std::fprintf(stderr, "kovmap: error: --textures %s: there is no such folder\n", dir.c_str());
      return 2;
    }
  return Compile(opt);
}
