/*
 * Builds and lists two archive formats, WAD2 and PACK, each made of a 12-byte header, the data and
 * then a directory of fixed-size records. The builders write zeros where the directory's place
 * belongs, append the data while noting where each piece starts, and patch the header once that
 * place is known. The listers check the header and the directory's range before they read an
 * entry, then check each entry's range against the whole buffer. Failures leave through
 * Content_Fail as exceptions, so a caller never receives a partial result. The remaining functions
 * prepare the input of Pack_Build by judging names, suggesting places and collecting a folder.
 */
#include "common/archive.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <set>

TBytes Wad_Build(const std::vector<TWadEntry>& lumps) {
  std::set<std::string> seen;
  TByteWriter w;
  w.Tag("WAD2");
  w.I32(static_cast<int32_t>(lumps.size()));
  w.I32(0);  // directory offset, patched below
  std::vector<uint32_t> positions;
  for (const TWadEntry& lump : lumps) {
    std::string lower = lump.name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The limit of 15 leaves at least one zero in the 16-byte name field. The set below holds
    // lowered names, so "Font" and "FONT" count as the same lump.
    if (lower.empty() || lower.size() > WAD2_NAME_MAX)
      Content_Fail("lump name \"%s\": must be 1 to %d characters", lump.name.c_str(), WAD2_NAME_MAX);
    if (!seen.insert(lower).second) Content_Fail("lump \"%s\" appears twice", lower.c_str());
    if (lump.type == WAD2_PICTURE) {
      TByteReader r{lump.data};
      // The second test asks for 4 bytes because the first read has already moved the reader. Data
      // shorter than 8 bytes leaves pw at 0 and is refused. A 16 by 8 picture must be exactly 8 +
      // 128 = 136 bytes.
      int32_t pw = r.Has(8) ? r.I32() : 0, ph = r.Has(4) ? r.I32() : 0;
      if (pw <= 0 || ph <= 0 || lump.data.size() != 8 + size_t(pw) * size_t(ph))
        Content_Fail("lump \"%s\" is marked as a picture but does not hold one", lower.c_str());
    }
    while (w.Size() % 4) w.U8(0);
    // Taken after the padding, so the directory points at the data and not at the filler: a
    // 13-byte lump at 12 ends at 25, and the next one starts at 28.
    positions.push_back(static_cast<uint32_t>(w.Size()));
    w.Raw(lump.data);
  }
  while (w.Size() % 4) w.U8(0);
  // Bytes 8 to 11 are the third header word, after the tag and the lump count. The value is right
  // only here, when all data and padding are written and no directory record is.
  w.PatchI32(8, static_cast<int32_t>(w.Size()));
  for (size_t i = 0; i < lumps.size(); i++) {
    std::string lower = lumps[i].name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Each record takes 32 bytes (4 + 4 + 4 + 1 + 1 + 2 + 16), the size Wad_List divides by. A
    // change to one side needs the same change to the other.
    w.U32(positions[i]);
    w.I32(static_cast<int32_t>(lumps[i].data.size()));  // disk size
    w.I32(static_cast<int32_t>(lumps[i].data.size()));  // size
    w.U8(lumps[i].type);
    w.U8(0);  // no compression
    w.U16(0);
    w.Name(lower, 16);
  }
  // The move is spelled out because a member of a local object is not moved implicitly on return;
  // without it the whole archive would be copied.
  return std::move(w.bytes);
}

std::vector<TWadListing> Wad_List(std::span<const uint8_t> wad, const std::string& wadname) {
  TByteReader r{wad};
  // Has(12) comes first so that the four id bytes and both header words are known to exist.
  if (!r.Has(12) || std::string(reinterpret_cast<const char*>(wad.data()), 4) != "WAD2")
    Content_Fail("%s: not a WAD2 archive (no WAD2 id)", wadname.c_str());
  r.pos = 4;
  int32_t count = r.I32(), dirofs = r.I32();
  // The offset is compared before it is subtracted, so the subtraction cannot wrap. In a 100-byte
  // file with the directory at 36, (100 - 36) / 32 allows 2 lumps.
  if (count < 0 || dirofs < 0 || size_t(dirofs) > wad.size() || size_t(count) > (wad.size() - dirofs) / 32)
    Content_Fail("%s: the directory lies outside the file", wadname.c_str());
  std::vector<TWadListing> out;
  r.pos = static_cast<size_t>(dirofs);
  for (int32_t i = 0; i < count; i++) {
    TWadListing e;
    e.position = r.U32();
    r.U32();  // disk size
    e.size = r.U32();
    e.type = r.U8();
    // Skips the compression byte and the two filler bytes, so the name starts at byte 16 of the
    // record.
    r.Take(3);
    e.name = r.Name(16);
    // Position plus size could wrap in 32 bits and pass a simple comparison; subtracting from the
    // file size cannot, once the position is known to be inside.
    if (e.position > wad.size() || e.size > wad.size() - e.position)
      Content_Fail("%s: lump %s lies outside the file", wadname.c_str(), e.name.c_str());
    out.push_back(e);
  }
  return out;
}

bool Pack_NameIsSafe(const std::string& name) {
  if (name.empty() || name.size() > PACK_NAME_MAX || name.front() == '/' || name.back() == '/') return false;
  size_t start = 0;
  // The loop runs once for each part and stops when start passes the end: "a/b" gives "a" from 0
  // and "b" from 2, then start becomes 4. Doubled slashes show up as an empty part.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  // The two range tests refuse control and non-ASCII bytes whether char is signed or not. The
  // colon is refused because it can form a drive prefix on Windows.
  for (char c : name)
    if (c < ' ' || c > '~' || c == '\\' || c == ':') return false;
  return true;
}

