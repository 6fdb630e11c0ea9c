/*
 * Builds the files that engine tests need and runs the engine over them, either as a child process
 * or inside the test program. Archive images are put together in memory as strings before
 * WriteFile stores them, so a test can alter the bytes first. TTempGame owns a temporary tree,
 * which RunEngine passes to the child as its base directory. For work inside the process,
 * StartFiles starts the core, sets the arguments and then builds the search path, in that order.
 */
#include "support/fixtures.h"

#include "support/core_start.h"
#include "support/paths.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cmd.h"
#include "common.h"
#include "files.h"
#include "sys.h"
#include "zone.h"

namespace fs = std::filesystem;

namespace Fixtures {

std::string MakeTempDir(const std::string& tag) {
  static std::atomic<int> counter{0};
  const char* tmp = std::getenv("TMPDIR");
  fs::path root = tmp && *tmp ? tmp : "/tmp";
  for (int attempt = 0; attempt < 1000; attempt++) {
    // The process id separates programs running side by side, the counter separates calls within
    // one. The counter grows on every attempt, so a retry gets a new name.
    fs::path dir = root / (tag + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::error_code error;
    // An existing directory makes this return false, so a leftover tree with the same name is
    // passed over and the result is always newly made.
    if (fs::create_directory(dir, error)) return dir.string();
  }
  throw std::runtime_error("MakeTempDir: cannot create a directory under " + root.string());
}

void RemoveTree(const std::string& path) {
  // With an error_code, a file that cannot be removed does not throw; ~TTempGame calls this and
  // must not throw.
  std::error_code error;
  fs::remove_all(path, error);
}

void WriteFile(const std::string& path, std::string_view bytes) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("WriteFile: cannot create " + path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool FileExists(const std::string& path) { return fs::exists(path); }

std::string Long(int32_t value) {
  // Shifting the unsigned form also works for negative values: 258 gives 02 01 00 00 and -2 gives
  // FE FF FF FF.
  auto u = static_cast<uint32_t>(value);
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; i++) bytes[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
  return bytes;
}

namespace {

// name cut or zero-padded to exactly size bytes
std::string Padded(const std::string& name, size_t size) {
  // A name of size bytes or more fills the field and leaves no terminating zero.
  std::string bytes = name.substr(0, size);
  bytes.resize(size, '\0');
  return bytes;
}

}  // namespace

std::string PackBytes(const std::vector<TPackItem>& items) {
  std::string data;
  std::string directory;
  for (const TPackItem& item : items) {
    directory += Padded(item.name, 56);
    // Taken before the item's bytes are appended, so this is where they start, past the 12-byte
    // header. Items of 5 and 3 bytes get offsets 12 and 17, and the directory follows at 20.
    directory += Long(static_cast<int32_t>(12 + data.size()));
    directory += Long(static_cast<int32_t>(item.bytes.size()));
    data += item.bytes;
  }
  return "PACK" + Long(static_cast<int32_t>(12 + data.size())) +
         Long(static_cast<int32_t>(directory.size())) + data + directory;
}

void WritePack(const std::string& path, const std::vector<TPackItem>& items) { WriteFile(path, PackBytes(items)); }

std::string WadBytes(const std::vector<TWadItem>& items) {
  std::string data;
  std::string directory;
  for (const TWadItem& item : items) {
    auto size = static_cast<int32_t>(item.bytes.size());
    // The size is written twice, stored and unpacked, which agree because nothing is compressed.
    // An entry is 12 + 1 + 3 + 16 = 32 bytes.
    directory += Long(static_cast<int32_t>(12 + data.size())) + Long(size) + Long(size);
    directory += static_cast<char>(item.type);
    directory += std::string(3, '\0');  // compression, pad
    directory += Padded(item.name, 16);
    data += item.bytes;
  }
  // The second header field is the number of lumps, where a pack has the directory's length in
  // bytes.
  return "WAD2" + Long(static_cast<int32_t>(items.size())) + Long(static_cast<int32_t>(12 + data.size())) +
         data + directory;
}

void WriteWad(const std::string& path, const std::vector<TWadItem>& items) { WriteFile(path, WadBytes(items)); }

std::string PictureBytes(int32_t width, int32_t height, uint8_t fill) {
  return Long(width) + Long(height) +
         std::string(static_cast<size_t>(width) * static_cast<size_t>(height), static_cast<char>(fill));
}

// base is declared before game, so it is set by the time game is built from it.
TTempGame::TTempGame() : base(MakeTempDir("kovra-game")), game(base + "/xa1") {
  fs::create_directories(game);
  // The font lump is bare pixels; only the two pictures carry a width and height in front.
  WriteWad(game + "/gfx.wad", {{"conchars", 'D', std::string(128 * 128, '\0')},
                               {"disc", 'B', PictureBytes(24, 24)},
                               {"backtile", 'B', PictureBytes(64, 64)}});
}

TTempGame::~TTempGame() { RemoveTree(base); }

void TTempGame::Write(const std::string& name, std::string_view bytes) const { WriteFile(game + "/" + name, bytes); }

TProcessResult RunEngine(const TTempGame& game, const std::vector<std::string>& args, const std::string& input,
                         double seconds) {
  TProcessOptions options;
  options.program = TestPaths::Program("kovra");
  options.args = {"-dedicated", "-nolan", "-basedir", game.base};
  options.args.insert(options.args.end(), args.begin(), args.end());
  // The leading newline ends an input line that lacks one, so "quit" stands as a command of its
  // own.
  options.input = input + "\nquit\n";
  options.workingDirectory = game.base;
  options.timeoutSeconds = seconds;
  return RunProcess(options);
}

void StartCore() { CoreStartOnce(32 << 20); }

void SetArguments(const std::vector<std::string>& args) {
  static std::vector<std::vector<std::string>> kept;  // earlier lists stay valid
  static std::vector<std::vector<const char*>> lists;
  kept.push_back({" "});
  kept.back().insert(kept.back().end(), args.begin(), args.end());
  lists.emplace_back();
  // Pointers are taken only once the list is complete, since inserting could move the strings.
  // Later growth of the outer vectors moves just the inner vectors' handles, so these pointers
  // stay good.
  for (const std::string& arg : kept.back()) lists.back().push_back(arg.c_str());
  COM_SetArguments(static_cast<int>(lists.back().size()), lists.back().data());
}

void StartFiles(const std::string& base, const std::vector<std::string>& args) {
  StartCore();
  SetArguments(args);
  FS_Setup(base.c_str(), "");
}

std::string CaptureConsole(const std::function<void()>& fn) {
  const bool dedicated = sys_dedicated, textconsole = sys_textconsole;
  sys_dedicated = sys_textconsole = true;  // prints reach standard output
  // GoogleTest allows one capture of standard output at a time, so fn must not start another, and
  // calls cannot be nested.
  testing::internal::CaptureStdout();
  fn();
  std::string out = testing::internal::GetCapturedStdout();
  sys_dedicated = dedicated;
  sys_textconsole = textconsole;
  return out;
}

std::string RunCommands(const std::string& text) {
  return CaptureConsole([&] {
    Cbuf_AddText(text.c_str());
    Cbuf_Run();
  });
}

}  // namespace Fixtures
