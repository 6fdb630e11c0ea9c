// Picture files (".lmp" and WAD2 picture lumps) and map texture records.
#pragma once

#include <string>
#include <string_view>

#include "common/image.h"

constexpr int PIC_MAX_SIDE = 1024;       // pictures the 2D drawing can take
constexpr int TEXTURE_NAMESIZE = 16;     // name field of a texture record, with its zero
constexpr int TEXTURE_HEADERSIZE = 40;   // name, width, height, 4 offsets
constexpr int TEXTURE_MIPLEVELS = 4;
constexpr int SKY_WIDTH = 256, SKY_HEIGHT = 128;

// width (int32), height (int32), width*height indices.
TBytes Pic_Encode(const TIndexed& pic);
// The reverse; ContentError when the size does not match the header.
TIndexed Pic_Decode(std::span<const uint8_t> data, const std::string& name);

enum class TTextureKind { Plain, Sky, Liquid, Animated };
// What a map texture name asks for ("sky..." sky, "*..." liquid, "+0".."+9" and
// "+a".."+j" animation frames); ContentError for a name the map formats cannot
// hold or an animation prefix without a valid frame character.
TTextureKind Texture_KindOf(std::string_view name);
// Checks the size rules of a texture of that name: sides multiples of 16 (up
// to 1024); sky textures exactly 256x128.
void Texture_CheckSize(std::string_view name, int width, int height);

// Map-texture conversion: the indices of the full size and three halvings.
struct TMipTexture {
  std::string name;
  int width = 0, height = 0;
  TIndexed mips[TEXTURE_MIPLEVELS];
};
// Converts and checks an image as a texture of that name. Sky textures map
// their left half with alpha to index 0 (the see-through colour of the sky's
// upper layer).
TMipTexture Texture_FromImage(std::string_view name, const TImage& image, const TPalette& pal, bool dither);
// The texture record as a map's texture lump holds it: 40-byte header, then
// the four levels.
TBytes Texture_Encode(const TMipTexture& tex);