TBytes Pack_Build(const std::vector<TPackFile>& files) {
  if (files.size() > PACK_MAX_FILES) Content_Fail("%zu files: a pack holds at most %d", files.size(), PACK_MAX_FILES);
  std::set<std::string> seen;
  TByteWriter w;
  w.Tag("PACK");
  w.I32(0);
  w.I32(0);
  std::vector<uint32_t> positions;
  for (const TPackFile& f : files) {
    if (!Pack_NameIsSafe(f.name))
      Content_Fail("file name \"%s\": packs hold relative '/' names of at most %d printable characters",
                   f.name.c_str(), PACK_NAME_MAX);
    // The comparison is exact, unlike in Wad_Build: "a.cfg" and "A.cfg" may both be packed.
    if (!seen.insert(f.name).second) Content_Fail("\"%s\" appears twice", f.name.c_str());
    // Checked before each append, so positions and the directory offset stay within a signed
    // 32-bit value.
    if (w.Size() + f.data.size() > 0x7fffffffu) Content_Fail("pack would exceed 2 GiB");
    positions.push_back(static_cast<uint32_t>(w.Size()));
    w.Raw(f.data);
  }
  w.PatchI32(4, static_cast<int32_t>(w.Size()));
  // The header holds the directory's length in bytes, not a file count: 3 files give 192. Each
  // record is 56 + 4 + 4 = 64 bytes.
  w.PatchI32(8, static_cast<int32_t>(files.size() * 64));
  for (size_t i = 0; i < files.size(); i++) {
    w.Name(files[i].name, 56);
    w.U32(positions[i]);
    w.U32(static_cast<uint32_t>(files[i].data.size()));
  }
  return std::move(w.bytes);
}

std::vector<TPackListing> Pack_List(std::span<const uint8_t> pack, const std::string& packname) {
  TByteReader r{pack};
  if (!r.Has(12) || std::string(reinterpret_cast<const char*>(pack.data()), 4) != "PACK")
    Content_Fail("%s: not a pack file", packname.c_str());
  r.pos = 4;
  uint32_t dirofs = r.U32(), dirlen = r.U32();
  // Whole records only: a length of 130 bytes yields 2 entries.
  size_t count = dirlen / 64;
  if (count > PACK_MAX_FILES) Content_Fail("%s: %zu files, a pack holds at most %d", packname.c_str(), count, PACK_MAX_FILES);
  if (dirofs > pack.size() || count * 64 > pack.size() - dirofs)
    Content_Fail("%s: the directory lies outside the file", packname.c_str());
  std::vector<TPackListing> out;
  r.pos = dirofs;
  for (size_t i = 0; i < count; i++) {
    TPackListing e;
    e.name = r.Name(56);
    e.position = r.U32();
    e.length = r.U32();
    if (e.position > pack.size() || e.length > pack.size() - e.position)
      Content_Fail("%s: entry %zu (%s) lies outside the file", packname.c_str(), i, e.name.c_str());
    out.push_back(e);
  }
  return out;
}

std::string Pack_ExpectedPath(const std::string& name) {
  const size_t slash = name.rfind('/');
  const std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
  const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  const size_t dot = leaf.rfind('.');
  std::string ext = dot == std::string::npos ? "" : leaf.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto under = [&](const char* top) { return name.compare(0, std::strlen(top), top) == 0; };
  // Past the first folder: "sounds/door.wav" would be "sound/door.wav".
  const size_t first = name.find('/');
  const std::string rest = first == std::string::npos ? name : name.substr(first + 1);
  // These names are settled by the leaf alone, before the extension rules, so "gfx/gfx.wad" is
  // sent to the top of the pack. The comparison is case-sensitive, while extensions are matched in
  // lower case.
  if (leaf == "progs.dat" || leaf == "progs.lno" || leaf == "gfx.wad" || leaf == "default.cfg" || leaf == "kovra.rc") {
    if (!folder.empty()) return "the engine reads " + leaf + " at the top of the pack: " + leaf;
    return "";
  }
  if (ext == "wav" && !under("sound/")) return "sounds are read from sound/: sound/" + rest;
  // Only the leaf is suggested here, so "levels/e1/start.bsp" gives "maps/start.bsp", whereas the
  // sound and picture rules keep deeper folders.
  if (ext == "bsp" && !under("maps/") && !under("progs/")) return "maps are read from maps/: maps/" + leaf;
  if (ext == "lmp" && !under("gfx/")) return "pictures are read from gfx/: gfx/" + rest;
  return "";
}

std::vector<TPackFile> Pack_CollectFolder(const std::string& folder) {
  namespace fs = std::filesystem;
  if (!fs::is_directory(folder)) Content_Fail("%s: not a folder", folder.c_str());
  std::vector<TPackFile> files;
  // An explicit iterator is needed because the body calls disable_recursion_pending on it.
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    std::string leaf = it->path().filename().string();
    if (!leaf.empty() && leaf[0] == '.') {
      // Skipping the entry alone would still descend into a hidden folder and collect files whose
      // own names have no dot.
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    // generic_string gives '/' on every platform, as Pack_NameIsSafe requires.
    std::string rel = fs::relative(it->path(), folder).generic_string();
    files.push_back({rel, {}});
  }
  // Directory iteration has no defined order; sorting makes the same tree give the same list.
  std::sort(files.begin(), files.end(), [](const TPackFile& a, const TPackFile& b) { return a.name < b.name; });
  for (TPackFile& f : files) f.data = Content_ReadFile(folder + "/" + f.name);
  return files;
}
