// Pack files: built from a folder by kovpak, read back by the engine's pack
// reader, listed and extracted.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/archive.h"
#include "common/test_support.h"
#include "files.h"
#include "support/paths.h"

namespace {

// Exercises the pack format from both ends: packs come from kovpak, from Pack_Build or from bytes
// written by hand, and are read by the engine's functions, by Pack_List or by kovpak's own
// commands. EngineRead works in the order the format requires: the 12-byte header gives the entry
// count and the directory's place, then the directory fills a vector of that size. It uses EXPECT
// because gtest's fatal checks need a void function. Tests that touch the disk work inside a
// TScratchDir. The last test leaves packs behind and checks exit codes across ten command-line
// tools.
std::vector<TPackEntry> EngineRead(const TBytes& pack) {
  TPackHeader header;
  EXPECT_EQ(Pack_ReadHeader(std::span(pack).subspan(0, 12), int64_t(pack.size()), header), TPackStatus::Ok);
  std::vector<TPackEntry> entries(static_cast<size_t>(header.count));
  EXPECT_EQ(Pack_ReadDirectory(std::span(pack).subspan(header.dirofs, header.dirlen), int64_t(pack.size()), entries),
            TPackStatus::Ok);
  return entries;
}

TEST(ToolsPack, FolderRoundTripsThroughTheEngineReader) {
  TScratchDir dir("pak");
  Test_WriteText(dir / "tree/gfx/palette.lmp", "palette bytes");
  Test_WriteText(dir / "tree/sound/misc/menu1.wav", "sound");
  // An empty file must still get a directory entry, so this one counts towards the three expected
  // below.
  Test_WriteText(dir / "tree/progs.dat", "");
  // Names starting with a dot are skipped by the build; packing this one would make the count
  // four.
  Test_WriteText(dir / "tree/.hidden", "left out");
  TToolRun run = Tool_Run(TestPaths::Program("kovpak"), "build " + (dir / "pak0.pak") + " " + (dir / "tree"));
  ASSERT_EQ(run.status, 0) << run.output;
  TBytes pack = Content_ReadFile(dir / "pak0.pak");
  std::vector<TPackEntry> entries = EngineRead(pack);
  // Fatal on purpose: the lines below index entries 0 to 2.
  ASSERT_EQ(entries.size(), 3u);
  // Entries come out sorted by full path, not in the order the files were written: progs.dat was
  // created last but sits between gfx/ and sound/.
  EXPECT_STREQ(entries[0].name, "gfx/palette.lmp");
  EXPECT_STREQ(entries[1].name, "progs.dat");
  EXPECT_STREQ(entries[2].name, "sound/misc/menu1.wav");
  // An entry's position counts from the start of the pack, not from the end of the header, so it
  // indexes the whole buffer directly.
  EXPECT_EQ(std::string(pack.begin() + entries[2].position, pack.begin() + entries[2].position + entries[2].length),
            "sound");
  EXPECT_EQ(entries[1].length, 0);

  TToolRun list = Tool_Run(TestPaths::Program("kovpak"), "list " + (dir / "pak0.pak"));
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.output.find("3 files"), std::string::npos) << list.output;
  // The out folder does not exist yet; extract has to create it and the gfx folder beneath it.
  ASSERT_EQ(Tool_Run(TestPaths::Program("kovpak"), "extract " + (dir / "pak0.pak") + " " + (dir / "out")).status, 0);
  EXPECT_EQ(Content_ReadFile(dir / "out/gfx/palette.lmp"), Content_ReadFile(dir / "tree/gfx/palette.lmp"));
}

TEST(ToolsPack, NamesMustBePlainRelativePaths) {
  for (const char* ok : {"a", "gfx/conback.lmp", "maps/e1.bsp"}) EXPECT_TRUE(Pack_NameIsSafe(ok)) << ok;
  // Covers empty names, absolute paths, parent and current folder parts, doubled or trailing
  // slashes, backslashes and drive-style colons. The last name is longer than the 56-byte name
  // field of a directory entry.
  for (const char* bad : {"", "/etc/passwd", "../x", "a/../../b", "a//b", "a/./b", "a\\b", "c:x", "a/",
                          "0123456789012345678901234567890123456789012345678901234567"})
    EXPECT_FALSE(Pack_NameIsSafe(bad)) << bad;
  EXPECT_THROW(Pack_Build({{"../escape", {}}}), ContentError);
  // Names must be unique within a pack, even when the contents are the same.
  EXPECT_THROW(Pack_Build({{"a", {}}, {"a", {}}}), ContentError);
}

TEST(ToolsPack, ExtractRefusesEscapingNamesAndWritesNothing) {
  TScratchDir dir("pakbad");
  // A hand-made pack whose second entry climbs out of the target folder.
  TByteWriter w;
  w.Tag("PACK");
  // The directory starts after the 12-byte header and the 2 bytes of data, at offset 14.
  w.I32(12 + 2);
  // Two directory entries of 64 bytes: a 56-byte name, then a 4-byte position and a 4-byte length.
  w.I32(128);
  w.Raw(TBytes{'h', 'i'});
  w.Name("fine.txt", 56);
  // Both entries point at the same two bytes at offset 12, so only the second name is wrong with
  // this pack.
  w.I32(12);
  w.I32(2);
  w.Name("../escaped.txt", 56);
  w.I32(12);
  w.I32(2);
  Content_WriteFile(dir / "bad.pak", w.bytes);
  TToolRun run = Tool_Run(TestPaths::Program("kovpak"), "extract " + (dir / "bad.pak") + " " + (dir / "out"));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("refusing"), std::string::npos) << run.output;
  // Seen from out, the name ../escaped.txt would land here, beside the target folder.
  EXPECT_FALSE(std::filesystem::exists(dir / "escaped.txt"));
  // The first entry is harmless, yet it must not appear either: names have to be checked before
  // the first file is written, not one by one during extraction.
  EXPECT_FALSE(std::filesystem::exists(dir / "out/fine.txt"));
}

