/*
 * Encodes and decodes plain pictures, and makes map texture records from images. For textures the
 * name rules: Texture_KindOf sorts it by prefix, Texture_CheckSize picks the size rule from that
 * kind, and Texture_FromImage checks both before it maps four levels to palette indices.
 * Texture_Encode then lays the result out without checks of its own, so it expects a texture made
 * that way.
 */
#include "common/picture.h"

#include <cstring>

TBytes Pic_Encode(const TIndexed& pic) {
  if (pic.width <= 0 || pic.height <= 0 || pic.width > PIC_MAX_SIDE || pic.height > PIC_MAX_SIDE)
    Content_Fail("picture of %dx%d pixels (sides must be 1 to %d)", pic.width, pic.height, PIC_MAX_SIDE);
  TByteWriter w;
  w.I32(pic.width);
  w.I32(pic.height);
  w.Raw(pic.pixels);
  return std::move(w.bytes);
}

TIndexed Pic_Decode(std::span<const uint8_t> data, const std::string& name) {
  TByteReader r{data};
  if (!r.Has(8)) Content_Fail("%s: too short for a picture", name.c_str());
  int32_t w = r.I32(), h = r.I32();
  // The limit comes before the size arithmetic below and keeps a damaged header from asking for a
  // huge allocation.
  if (w <= 0 || h <= 0 || w > PIC_MAX_SIDE || h > PIC_MAX_SIDE)
    Content_Fail("%s: picture of %dx%d pixels", name.c_str(), w, h);
  // The match is exact, so trailing bytes fail as well as missing ones: a 24x24 picture has 8 +
  // 576 = 584 bytes.
  if (data.size() != 8 + size_t(w) * h)
    Content_Fail("%s: %zu bytes, a %dx%d picture has %zu", name.c_str(), data.size(), w, h, 8 + size_t(w) * h);
  TIndexed pic(w, h);
  auto px = r.Take(size_t(w) * h);
  std::memcpy(pic.pixels.data(), px.data(), px.size());
  return pic;
}

TTextureKind Texture_KindOf(std::string_view name) {
  std::string n(name);
  if (name.empty() || name.size() >= TEXTURE_NAMESIZE)
    Content_Fail("texture name \"%s\": must be 1 to %d characters", n.c_str(), TEXTURE_NAMESIZE - 1);
  // Bytes above 127 fail whether char is signed or not: they are either negative, below the space,
  // or above '~'.
  for (char c : name)
    if (c <= ' ' || c > '~' || c == '/' || c == '\\')
      Content_Fail("texture name \"%s\": only printable characters without spaces or slashes", n.c_str());
  // Any name with this prefix counts, in lower case only: "skylight" is a sky too and must have a
  // sky's size.
  if (name.starts_with("sky")) return TTextureKind::Sky;
  if (name[0] == '*') {
    if (name.size() < 2) Content_Fail("texture name \"%s\": a liquid needs a name after '*'", n.c_str());
    return TTextureKind::Liquid;
  }
  if (name[0] == '+') {
    char f = name.size() > 1 ? name[1] : 0;
    bool ok = (f >= '0' && f <= '9') || (f >= 'a' && f <= 'j') || (f >= 'A' && f <= 'J');
    // Needs the sign, the frame character and at least one more: "+0" fails, "+0a" passes.
    if (!ok || name.size() < 3)
      Content_Fail("texture name \"%s\": an animation frame is '+' then 0-9 (or a-j for the alternate set) "
                   "then the name", n.c_str());
    return TTextureKind::Animated;
  }
  return TTextureKind::Plain;
}

// Also refuses an invalid name, because Texture_KindOf fails on it first.
void Texture_CheckSize(std::string_view name, int width, int height) {
  std::string n(name);
  if (Texture_KindOf(name) == TTextureKind::Sky) {
    if (width != SKY_WIDTH || height != SKY_HEIGHT)
      Content_Fail("sky texture \"%s\" is %dx%d: skies are %dx%d (left half the upper layer, right half the "
                   "lower)", n.c_str(), width, height, SKY_WIDTH, SKY_HEIGHT);
    return;
  }
  // Multiples of 16 survive three halvings without a remainder: 16, 8, 4, 2.
  if (width <= 0 || height <= 0 || width % 16 || height % 16 || width > 1024 || height > 1024)
    Content_Fail("texture \"%s\" is %dx%d: sides must be multiples of 16, at most 1024", n.c_str(), width, height);
}

TMipTexture Texture_FromImage(std::string_view name, const TImage& image, const TPalette& pal, bool dither) {
  Texture_CheckSize(name, image.width, image.height);
  TMipTexture tex;
  tex.name = std::string(name);
  tex.width = image.width;
  tex.height = image.height;
  TMapOptions opt;
  opt.dither = dither;
  // Each smaller level is made from the full-colour level before it, not from palette indices, so
  // mapping errors do not build up.
  TImage level = image;
  for (int m = 0; m < TEXTURE_MIPLEVELS; m++) {
    // The fixed 128s below rely on the size check above. The halves are mapped apart because only
    // the left one has see-through texels; smaller sky levels are mapped whole, with the plain
    // options.
    if (Texture_KindOf(name) == TTextureKind::Sky && m == 0) {
      // The upper layer (left half) is see-through where index 0 is.
      TMapOptions upper = opt;
      upper.alpha = true;
      upper.clear = 0;
      upper.first = 1;
      TIndexed left = Image_ToIndexed(Image_Crop(level, 0, 0, 128, 128), pal, upper);
      TIndexed right = Image_ToIndexed(Image_Crop(level, 128, 0, 128, 128), pal, opt);
      tex.mips[0] = TIndexed(256, 128);
      for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
          tex.mips[0].At(x, y) = left.At(x, y);
          tex.mips[0].At(x + 128, y) = right.At(x, y);
        }
    } else {
      tex.mips[m] = Image_ToIndexed(level, pal, opt);
    }
    level = Image_HalfSize(level);
  }
  return tex;
}

TBytes Texture_Encode(const TMipTexture& tex) {
  TByteWriter w;
  // A name of up to 15 bytes plus the zero fills the 16-byte field, which the header size of 40
  // counts on.
  w.Name(tex.name, TEXTURE_NAMESIZE - 1);
  w.U8(0);
  w.U32(static_cast<uint32_t>(tex.width));
  w.U32(static_cast<uint32_t>(tex.height));
  uint32_t offset = TEXTURE_HEADERSIZE;
  for (int m = 0; m < TEXTURE_MIPLEVELS; m++) {
    // Offsets count from the start of the record. A 64x64 texture has levels at 40, 4136, 5160 and
    // 5416, and ends at 5480.
    w.U32(offset);
    offset += static_cast<uint32_t>(tex.mips[m].pixels.size());
  }
  for (int m = 0; m < TEXTURE_MIPLEVELS; m++) w.Raw(tex.mips[m].pixels);
  return std::move(w.bytes);
}
