// kovwad: builds and lists WAD2 archives.
#include <cstdio>
#include <sstream>

#include "common/archive.h"
#include "common/cli.h"
#include "common/picture.h"

// Builds an archive from pictures and raw files, or prints what an archive holds. The options are
// taken out of the arguments first, which leaves the subcommand, the archive's path and the
// entries. A build gathers its specs from the command line and then from the list file, turns each
// into a lump in memory with LoadEntry, and writes the output once, after the last lump has
// loaded.
static const char* kUsage =
    "usage: kovwad build OUT.wad ENTRY... [--list LISTFILE] [--dither]\n"
    "       kovwad list IN.wad\n"
    "  ENTRY is NAME=FILE: a PNG, JPEG or .lmp picture stored as a picture lump, or\n"
    "  NAME:raw=FILE: the file's bytes as they are (the console font \"conchars\").\n"
    "  LISTFILE holds one ENTRY per line. Names are at most 15 characters, stored lower case.\n";

static TWadEntry LoadEntry(const std::string& spec, const TPalette& pal, bool dither) {
  // The first '=' splits the spec, so a path may contain '=' but a name may not. "=a.png" and "a="
  // are refused, as one side is empty.
  size_t eq = spec.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == spec.size())
    Content_Fail("entry \"%s\": expected NAME=FILE or NAME:raw=FILE", spec.c_str());
  TWadEntry e;
  e.name = spec.substr(0, eq);
  std::string file = spec.substr(eq + 1);
  if (e.name.ends_with(":raw")) {
    e.name.resize(e.name.size() - 4);
    e.type = WAD2_RAW;
    e.data = Content_ReadFile(file);
  } else {
    e.type = WAD2_PICTURE;
    e.data = Content_InFile(file, [&] { return Pic_Encode(Tool_LoadPicture(file, pal, dither, false)); });
  }
  return e;
}

static void List(const std::string& path) {
  TBytes data = Content_ReadFile(path);
  for (const TWadListing& l : Wad_List(data, path)) {
    // The reader spans just this lump, so the size test and both reads count from the lump's start
    // rather than the archive's.
    TByteReader r{std::span<const uint8_t>(data).subspan(l.position, l.size)};
    // A picture lump too short for its two 32-bit sizes is listed by type number, like the other
    // types.
    if (l.type == WAD2_PICTURE && r.Has(8)) {
      int w = r.I32(), h = r.I32();
      std::printf("%-16s picture %4d x %-4d %8u bytes\n", l.name.c_str(), w, h, l.size);
    } else {
      std::printf("%-16s type %-3d %12s %8u bytes\n", l.name.c_str(), l.type, "", l.size);
    }
  }
}

int main(int argc, char** argv) {
  return Tool_Main(argc, argv, "kovwad", kUsage, [](std::vector<std::string>& args) {
    TPalette pal = Tool_Palette(args);
    std::string listfile = Tool_Option(args, "--list");
    bool dither = Tool_Flag(args, "--dither");
    Tool_NoMoreOptions(args);
    if (args.size() == 2 && args[0] == "list") return List(args[1]);
    if (args.size() < 2 || args[0] != "build") throw TUsage("expected build or list");
    // Each entry with where it was asked for: "" on the command line, else LIST:LINE.
    std::vector<std::pair<std::string, std::string>> specs;
    for (auto a = args.begin() + 2; a != args.end(); ++a) specs.emplace_back(*a, "");
    if (!listfile.empty()) {
      TBytes text = Content_ReadFile(listfile);
      std::istringstream in(std::string(text.begin(), text.end()));
      int lineno = 0;
      for (std::string line; std::getline(in, line);) {
        lineno++;
        std::istringstream words(line);
        std::string w;
        // Only the line's first word is used. Blank lines and lines starting with '#' are skipped
        // but still counted, so LIST:LINE matches the file.
        if (words >> w && w[0] != '#') specs.emplace_back(w, listfile + ":" + std::to_string(lineno));
      }
    }
    if (specs.empty()) throw TUsage("no lumps given");
    std::vector<TWadEntry> lumps;
    for (const auto& entry : specs) {
      const std::string &spec = entry.first, &origin = entry.second;
      if (origin.empty()) {
        lumps.push_back(LoadEntry(spec, pal, dither));
        continue;
      }
      lumps.push_back(Content_InFile(origin, [&] { return LoadEntry(spec, pal, dither); }));
    }
    Content_WriteFile(args[1], Wad_Build(lumps));
  });
}