TEST(ToolsPack, ListRefusesBrokenPacks) {
  TBytes notpack = {'P', 'A', 'C', 'X', 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_THROW(Pack_List(notpack, "x"), ContentError);
  TByteWriter w;
  w.Tag("PACK");
  // Here the directory directly follows the header, with no file data, which makes the pack 12 +
  // 64 = 76 bytes long.
  w.I32(12);
  w.I32(64);
  w.Name("big", 56);
  w.I32(0);
  w.I32(1000);  // past the end of the pack
  EXPECT_THROW(Pack_List(w.bytes, "x"), ContentError);
  // Truncations at every length are refused cleanly.
  TBytes good = Pack_Build({{"a.txt", TBytes{1, 2, 3}}});
  // Starts with an empty span and ends one byte short of the full pack. The uncut pack must then
  // list its single file, which shows that the cutting caused the errors.
  for (size_t n = 0; n < good.size(); n++) EXPECT_THROW(Pack_List(std::span(good).subspan(0, n), "t"), ContentError) << n;
  EXPECT_EQ(Pack_List(good, "t").size(), 1u);
}

}  // namespace

namespace {

TEST(ToolsPack, BuildMakesNoFolderAndWarnsOfMisplacedFiles) {
  TScratchDir dir("pakplace");
  Test_WriteText(dir / "tree/progs.dat", "p");
  Test_WriteText(dir / "tree/sound/door.wav", "s");
  Test_WriteText(dir / "tree/maps/e1.bsp", "m");
  Test_WriteText(dir / "tree/sounds/door2.wav", "s");
  Test_WriteText(dir / "tree/progs/progs.dat", "p");
  Test_WriteText(dir / "tree/levels/e2.bsp", "m");
  Test_WriteText(dir / "tree/pics/title.lmp", "i");
  const std::string kovpak = TestPaths::Program("kovpak");
  TToolRun missing = Tool_Run(kovpak, "build " + (dir / "no/such/pak0.pak") + " " + (dir / "tree"));
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find("there is no folder"), std::string::npos) << missing.output;
  // Not even the outermost missing folder may be left behind by the failed build.
  EXPECT_FALSE(std::filesystem::exists(dir / "no"));

  TToolRun run = Tool_Run(kovpak, "build " + (dir / "pak0.pak") + " " + (dir / "tree"));
  // Misplaced files only cause warnings: the pack is still built and the status stays 0.
  ASSERT_EQ(run.status, 0) << run.output;
  for (const char* warning : {"warning: sounds/door2.wav: the engine never looks there; sounds are read from sound/: "
                              "sound/door2.wav",
                              "warning: progs/progs.dat: the engine never looks there; the engine reads progs.dat at "
                              "the top of the pack: progs.dat",
                              "warning: levels/e2.bsp: the engine never looks there; maps are read from maps/: maps/e2.bsp",
                              "warning: pics/title.lmp: the engine never looks there; pictures are read from gfx/"})
    EXPECT_NE(run.output.find(warning), std::string::npos) << warning << "\n" << run.output;
  // These strings cannot match the warnings above by accident: "warning: progs.dat" is not part of
  // "warning: progs/progs.dat", since a slash follows progs there.
  for (const char* fine : {"warning: progs.dat", "warning: sound/door.wav", "warning: maps/e1.bsp"})
    EXPECT_EQ(run.output.find(fine), std::string::npos) << run.output;
}

// Every tool: a usage mistake gives status 2, --help status 0.
TEST(ToolsCommandLine, UsageErrorsExitWithTwo) {
  TScratchDir dir("usage");
  for (const char* tool : {"kovc", "kovmap", "kovpak", "kovsnd", "kovimg", "kovmdl", "kovspr", "kovwad", "kovpal", "kovfont"}) {
    const std::string program = TestPaths::Program(tool);
    EXPECT_EQ(Tool_Run(program, "").status, 2) << tool;
    EXPECT_EQ(Tool_Run(program, "--no-such-option x").status, 2) << tool;
    EXPECT_EQ(Tool_Run(program, "--help").status, 0) << tool;
  }
  // The map file really exists, so the missing texture folder is what the tool has to complain
  // about.
  Test_WriteText(dir / "a.kmap", "entity { \"class_name\" \"world\" }\n");
  TToolRun textures = Tool_Run(TestPaths::Program("kovmap"), "--textures " + (dir / "none") + " " + (dir / "a.kmap"));
  // A missing --textures folder counts as a usage mistake, hence 2 and not the 1 given for bad
  // input.
  EXPECT_EQ(textures.status, 2);
  EXPECT_NE(textures.output.find("--textures " + (dir / "none") + ": there is no such folder"), std::string::npos)
      << textures.output;
}

}  // namespace
