// Search paths, pack files, loading and writing, file-name refusals and the
// C-like and text file layers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cmd.h"
#include "common.h"
#include "cvar.h"
#include "files.h"
#include "sys.h"
#include "zone.h"
#include "support/fixtures.h"

using Fixtures::Long;
using Fixtures::TTempGame;

namespace {

// Tests the game's file system against real folders and packs built in a temporary game. Suite
// setup runs COM_Setup once for the process; a test then lays out files, calls StartFiles to build
// the search path, and reads through Load or the FS functions. The search path, fs_gamedir and
// fs_filesize are globals, so the files must be on disk before StartFiles, and fs_filesize
// describes the latest load. The later tests cover name checks, the File and Text layers, and the
// whole program run as a separate process.
class FilesTest : public testing::Test {
 protected:
  // Runs once before the first test of the suite. The arguments go in before COM_Setup, because
  // SetupSetsTheCommandLineVariable later expects to find them in cmdline.
  static void SetUpTestSuite() {
    Fixtures::StartCore();
    Fixtures::SetArguments({"-game", "mymod", "+map", "start"});
    // -game names a folder that must be there.
    static const std::string base = Fixtures::MakeTempDir("kovra-files-base");
    // A hidden placeholder is enough, as writing it creates the mymod folder. The base string is
    // static so that the lambda below can use it without a capture and the pointer stays valid
    // until the process ends.
    Fixtures::WriteFile(base + "/mymod/.keep", "");
    Fixtures::CaptureConsole([] { COM_Setup(base.c_str()); });  // registers cmdline and path
  }
  void SetUp() override { mark_ = Hunk_GetLowMark(); }
  // The file system is shut down while the hunk memory taken since SetUp is still in place;
  // freeing to the mark first could pull data from under FS_Shutdown. Without the free, loads
  // would pile up on the hunk from test to test.
  void TearDown() override {
    FS_Shutdown();
    Hunk_FreeToLowMark(mark_);
  }
  // The file's text through the search path, or "<missing>".
  static std::string Load(const char* name) {
    // The marker text stays unless the load returns data, so a missing file can be told from an
    // empty one. The bytes are copied out by fs_filesize rather than up to a zero, and the
    // returned string therefore outlives the hunk. Console output of the load is swallowed here.
    std::string text = "<missing>";
    Fixtures::CaptureConsole([&] {
      if (uint8_t* data = FS_LoadToHunk(name)) text.assign(reinterpret_cast<char*>(data), fs_filesize);
    });
    return text;
  }
  TTempGame game_;
  int mark_ = 0;
};

TEST_F(FilesTest, LaterPacksHideEarlierOnesAndPacksHideLooseFiles) {
  Fixtures::WritePack(game_.game + "/pak0.pak", {{"x", "pak0"}, {"only0", "zero"}});
  Fixtures::WritePack(game_.game + "/pak1.pak", {{"x", "pak1"}});
  game_.Write("x", "loose");
  game_.Write("y", "loose y");
  Fixtures::StartFiles(game_.base);
  EXPECT_EQ(Load("x"), "pak1");
  EXPECT_EQ(Load("only0"), "zero");
  EXPECT_EQ(Load("y"), "loose y");
  EXPECT_EQ(Load("z"), "<missing>");
  // Relies on the Load of z just above being the latest one: a failed load leaves the size at -1,
  // not at the size of the file loaded before it.
  EXPECT_EQ(fs_filesize, -1);
  EXPECT_EQ(std::string(fs_gamedir), game_.game);
}

TEST_F(FilesTest, SearchesAndWritesAreShownOnTheDedicatedConsole) {
  Fixtures::WritePack(game_.game + "/pak0.pak", {{"in.pak", "p"}});
  game_.Write("loose.txt", "l");
  Fixtures::StartFiles(game_.base);
  const std::string pack = game_.game + "/pak0.pak";
  const struct {
    const char* name;
    std::string printed;
  } cases[] = {
      {"in.pak", "PackFile: " + pack + " : in.pak\n"},
      {"loose.txt", "FindFile: " + game_.game + "/loose.txt\n"},
      {"none.txt", "FindFile: can't find none.txt\n"},
  };
  // Whole-string equality is meant: one load must print exactly one line, naming the pack or the
  // folder where the file was found. The write below is held to the same rule.
  for (const auto& c : cases) {
    EXPECT_EQ(Fixtures::CaptureConsole([&] { FS_LoadToTemp(c.name); }), c.printed) << c.name;
  }
  EXPECT_EQ(Fixtures::CaptureConsole([] { COM_WriteFile("w.txt", "w", 1); }),
            "COM_WriteFile: " + game_.game + "/w.txt\n");
}

// Packs are probed as pak0, pak1 and so on until one is absent. With pak1 missing, pak2 is neither
// loaded nor mentioned on the console, though it exists on disk.
TEST_F(FilesTest, PackNumberingStopsAtTheFirstMissingPack) {
  Fixtures::WritePack(game_.game + "/pak0.pak", {{"a", "0"}});
  Fixtures::WritePack(game_.game + "/pak2.pak", {{"b", "2"}});
  std::string out = Fixtures::CaptureConsole([&] { Fixtures::StartFiles(game_.base); });
  EXPECT_EQ(Load("a"), "0");
  EXPECT_EQ(Load("b"), "<missing>");
  EXPECT_NE(out.find("Added packfile " + game_.game + "/pak0.pak (1 files)\n"), std::string::npos);
  EXPECT_EQ(out.find("pak2"), std::string::npos);
}

TEST_F(FilesTest, GameDirectoryHidesTheBaseGameAndReceivesWrites) {
  game_.Write("shared.txt", "base");
  Fixtures::WriteFile(game_.base + "/mymod/shared.txt", "mod");
  Fixtures::WritePack(game_.base + "/mymod/pak0.pak", {{"packed.txt", "mod pack"}});
  Fixtures::StartFiles(game_.base, {"-game", "mymod"});
  // The folder given by -game is put in front of the base game and also becomes the target of
  // writes, as the config.cfg check on disk below shows.
  EXPECT_EQ(std::string(fs_gamedir), game_.base + "/mymod");
  EXPECT_EQ(Load("shared.txt"), "mod");
  EXPECT_EQ(Load("packed.txt"), "mod pack");
  EXPECT_EQ(Load("gfx.wad").substr(0, 4), "WAD2");  // still found in xa1
  Fixtures::CaptureConsole([] { EXPECT_TRUE(COM_WriteFile("config.cfg", "bind x y\n", 9)); });
  EXPECT_EQ(Fixtures::ReadFile(game_.base + "/mymod/config.cfg"), "bind x y\n");
}

TEST_F(FilesTest, MissionPackDirectoriesComeBeforeTheBaseGame) {
  Fixtures::WriteFile(game_.base + "/sefra/m.txt", "sefra");
  Fixtures::WriteFile(game_.base + "/taldrine/m.txt", "taldrine");
  Fixtures::StartFiles(game_.base, {"-sefra"});
  EXPECT_EQ(Load("m.txt"), "sefra");
  // With both switches taldrine is searched ahead of sefra, so the same name now gives the other
  // text, and fs_gamedir follows the folder in front.
  Fixtures::StartFiles(game_.base, {"-sefra", "-taldrine"});
  EXPECT_EQ(Load("m.txt"), "taldrine");
  EXPECT_EQ(std::string(fs_gamedir), game_.base + "/taldrine");
}

TEST_F(FilesTest, ExplicitPathReplacesTheSearchPathUpToTheNextSwitch) {
  Fixtures::WriteFile(game_.base + "/a/in_a.txt", "a");
  Fixtures::WritePack(game_.base + "/b.pak", {{"in_b.txt", "b"}});
  game_.Write("in_xa1.txt", "xa1");
  std::string a = game_.base + "/a", b = game_.base + "/b.pak";
  // The list after -path runs until an argument that starts a new switch. The bare -game is here
  // just to end it, which is why fs_gamedir is still the base game's folder below.
  Fixtures::StartFiles(game_.base, {"-path", a, b, "-game"});
  EXPECT_EQ(Load("in_a.txt"), "a");
  EXPECT_EQ(Load("in_b.txt"), "b");
  EXPECT_EQ(Load("in_xa1.txt"), "<missing>");
  EXPECT_EQ(std::string(fs_gamedir), game_.game);
  // The listing is in search order, and that is the reverse of the command line: b.pak was named
  // last and comes first.
  std::string out = Fixtures::CaptureConsole([] { Cbuf_AddText("path\n"); Cbuf_Run(); });
  EXPECT_EQ(out, "Current search path:\n" + b + " (1 files)\n" + a + "\n");
}

TEST_F(FilesTest, CommasInTheBaseDirectoryStay) {
  // A comma is a legal character in a folder name, so the base path has to reach the disk
  // unaltered. The pack can be found only if it does.
  const std::string base = game_.base + "/my,games";
  Fixtures::WritePack(base + "/xa1/pak0.pak", {{"in.pak", "found"}});
  Fixtures::StartFiles(base);
  EXPECT_EQ(Load("in.pak"), "found");
}

TEST_F(FilesTest, BaseDirectoryArgumentAndTrailingSeparator) {
  TTempGame other;
  other.Write("where.txt", "other");
  // The switch wins over the base passed to StartFiles, and the slash at its end is dropped. Names
  // are joined with a slash of their own, so keeping it would double the separator. The second
  // start checks the same for the passed base.
  Fixtures::StartFiles(game_.base, {"-basedir", other.base + "/"});
  EXPECT_EQ(std::string(fs_basedir), other.base);
  EXPECT_EQ(Load("where.txt"), "other");
  Fixtures::StartFiles(game_.base + "/");
  EXPECT_EQ(std::string(fs_basedir), game_.base);
}

TEST_F(FilesTest, CacheDirectoryMirrorsLooseFiles) {
  std::string cache = Fixtures::MakeTempDir("kovra-cache");
  game_.Write("maps/c.txt", "cached");
  Fixtures::StartFiles(game_.base, {"-cachedir", cache});
  EXPECT_EQ(std::string(fs_cachedir), cache);
  EXPECT_EQ(Load("maps/c.txt"), "cached");
  // The copy lies under the cache folder followed by the full path of the source, not just the
  // game name, so files of one name from two game folders do not overwrite each other.
  EXPECT_EQ(Fixtures::ReadFile(cache + game_.game + "/maps/c.txt"), "cached");
  // Given -off, the cache directory ends up empty rather than naming a folder called -off.
  Fixtures::StartFiles(game_.base, {"-cachedir", "-off"});
  EXPECT_STREQ(fs_cachedir, "");
  Fixtures::RemoveTree(cache);
}

TEST_F(FilesTest, LoadedFilesEndInAZeroByte) {
  // The data of next directly follows that of p.txt in the pack. A loader that read one byte too
  // many, or forgot the terminator, could leave X where data[3] must be zero.
  Fixtures::WritePack(game_.game + "/pak0.pak", {{"p.txt", "abc"}, {"next", "XYZ"}});
  game_.Write("l.txt", "def");
  Fixtures::StartFiles(game_.base);
  for (const char* name : {"p.txt", "l.txt"}) {
    uint8_t* data = FS_LoadToTemp(name);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(fs_filesize, 3);
    EXPECT_EQ(data[3], 0) << name;
  }
  uint8_t small[2];
  // The size check counts the terminator. A caller has to use the returned pointer, since it is
  // not the caller's own buffer when the file does not fit.
  EXPECT_NE(FS_LoadToBuffer("p.txt", small, sizeof(small)), small);  // 3 + 1 does not fit
  uint8_t room[16];
  EXPECT_EQ(FS_LoadToBuffer("p.txt", room, sizeof(room)), room);
  EXPECT_STREQ(reinterpret_cast<char*>(room), "abc");
}

TEST_F(FilesTest, StreamsAndHandlesStartAtTheFilesFirstByte) {
  // The header takes 12 bytes and first takes 4, so second starts at 16. A stream left at the
  // start of the pack would read the identifier instead.
  Fixtures::WritePack(game_.game + "/pak0.pak", {{"first", "1111"}, {"second", "2222"}});
  Fixtures::StartFiles(game_.base);
  int stream = -1;
  EXPECT_EQ(FS_OpenStream("second", &stream), 4);
  ASSERT_NE(stream, -1);
  // Five zeroed bytes for four read ones: the last stays zero, which lets text be compared as a
  // string after each read.
  char text[5] = {};
  EXPECT_EQ(File_Read(text, 1, 4, stream), 4u);
  EXPECT_STREQ(text, "2222");
  File_Close(&stream);
  int handle = -1;
  EXPECT_EQ(FS_OpenHandle("first", &handle), 4);
  EXPECT_EQ(Sys_ReadFile(handle, text, 4), 4);
  EXPECT_STREQ(text, "1111");
  FS_CloseHandle(handle);  // the pack's own handle stays open
  EXPECT_EQ(FS_OpenHandle("second", &handle), 4);
  EXPECT_EQ(Sys_ReadFile(handle, text, 4), 4);
  EXPECT_STREQ(text, "2222");
}

TEST_F(FilesTest, BackslashesInGameNamesAreSeparators) {
  Fixtures::WritePack(game_.game + "/pak0.pak", {{"maps/a.txt", "packed"}});
  game_.Write("sound/b.txt", "loose");
  Fixtures::StartFiles(game_.base);
  EXPECT_EQ(Load("maps\\a.txt"), "packed");
  EXPECT_EQ(Load("sound\\b.txt"), "loose");
}

TEST_F(FilesTest, DirectoriesAreNotFiles) {
  game_.Write("x.cfg", "file");
  // Writing inner turns x.cfg into a directory of mymod, which is searched before xa1. Linux opens
  // a directory for reading without an error, so the search has to check what it found and move
  // on.
  Fixtures::WriteFile(game_.base + "/mymod/x.cfg/inner", "");
  Fixtures::WriteFile(game_.base + "/mymod/maps/a", "");
  Fixtures::StartFiles(game_.base, {"-game", "mymod"});
  EXPECT_EQ(Load("x.cfg"), "file");  // found beneath the directory of that name
  EXPECT_EQ(Load("maps"), "<missing>");
}

TEST_F(FilesTest, ProgHackSkipsTheFirstEntryForTheProgram) {
  Fixtures::WritePack(game_.game + "/pak0.pak", {{"progs.dat", "packed"}});
  game_.Write("progs.dat", "loose");
  // The pack is first in the search path and would normally hide the loose file, as the first test
  // shows. The switch makes the lookup of progs.dat start one entry later.
  Fixtures::StartFiles(game_.base, {"-proghack"});
  EXPECT_EQ(Load("progs.dat"), "loose");
}

TEST_F(FilesTest, FullNameLongPackEntriesAreFound) {
  // The name fills its 56-byte field to the end, and the entry's position follows at once. A
  // comparison or copy that waits for a zero byte would run on into that number.
  std::string longname(PACK_NAMESIZE, 'n');  // no terminator in the pack
  Fixtures::WritePack(game_.game + "/pak0.pak", {{longname, "long"}, {"after", "ok"}});
  Fixtures::StartFiles(game_.base);
  EXPECT_EQ(Load(longname.c_str()), "long");
  EXPECT_EQ(Load("after"), "ok");
}

TEST_F(FilesTest, DirectoryLengthIsTruncatedToWholeEntries) {
  for (const size_t padding : {36, 0}) {  // the odd 36 bytes need not be in the file
    std::string pack = Fixtures::PackBytes({{"one", "1"}});
    pack += std::string(padding, '\0');
    // The length field now says 100, and 100 / 64 gives one whole entry with 36 bytes over. With
    // padding 0 the file ends right after the 64, so a range check on the raw 100 would wrongly
    // refuse the pack.
    pack.replace(8, 4, Long(100));
    Fixtures::WriteFile(game_.game + "/pak0.pak", pack);
    Fixtures::StartFiles(game_.base);
    // If the pack had been refused, a plain folder would head the list with a null pack. Stopping
    // here keeps the next line from dereferencing it.
    ASSERT_NE(fs_searchpaths->pack, nullptr) << padding;
    EXPECT_EQ(fs_searchpaths->pack->count, 1);
    EXPECT_EQ(Load("one"), "1");
  }
}

// A one-entry pack (entry "e", 4 bytes of data at 12) with one field replaced.
std::string BadPack(size_t offset, const std::string& bytes) {
  // The pack is 80 bytes long: a 12-byte header, 4 of data and one 64-byte entry. Header fields
  // are the identifier at 0, the directory offset at 4 and its length at 8. Replacing as many
  // bytes as are given keeps the size at 80, so a case breaks just the field it aims at.
  std::string pack = Fixtures::PackBytes({{"e", "data"}});
  pack.replace(offset, bytes.size(), bytes);
  return pack;
}

struct TBadPack {
  const char* what;
  std::string bytes;
};

TEST_F(FilesTest, PacksWithDirectoriesOutsideTheFileAreRefused) {
  // Within an entry the position is at 56 and the length at 60, hence the sums in the table. In
  // the overflow case the two values add up to 0xFFFFFFE0, which is -32 in 32 signed bits and
  // would pass a simple test against the file size.
  const size_t entry = 16;  // the directory follows the 4 data bytes
  const TBadPack cases[] = {
      {"short header", std::string("PACK\x10\0\0", 7)},
      {"directory offset past the end", BadPack(4, Long(4096))},
      {"negative directory offset", BadPack(4, Long(-64))},
      {"directory length past the end", BadPack(8, Long(128))},
      {"negative directory length", BadPack(8, Long(-64))},
      {"entry position past the end", BadPack(entry + 56, Long(1000))},
      {"entry length past the end", BadPack(entry + 60, Long(69))},  // 12 + 69 > 80 bytes
      {"negative entry position", BadPack(entry + 56, Long(-1))},
      {"negative entry length", BadPack(entry + 60, Long(-4))},
      {"position plus length overflows", BadPack(entry + 56, Long(0x7FFFFFF0)) .replace(entry + 60, 4, Long(0x7FFFFFF0))},
  };
  for (const TBadPack& c : cases) {
    Fixtures::WriteFile(game_.game + "/pak0.pak", c.bytes);
    // pak1 is intact in all cases, to show that a refused pak0 does not end the numbering the way
    // a missing one does.
    Fixtures::WritePack(game_.game + "/pak1.pak", {{"good", "yes"}});
    std::string out = Fixtures::CaptureConsole([&] { Fixtures::StartFiles(game_.base); });
    EXPECT_NE(out.find("pak0.pak"), std::string::npos) << c.what;
    EXPECT_NE(out.find("not added"), std::string::npos) << c.what << ": " << out;
    EXPECT_EQ(Load("e"), "<missing>") << c.what;
    EXPECT_EQ(Load("good"), "yes") << c.what;  // the next pack still loads
  }
}

TEST_F(FilesTest, PackDecodingChecksEveryEntry) {
  std::string pack = Fixtures::PackBytes({{"a", "1"}, {"b", "22"}});
  auto bytes = reinterpret_cast<const uint8_t*>(pack.data());
  TPackHeader header;
  ASSERT_EQ(Pack_ReadHeader({bytes, 12}, pack.size(), header), TPackStatus::Ok);
  EXPECT_EQ(header.count, 2);
  std::vector<TPackEntry> entries(2);
  // The entries follow 12 bytes of header and 3 of data, and two of them take 128 bytes. Entry b
  // sits at 13, after the single byte of a.
  EXPECT_EQ(Pack_ReadDirectory({bytes + header.dirofs, 128}, pack.size(), entries), TPackStatus::Ok);
  EXPECT_STREQ(entries[1].name, "b");
  EXPECT_EQ(entries[1].position, 13);
  int bad = -1;
  // The same directory is checked against a claimed file size of 14. Entry a ends at 13 and
  // passes; b ends at 13 + 2 = 15 and fails, so its index, 1, is reported.
  EXPECT_EQ(Pack_ReadDirectory({bytes + header.dirofs, 128}, 14, entries, &bad), TPackStatus::BadEntry);
  EXPECT_EQ(bad, 1);
  EXPECT_EQ(Pack_ReadHeader({reinterpret_cast<const uint8_t*>("PACX\0\0\0\0\0\0\0\0"), 12}, 12, header),
            TPackStatus::NotPack);
  // The claimed size of 1 << 30 leaves ample room for the directory, so the number of entries is
  // the one thing left to object to.
  std::string many = "PACK" + Long(12) + Long((PACK_MAXFILES + 1) * 64);
  EXPECT_EQ(Pack_ReadHeader({reinterpret_cast<const uint8_t*>(many.data()), 12}, 1 << 30, header),
            TPackStatus::TooMany);
}

TEST_F(FilesTest, BadIdentifierIsFatal) {
  Fixtures::WriteFile(game_.game + "/pak0.pak", BadPack(0, "KCAP"));
  // EXPECT_EXIT runs the start in a child process, so the exit does not end the test run, and
  // matches the message on standard error. A wrong identifier stops the program, unlike the
  // damaged directories above, which merely cost the pack.
  EXPECT_EXIT(Fixtures::StartFiles(game_.base), testing::ExitedWithCode(1), "pak0.pak is not a packfile");
}

TEST_F(FilesTest, TooManyEntriesIsFatal) {
  // The directory also reaches far past the 80-byte file, yet the count is what gets reported. The
  // count must therefore be tested before the range, or this pack would just be skipped.
  Fixtures::WriteFile(game_.game + "/pak0.pak", BadPack(8, Long((PACK_MAXFILES + 1) * 64)));
  EXPECT_EXIT(Fixtures::StartFiles(game_.base), testing::ExitedWithCode(1), "pak0.pak has 8193 files");
}

TEST_F(FilesTest, MissingExplicitPackIsFatal) {
  // A numbered pack may be absent, but one named after -path was asked for, so its absence ends
  // the program.
  std::string missing = game_.base + "/none.pak";
  EXPECT_EXIT(Fixtures::StartFiles(game_.base, {"-path", missing}), testing::ExitedWithCode(1),
              "Couldn't load packfile: .*none.pak");
}

struct TNameCase {
  const char* name;
  bool safe;
};

TEST(FileNames, OnlyRelativeNamesInsideTheGameAreSafe) {
  // Two dots are refused when they make up a whole part of the name, between separators of either
  // kind; inside a longer part, as in a..b, they are ordinary characters. A leading separator, a
  // colon anywhere and an empty name are refused too.
  const TNameCase cases[] = {
      {"maps/hall1.bsp", true}, {"config.cfg", true},   {"a..b", true},       {"...", true},
      {".hidden", true},       {"a/.../b", true},      {"dir/", true},       {"maps\\hall1.bsp", true},
      {"../x", false},         {"a/../x", false},      {"a\\..\\x", false},  {"..", false},
      {"a/..", false},         {"a\\..", false},       {"/etc/passwd", false}, {"\\x", false},
      {"c:x", false},          {"maps/a:b", false},    {"", false},          {"./../x", false},
  };
  for (const TNameCase& c : cases) EXPECT_EQ(FS_IsSafeName(c.name), c.safe) << c.name;
  // The view has an explicit length of 3 to carry the zero byte. Passed as a plain C string it
  // would end at a and be accepted.
  EXPECT_FALSE(FS_IsSafeName(std::string_view("a\0b", 3)));
}

// What a writer of saved games, demos or screenshots may write: its own
// extension, added when missing; any other is refused, never rewritten.
TEST(FileNames, WritersKeepToTheirOwnExtension) {
  const struct {
    const char* name;
    const char* extension;
    const char* written;  // null when refused
  } cases[] = {
      {"s1", ".sav", "s1.sav"},           {"s1.sav", ".sav", "s1.sav"},         {"S1.SAV", ".sav", "S1.SAV"},
      {"v1.0/quick", ".sav", "v1.0/quick.sav"},    {"saves/s1", ".sav", "saves/s1.sav"},  {"run", ".dem", "run.dem"},
      {"config.cfg.dem", ".dem", "config.cfg.dem"},                             {"shot", ".tga", "shot.tga"},
      {"config.cfg", ".sav", nullptr},    {"CONFIG.CFG", ".dem", nullptr},      {"kovra.rc", ".sav", nullptr},
      {"default.cfg", ".dem", nullptr},   {"autoexec.cfg", ".tga", nullptr},    {"x.sav.cfg", ".sav", nullptr},
      {"sub/evil.rc", ".dem", nullptr},   {"config.", ".sav", nullptr},         {"run.sav", ".dem", nullptr},
      {"../config", ".sav", nullptr},     {"/tmp/x", ".dem", nullptr},          {"", ".sav", nullptr},
      {"dir/", ".sav", nullptr},
  };
  Fixtures::StartCore();
  for (const auto& c : cases) {
    char out[64] = "unchanged";
    std::string printed = Fixtures::CaptureConsole([&] {
      EXPECT_EQ(FS_CheckWriteName(c.name, c.extension, out, sizeof out), c.written != nullptr) << c.name;
    });
    if (c.written) {
      EXPECT_STREQ(out, c.written) << c.name;
      EXPECT_EQ(printed, "") << c.name;
    } else {
      EXPECT_NE(printed.find("Refused file name"), std::string::npos) << c.name << ": " << printed;
    }
  }
  // The finished name abc.sav needs 7 characters and a zero, so 6 bytes cannot hold it. It has to
  // be refused, as a cut name would point to another file.
  char tiny[6];
  Fixtures::CaptureConsole([&] { EXPECT_FALSE(FS_CheckWriteName("abc", ".sav", tiny, sizeof tiny)); });
}

TEST_F(FilesTest, RefusedNamesReachNoFile) {
  // The target really exists one level above xa1, so a null result below comes from the refusal
  // and not from a file that is absent.
  game_.Write("../secret.txt", "secret");  // base/secret.txt
  game_.Write("../xa1/inside.txt", "fine");
  Fixtures::StartFiles(game_.base);
  for (const char* name : {"../secret.txt", "..\\secret.txt", "/etc/hostname", "c:secret.txt"}) {
    std::string out = Fixtures::CaptureConsole([&] { EXPECT_EQ(FS_LoadToHunk(name), nullptr) << name; });
    EXPECT_NE(out.find("Refused file name"), std::string::npos) << name;
    // Starts at 0 to show that the refused call itself sets the handle to -1.
    int stream = 0;
    EXPECT_EQ(FS_OpenStream(name, &stream), -1);
    EXPECT_EQ(stream, -1);
  }
  Fixtures::CaptureConsole([] {
    EXPECT_FALSE(COM_WriteFile("../written.txt", "x", 1));
    EXPECT_FALSE(COM_WriteFile("/tmp/kovra-never-written.txt", "x", 1));
    EXPECT_FALSE(FS_MakePath("../made/x"));
    char path[FS_PATHSIZE];
    EXPECT_FALSE(FS_GamePath("a/../../b", path, sizeof(path)));
  });
  // The return values alone would not reveal a file or folder made before the refusal, so the disk
  // is checked as well.
  EXPECT_FALSE(Fixtures::FileExists(game_.base + "/written.txt"));
  EXPECT_FALSE(Fixtures::FileExists("/tmp/kovra-never-written.txt"));
  EXPECT_FALSE(Fixtures::FileExists(game_.base + "/made"));
  EXPECT_EQ(Load("inside.txt"), "fine");
}

TEST_F(FilesTest, WritingAndMakingPathsInTheGameDirectory) {
  Fixtures::StartFiles(game_.base);
  Fixtures::CaptureConsole([] {
    // FS_MakePath creates the folders demos and demos/old and must run before the write that needs
    // them. The write then names the same file with backslashes.
    EXPECT_TRUE(FS_MakePath("demos/old/x.dem"));
    EXPECT_TRUE(COM_WriteFile("demos\\old\\x.dem", "demo", 4));
  });
  EXPECT_EQ(Fixtures::ReadFile(game_.game + "/demos/old/x.dem"), "demo");
  char path[FS_PATHSIZE];
  ASSERT_TRUE(FS_GamePath("s0.sav", path, sizeof(path)));
  EXPECT_EQ(std::string(path), game_.game + "/s0.sav");
  char tiny[8];
  Fixtures::CaptureConsole([&] { EXPECT_FALSE(FS_GamePath("s0.sav", tiny, sizeof(tiny))); });
}

TEST_F(FilesTest, SetupSetsTheCommandLineVariable) {
  // No StartFiles is needed here: the value dates from SetUpTestSuite. The spaces at both ends are
  // part of what is compared.
  EXPECT_STREQ(Cvar_GetString("cmdline"), "  -game mymod +map start ");
  EXPECT_TRUE(Cvar_Lookup("cmdline")->server);
  EXPECT_TRUE(Cmd_IsCommand("path"));
}

TEST_F(FilesTest, TextFilesReadTheSameWithEitherLineEnd) {
  for (const char* ends : {"\n", "\r\n"}) {
    std::string path = game_.base + "/t.txt";
    std::string e = ends;
    // The reads below walk through this text once, in order. Reading a number also takes the rest
    // of its line, or the line after 2.5 would come back empty; the blank line is returned as an
    // empty string, not as the end.
    Fixtures::WriteFile(path, "5" + e + "2.5" + e + "a line" + e + e + "x" + e + "y");
    int file = Text_Open(path.c_str(), "r");
    ASSERT_NE(file, -1);
    EXPECT_EQ(Text_ReadInt(file), 5);
    EXPECT_FLOAT_EQ(Text_ReadFloat(file), 2.5f);
    char line[64];
    ASSERT_TRUE(Text_ReadLine(file, line, sizeof(line)));
    EXPECT_STREQ(line, "a line");
    ASSERT_TRUE(Text_ReadLine(file, line, sizeof(line)));
    EXPECT_STREQ(line, "");
    EXPECT_EQ(Text_ReadChar(file), 'x');
    // A carriage return and line feed must arrive as one '\n', or the next line read would be
    // empty instead of y.
    EXPECT_EQ(Text_ReadChar(file), '\n');
    // The last line has no line end and still counts as a line; the end of the file is reported by
    // the call after it.
    ASSERT_TRUE(Text_ReadLine(file, line, sizeof(line)));
    EXPECT_STREQ(line, "y");
    EXPECT_FALSE(Text_ReadLine(file, line, sizeof(line)));
    EXPECT_EQ(Text_ReadChar(file), -1);
    Text_Close(&file);
  }
}

TEST_F(FilesTest, TextLinesLongerThanTheBufferAreCut) {
  std::string path = game_.base + "/long.txt";
  Fixtures::WriteFile(path, std::string(100, 'a') + "\nnext\n");
  int file = Text_Open(path.c_str(), "r");
  char line[10];
  ASSERT_TRUE(Text_ReadLine(file, line, sizeof(line)));
  // Ten bytes hold nine characters and the zero. The other 91 are dropped with their line end, so
  // the next read starts at the following line rather than in the middle of this one.
  EXPECT_STREQ(line, "aaaaaaaaa");
  ASSERT_TRUE(Text_ReadLine(file, line, sizeof(line)));
  EXPECT_STREQ(line, "next");
  Text_Close(&file);
}

TEST_F(FilesTest, FileLayerModesWordsAndPrinting) {
  std::string path = game_.base + "/f.bin";
  EXPECT_EQ(File_Open(path.c_str(), "r"), -1);  // missing
  EXPECT_EQ(File_Open(path.c_str(), "a"), -1);  // unknown mode
  EXPECT_EQ(Text_Open(path.c_str(), "rb"), -1);
  int file = File_Open(path.c_str(), "wb");
  ASSERT_NE(file, -1);
  // Prints numbers with %f to two decimals, so 1.0f is written as 1.00, and leaves the carriage
  // return as given.
  File_Print(file, "%d, %s\n", 12, "word");
  File_Print(file, "  spaced\r\nout %f", 1.0f);
  File_Close(&file);
  EXPECT_EQ(file, -1);
  File_Close(&file);  // closing -1 does nothing
  EXPECT_EQ(Fixtures::ReadFile(path), "12, word\n  spaced\r\nout 1.00");  // files keep their commas
  file = File_Open(path.c_str(), "rb");
  std::vector<std::string> words;
  while (const char* word = File_ReadWord(file)) words.push_back(word);
  // Words are split at spaces and line ends alone, so the comma stays attached to 12. Blanks
  // before a word are skipped, also across lines.
  EXPECT_EQ(words, (std::vector<std::string>{"12,", "word", "spaced", "out", "1.00"}));
  EXPECT_TRUE(File_Seek(file, 1, TSeekOrigin::Start));
  EXPECT_EQ(File_ReadByte(file), '2');
  File_Close(&file);
  EXPECT_TRUE(File_Delete(path.c_str()));
  EXPECT_FALSE(Fixtures::FileExists(path));
  std::string back = game_.base + "\\b.txt";  // '\' is a separator here too
  file = File_Open(back.c_str(), "w");
  ASSERT_NE(file, -1);
  File_Close(&file);
  EXPECT_TRUE(Fixtures::FileExists(game_.base + "/b.txt"));
}

TEST_F(FilesTest, FileLayerRefusesMoreOpenFilesThanItHolds) {
  std::string path = game_.base + "/many.txt";
  Fixtures::WriteFile(path, "x");
  std::vector<int> open;
  // The table has to be empty at this point, since exactly FILE_MAXOPEN opens must succeed. A
  // handle left open by an earlier test would make the last of them fail.
  for (int i = 0; i < FILE_MAXOPEN; i++) open.push_back(File_Open(path.c_str(), "r"));
  for (int handle : open) EXPECT_NE(handle, -1);
  EXPECT_EQ(File_Open(path.c_str(), "r"), -1);
  // Taken by reference because File_Close writes -1 back into the handle. The open after it shows
  // that the slots can be used again.
  for (int& handle : open) File_Close(&handle);
  int again = File_Open(path.c_str(), "r");
  EXPECT_NE(again, -1);
  File_Close(&again);
}

// The real program over a game directory with packs, a refused pack and -game.
TEST(FilesProgram, SearchPathOfTheRunningProgram) {
  TTempGame game;
  Fixtures::WritePack(game.base + "/mymod/pak0.pak", {{"mod.cfg", "echo mod pack script\n"}});
  Fixtures::WriteFile(game.base + "/mymod/pak1.pak", BadPack(4, Long(4096)));
  Fixtures::WritePack(game.base + "/mymod/pak2.pak", {{"more.cfg", "echo third pack\n"}});
  TProcessResult run = Fixtures::RunEngine(game, {"-game", "mymod"}, "exec mod.cfg\nexec more.cfg\npath");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("pak1.pak: header or directory lies outside the file; pack not added"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("mod pack script"), std::string::npos);
  EXPECT_NE(run.out.find("third pack"), std::string::npos);
  // The refused pak1 is missing from the list but does not stop the numbering, so pak2 comes
  // first. Packs are listed before their own folder, and mymod before the base game.
  std::string path = "Current search path:\n" + game.base + "/mymod/pak2.pak (1 files)\n" + game.base +
                     "/mymod/pak0.pak (1 files)\n" + game.base + "/mymod\n" + game.game + "\n";
  EXPECT_NE(run.out.find(path), std::string::npos) << run.out;
}

TEST(FilesProgram, PackWithoutItsIdentifierEndsTheProgram) {
  TTempGame game;
  Fixtures::WriteFile(game.game + "/pak0.pak", BadPack(0, "JUNK"));
  TProcessResult run = Fixtures::RunEngine(game, {});
  EXPECT_EQ(run.exitCode, 1);
  // Both streams are joined, so the check does not depend on which of them carries the fatal
  // message.
  EXPECT_NE((run.out + run.err).find("pak0.pak is not a packfile"), std::string::npos) << run.out << run.err;
}

}  // namespace
