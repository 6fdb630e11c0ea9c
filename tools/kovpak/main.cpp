// kovpak: builds pack files from a folder tree, lists and extracts them.
#include <cstdio>
#include <filesystem>

#include "common/archive.h"
#include "common/cli.h"

// The first word picks one of three branches, and the word count must match too: three for build
// and extract, two for list, both counting the verb. Build gathers the folder's files in memory,
// warns about odd paths and writes one pack. List and extract read the whole pack and work from
// the same entry table, whose positions and lengths refer to those bytes.
static const char* kUsage =
    "usage: kovpak build OUT.pak FOLDER   every file under FOLDER, by its relative path\n"
    "       kovpak list IN.pak            name, position and length of each file\n"
    "       kovpak extract IN.pak FOLDER  writes every file under FOLDER\n";

int main(int argc, char** argv) {
  return Tool_Main(argc, argv, "kovpak", kUsage, [](std::vector<std::string>& args) {
    Tool_NoMoreOptions(args);
    if (args.size() == 3 && args[0] == "build") {
      const std::filesystem::path out(args[1]);
      // A bare name such as "a.pak" has no parent path and skips this test; "out/a.pak" needs
      // "out" to exist already.
      if (out.has_parent_path() && !std::filesystem::is_directory(out.parent_path()))
        Content_Fail("%s: there is no folder %s (kovpak makes none)", args[1].c_str(), out.parent_path().c_str());
      std::vector<TPackFile> files = Pack_CollectFolder(args[2]);
      if (files.empty()) Content_Fail("%s: holds no files", args[2].c_str());
      for (const TPackFile& f : files) {
        // An empty result means there is nothing to report. Otherwise the text is printed as
        // advice, and the file is still packed.
        const std::string expected = Pack_ExpectedPath(f.name);
        if (!expected.empty())
          std::fprintf(stderr, "kovpak: warning: %s: the engine never looks there; %s\n", f.name.c_str(),
                       expected.c_str());
      }
      Content_WriteFile(args[1], Pack_Build(files));
      std::printf("%s: %zu files\n", args[1].c_str(), files.size());
    } else if (args.size() == 2 && args[0] == "list") {
      TBytes pack = Content_ReadFile(args[1]);
      auto entries = Pack_List(pack, args[1]);
      for (const auto& e : entries) std::printf("%-56s %10u %10u\n", e.name.c_str(), e.position, e.length);
      std::printf("%zu files\n", entries.size());
    } else if (args.size() == 3 && args[0] == "extract") {
      TBytes pack = Content_ReadFile(args[1]);
      auto entries = Pack_List(pack, args[1]);
      // Check every name first so that a bad pack writes nothing.
      for (const auto& e : entries)
        if (!Pack_NameIsSafe(e.name)) Content_Fail("%s: refusing to extract \"%s\": not a plain relative name", args[1].c_str(),
                       e.name.c_str());
      // subspan checks no bounds, so each entry's range must lie within the pack by now. The spans
      // only view pack, which has to outlive the writes.
      for (const auto& e : entries)
        Content_WriteFile(args[2] + "/" + e.name, std::span<const uint8_t>(pack).subspan(e.position, e.length));
      std::printf("%zu files extracted\n", entries.size());
    } else {
      throw TUsage("expected build, list or extract");
    }
  });
}
