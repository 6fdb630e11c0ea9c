// Pack files: built from a folder by kovpak, read back by the engine's pack
// reader, listed and extracted.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/archive.h"
#include "common/test_support.h"
#include "files.h"
#include "support/paths.h"

namespace {

// Packs made by the tools' own code are read back here by the engine's reader, so the two must
// agree on the format. This helper parses the header in the first 12 bytes, sizes the entry list
// from it, and reads the directory that the header points to. The other tests cover what must be
// refused: unsafe or repeated names, and packs whose header or directory does not fit the bytes
// present.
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
  Test_WriteText(dir / "tree/progs.dat", "");
  Test_WriteText(dir / "tree/.hidden", "left out");
  TToolRun run = Tool_Run(TestPaths::Program("kovpak"), "build " + (dir / "pak0.pak") + " " + (dir / "tree"));
  ASSERT_EQ(run.status, 0) << run.output;
  TBytes pack = Content_ReadFile(dir / "pak0.pak");
  std::vector<TPackEntry> entries = EngineRead(pack);
  // Guards the indexing below. The entries come out sorted by their full path, whatever order the
  // files were written in.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_STREQ(entries[0].name, "gfx/palette.lmp");
  EXPECT_STREQ(entries[1].name, "progs.dat");
  EXPECT_STREQ(entries[2].name, "sound/misc/menu1.wav");
  EXPECT_EQ(std::string(pack.begin() + entries[2].position, pack.begin() + entries[2].position + entries[2].length),
            "sound");
  // An empty file keeps its entry, with length 0.
  EXPECT_EQ(entries[1].length, 0);

  TToolRun list = Tool_Run(TestPaths::Program("kovpak"), "list " + (dir / "pak0.pak"));
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.output.find("3 files"), std::string::npos) << list.output;
  ASSERT_EQ(Tool_Run(TestPaths::Program("kovpak"), "extract " + (dir / "pak0.pak") + " " + (dir / "out")).status, 0);
  EXPECT_EQ(Content_ReadFile(dir / "out/gfx/palette.lmp"), Content_ReadFile(dir / "tree/gfx/palette.lmp"));
}

TEST(ToolsPack, NamesMustBePlainRelativePaths) {
  for (const char* ok : {"a", "gfx/conback.lmp", "maps/e1.bsp"}) EXPECT_TRUE(Pack_NameIsSafe(ok)) << ok;
  // Covers absolute paths, parent and current-folder steps, empty parts, backslashes and drive
  // letters. The last name is longer than the 56-byte name field.
  for (const char* bad : {"", "/etc/passwd", "../x", "a/../../b", "a//b", "a/./b", "a\\b", "c:x", "a/",
                          "0123456789012345678901234567890123456789012345678901234567"})
    EXPECT_FALSE(Pack_NameIsSafe(bad)) << bad;
  EXPECT_THROW(Pack_Build({{"../escape", {}}}), ContentError);
  // Each name is fine alone; it is the repetition that is refused.
  EXPECT_THROW(Pack_Build({{"a", {}}, {"a", {}}}), ContentError);
}

TEST(ToolsPack, ExtractRefusesEscapingNamesAndWritesNothing) {
  TScratchDir dir("pakbad");
  // A hand-made pack whose second entry climbs out of the target folder.
  TByteWriter w;
  w.Tag("PACK");
  // The directory starts at 14, after the 12-byte header and two bytes of data. It is 128 bytes
  // long: two entries of 56 + 4 + 4. Both entries point to the same two data bytes.
  w.I32(12 + 2);
  w.I32(128);
  w.Raw(TBytes{'h', 'i'});
  w.Name("fine.txt", 56);
  w.I32(12);
  w.I32(2);
  w.Name("../escaped.txt", 56);
  w.I32(12);
  w.I32(2);
  Content_WriteFile(dir / "bad.pak", w.bytes);
  TToolRun run = Tool_Run(TestPaths::Program("kovpak"), "extract " + (dir / "bad.pak") + " " + (dir / "out"));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("refusing"), std::string::npos) << run.output;
  EXPECT_FALSE(std::filesystem::exists(dir / "escaped.txt"));
  // The first entry has a good name but must not appear either. Checking each name just before
  // writing its file would leave this one behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "out/fine.txt"));
}

TEST(ToolsPack, ListRefusesBrokenPacks) {
  // Only the tag is wrong; the zero offset and length would describe an empty directory.
  TBytes notpack = {'P', 'A', 'C', 'X', 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_THROW(Pack_List(notpack, "x"), ContentError);
  TByteWriter w;
  w.Tag("PACK");
  w.I32(12);
  w.I32(64);
  w.Name("big", 56);
  w.I32(0);
  w.I32(1000);  // past the end of the pack
  EXPECT_THROW(Pack_List(w.bytes, "x"), ContentError);
  // Truncations at every length are refused cleanly.
  TBytes good = Pack_Build({{"a.txt", TBytes{1, 2, 3}}});
  // Cuts the pack at every length from zero to one byte short. The full pack is then accepted, so
  // it is the cut that causes each refusal.
  for (size_t n = 0; n < good.size(); n++) EXPECT_THROW(Pack_List(std::span(good).subspan(0, n), "t"), ContentError) << n;
  EXPECT_EQ(Pack_List(good, "t").size(), 1u);
}

}  // namespace
