// kovc: compiles game-language sources into a program file.
//   kovc [-o OUT] [-I DIR]... [--listing FILE] SOURCE...
#include <pthread.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lexer.h"
#include "parser.h"
#include "program.h"

#ifndef KOVC_INCLUDE_DIR
#define KOVC_INCLUDE_DIR ""
#endif

namespace fs = std::filesystem;

namespace {

int Usage() {
  fprintf(stderr, "usage: kovc [-o OUT] [-I DIR]... [--listing FILE] SOURCE...\n");
  return 2;
}

// The compiler's own include folder: "kovc-include" next to the binary, then
// the folder named at build time.
std::vector<std::string> SystemIncludeDirs() {
  std::vector<std::string> dirs;
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    fs::path near = self.parent_path() / "kovc-include";
    if (fs::is_directory(near, ec)) dirs.push_back(near.string());
  }
  if (std::strlen(KOVC_INCLUDE_DIR) > 0) dirs.push_back(KOVC_INCLUDE_DIR);
  return dirs;
}

bool WriteFile(const std::string& path, const void* data, size_t size) {
  std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) return false;
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) fs::remove(temp, ec);
  return !ec;
}

// The line file's name: the program's with its extension replaced.
std::string LinesPath(const std::string& output) {
  fs::path p(output);
  p.replace_extension(PR_LINES_EXTENSION);
  return p.string();
}

}  // namespace

int KovcMain(int argc, char** argv) {
  std::string output = "progs.dat";
  std::string listing;
  kovc::IncludePaths paths;
  std::vector<std::string> sources;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* opt) -> std::string {
      if (i + 1 >= argc) {
        fprintf(stderr, "kovc: %s needs a value\n", opt);
        exit(2);
      }
      return argv[++i];
    };
    if (a == "-o") output = value("-o");
    else if (a == "-I") paths.user.push_back(value("-I"));
    else if (a.rfind("-I", 0) == 0 && a.size() > 2) paths.user.push_back(a.substr(2));
    else if (a == "--listing") listing = value("--listing");
    else if (a == "-h" || a == "--help") return Usage(), 0;
    else if (!a.empty() && a[0] == '-') {
      fprintf(stderr, "kovc: unknown option '%s'\n", a.c_str());
      return Usage();
    } else sources.push_back(a);
  }
  if (sources.empty()) return Usage();
  paths.system = SystemIncludeDirs();

  kovc::Diagnostics diag;
  kovc::Program program(diag);
  for (const std::string& dir : paths.system) {
    std::ifstream in(dir + "/engine.ks", std::ios::binary);
    if (!in) continue;
    program.engineText.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    break;
  }
  try {
    kovc::TokenStream tokens(diag, paths);
    for (const std::string& s : sources) tokens.AddFile(s);
    kovc::Parser parser(tokens, program);
    parser.ParseProgram();
    program.Finish();
  } catch (const kovc::CompileError& e) {
    fprintf(stderr, "%s: error: %s\n", diag.Where(e.pos).c_str(), e.what());
    return 1;
  }
  // The listing first: a run that fails leaves no new program file behind.
  std::vector<uint8_t> bytes = program.Write();
  if (!listing.empty()) {
    std::string text = program.Listing();
    if (!WriteFile(listing, text.data(), text.size())) {
      fprintf(stderr, "kovc: cannot write '%s'\n", listing.c_str());
      return 1;
    }
  }
  // The line file first too: a program never stands beside a stale one.
  const std::string lines = LinesPath(output);
  const std::vector<uint8_t> lineBytes = program.WriteLines(bytes);
  if (!WriteFile(lines, lineBytes.data(), lineBytes.size())) {
    fprintf(stderr, "kovc: cannot write '%s'\n", lines.c_str());
    return 1;
  }
  if (!WriteFile(output, bytes.data(), bytes.size())) {
    fprintf(stderr, "kovc: cannot write '%s'\n", output.c_str());
    return 1;
  }
  return 0;
}

namespace {

struct TMainCall {
  int argc;
  char** argv;
  int result;
};

void* RunKovcMain(void* call) {
  TMainCall* c = static_cast<TMainCall*>(call);
  c->result = KovcMain(c->argc, c->argv);
  return nullptr;
}

}  // namespace

// The parser and the code generator recurse once per nesting level. Programs
// nested up to the language's limit, in any build (sanitizer builds have much
// larger frames), need more than a default main-thread stack, so the compiler
// runs on a thread of its own with room to spare.
int main(int argc, char** argv) {
  constexpr size_t kStackBytes = size_t(512) << 20;
  TMainCall call{argc, argv, 1};
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kStackBytes) != 0 ||
      pthread_create(&thread, &attr, RunKovcMain, &call) != 0)
    return KovcMain(argc, argv);
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  return call.result;
}
