// Texture images for a map: PNG, TGA or JPEG files converted to the game palette
// with their three halvings, or a generated pattern when a file is missing.
#include <cstdio>

#include "common/image.h"
#include "common/picture.h"
#include "kovmap.h"

namespace kovmap {

namespace {

// False means the file could not be opened, which LoadTextures takes as a sign to try the next
// name. An empty file gives true and no bytes.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out.clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return true;
}

// Uncompressed or run-length true-colour TGA (24 or 32 bits), either row order.
bool DecodeTga(const std::vector<uint8_t>& d, TImage& img, std::string& error) {
  // The header is 18 bytes long; this must come before the fixed offsets below are read.
  if (d.size() < 18) return (error = "truncated TGA header", false);
  int idLength = d[0], colorMapType = d[1], type = d[2];
  // Sizes are 16 bits with the low byte first: bytes 0x40 0x01 give 64 + 256 = 320.
  int width = d[12] | d[13] << 8, height = d[14] | d[15] << 8, bits = d[16], desc = d[17];
  if (colorMapType != 0 || (type != 2 && type != 10))
    return (error = "only true-colour TGA images are read", false);
  if (bits != 24 && bits != 32) return (error = "TGA images must have 24 or 32 bits a pixel", false);
  // Checked before the image is allocated, so a bad header cannot ask for a huge buffer.
  if (width <= 0 || height <= 0 || width > IMAGE_MAX_SIDE || height > IMAGE_MAX_SIDE)
    return (error = Format("TGA image of %dx%d pixels", width, height), false);
  // An identification field of idLength bytes, often 0, sits between the header and the pixels.
  size_t pos = 18 + size_t(idLength);
  int bpp = bits / 8;
  img = TImage(width, height);
  size_t count = size_t(width) * height;
  auto put = [&](size_t i, const uint8_t* px) {
    // Pixels are numbered in file order, row by row. Without the flag 0x20, in an image 4 rows
    // high, file row 0 lands in image row 3.
    int x = int(i % width), y = int(i / width);
    if (!(desc & 0x20)) y = height - 1 - y;  // stored bottom row first
    uint8_t* o = img.At(x, y);
    // The file stores blue, green, red; the image wants red first. Pixels of 24 bits have no alpha
    // and become opaque.
    o[0] = px[2];
    o[1] = px[1];
    o[2] = px[0];
    o[3] = bpp == 4 ? px[3] : 255;
  };
  // The index moves on inside the calls to put, once for each pixel written, hence the empty step.
  for (size_t i = 0; i < count;) {
    if (type == 2) {
      if (pos + bpp > d.size()) return (error = "truncated TGA pixels", false);
      put(i++, &d[pos]);
      pos += bpp;
      continue;
    }
    if (pos >= d.size()) return (error = "truncated TGA pixels", false);
    int head = d[pos++];
    // The low seven bits hold the length less one. Thus 0x83 repeats one pixel 4 times, and 0x03
    // is followed by 4 separate pixels.
    size_t run = size_t(head & 0x7f) + 1;
    // Tested before anything is written, since put does no bounds check. A run may go on from one
    // row into the next, but not past the last pixel.
    if (i + run > count) return (error = "TGA run passes the image's end", false);
    if (head & 0x80) {
      if (pos + bpp > d.size()) return (error = "truncated TGA pixels", false);
      for (size_t k = 0; k < run; k++) put(i++, &d[pos]);
      pos += bpp;
    } else {
      if (pos + run * bpp > d.size()) return (error = "truncated TGA pixels", false);
      for (size_t k = 0; k < run; k++, pos += bpp) put(i++, &d[pos]);
    }
  }
  return true;
}

// A checker of two colours, so a missing texture is easy to spot and its scale readable.
TImage Pattern(const std::string& name) {
  bool sky = Texture_KindOf(name) == TTextureKind::Sky;
  int w = sky ? SKY_WIDTH : 64, h = sky ? SKY_HEIGHT : 64;
  TImage img(w, h);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      // Squares are 16 pixels wide: (0, 0) is even, (16, 0) odd and (16, 16) even again.
      bool odd = ((x / 16) + (y / 16)) & 1;
      uint8_t* p = img.At(x, y);
      p[0] = odd ? 200 : 60;
      p[1] = odd ? 120 : 60;
      p[2] = odd ? 200 : 70;
      p[3] = 255;
    }
  }
  return img;
}

void Store(const TMipTexture& tex, TextureImage& out) {
  out.width = tex.width;
  out.height = tex.height;
  for (int m = 0; m < 4; m++) out.mips[m] = tex.mips[m].pixels;
}

}  // namespace

bool LoadPalette(const std::string& path, TPalette& palette, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes)) return (error = Format("cannot read palette %s", path.c_str()), false);
  if (!Pal_FromBytes(bytes.data(), bytes.size(), palette))
    return (error = Format("%s is not a palette of 768 bytes", path.c_str()), false);
  return true;
}

// The result matches names in length and order, so texture indices stay valid for it. One failure
// does not stop the rest: each name is tried and problems gather in the two lists.
std::vector<TextureImage> LoadTextures(const std::vector<std::string>& names, const std::vector<std::string>& askedBy,
                                       const std::vector<std::string>& dirs, const TPalette& palette,
                                       std::vector<std::string>& warnings,
                                       std::vector<std::string>& errors) {
  std::vector<TextureImage> out(names.size());
  for (size_t i = 0; i < names.size(); i++) {
    const std::string& name = names[i];
    // askedBy runs parallel to names; where it is shorter, the message falls back to "map".
    std::string where = (i < askedBy.size() ? askedBy[i] : std::string("map")) + ": error: ";
    out[i].name = name;
    TImage img;
    std::string found;
    for (const std::string& dir : dirs) {
      // Directories outrank extensions: a .jpeg in the first directory is taken before a .png in
      // the second.
      for (const char* ext : {".png", ".tga", ".jpg", ".jpeg"}) {
        std::string path = dir + "/" + name + ext;
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(path, bytes)) continue;
        try {
          if (std::string_view(ext) == ".tga") {
            std::string err;
            if (!DecodeTga(bytes, img, err)) Content_Fail("%s: %s", path.c_str(), err.c_str());
          } else {
            img = Image_Decode(bytes, path);
          }
          found = path;
        } catch (const ContentError& e) {
          errors.push_back(where + e.what());
          // Set even on failure, so a broken file ends the search and is reported rather than
          // being quietly replaced by a file from a later directory.
          found = path;
        }
        // Leaves only the extension loop; the test of found after it leaves the directory loop.
        break;
      }
      if (!found.empty()) break;
    }
    if (!found.empty() && img.width == 0) continue;  // the error is already recorded
    try {
      if (found.empty()) {
        img = Pattern(name);
        // Named where the first face asks for it.
        warnings.push_back(Format("%s: warning: texture \"%s\" not found; using a pattern",
                                  i < askedBy.size() ? askedBy[i].c_str() : "map", name.c_str()));
      }
      // A pattern takes the same path as a loaded image, so it is converted to the palette too;
      // the found flag tells them apart afterwards.
      Store(Texture_FromImage(name, img, palette, false), out[i]);
      out[i].found = !found.empty();
    } catch (const ContentError& e) {
      errors.push_back(where + (found.empty() ? std::string(e.what()) : Format("%s: %s", found.c_str(), e.what())));
    }
  }
  return out;
}

}  // namespace kovmap
